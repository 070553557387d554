// A small z-buffer rasterizer: flat-shaded triangles, orthographic view, the model fitted to a frame.
#pragma once

#include "picture/image.h"
#include "picture/picture_options.h"

#include <cstdint>
#include <span>
#include <utilspolygon/LibraryOpenGL.h>
#include <vector>

namespace meshinfo
{

struct View
{
    float right[3];  // screen x
    float up[3];     // screen y
    float toward[3]; // from the model to the eye
};

// Of eight views toward the model's corners, four from above and four from below, the one that
// shows the most area of the numbered planes (planeIndex > 0), with a little weight for the rest:
// what a small drawing from each view leaves in sight, nearer facets hiding farther ones. A view from
// below must show twice as much to win: parts usually rest on their largest face.
View ChooseView(std::span<const UtilsPolygon::_Triangle> triangles, const std::vector<int32_t>& planeIndex,
                UpAxis up);

// What the rasterizer did; pixelsTested counts the pixels whose edge functions it evaluated, which
// scan conversion keeps close to pixelsCovered (a few per row), whatever the triangles' shapes.
struct RasterStats
{
    int64_t trianglesDrawn = 0;
    int64_t rows = 0; // scan lines visited, summed over the triangles
    int64_t pixelsTested = 0;
    int64_t pixelsCovered = 0; // inside a triangle, before the depth test
};

// Draws the triangles into a frame of width x height pixels, scaled so that the model's projection
// fills it, each in colors[i] shaded by its angle to the light (both sides lit alike, as files do
// not agree on which way a facet faces; see Shade). Triangles with a coordinate that is not finite
// are skipped. The frame is drawn in horizontal bands, top to bottom, so that a large picture needs
// only one band of depth buffer at a time; the result does not depend on the bands' heights.
class Rasterizer
{
  public:
    Rasterizer(std::span<const UtilsPolygon::_Triangle> triangles, const std::vector<Rgb>& colors,
               const View& view, int width, int height);

    // Draws the frame's rows [firstRow, firstRow + band.height) into `band` (as wide as the frame,
    // holding the background). Bands must come in order from the top, without gaps or overlaps.
    void DrawBand(Image& band, int firstRow);

    // Triangles that can leave pixels: finite, with an area on the screen.
    int64_t drawableCount() const { return static_cast<int64_t>(byTopRow_.size()); }
    const RasterStats& stats() const { return stats_; }

    // Counts the pixels in sight per label (labels[i] of triangle i, 0 .. labelCount - 1; a triangle
    // past the end of labels counts as 0) in the bands drawn from now on.
    void CountVisible(const std::vector<int32_t>& labels, int32_t labelCount);
    // Pixels in sight per label, after the last band.
    const std::vector<int64_t>& visiblePixels() const { return visible_; }

  private:
    std::span<const UtilsPolygon::_Triangle> triangles_;
    const std::vector<Rgb>& colors_;
    double right_[3], up_[3], toward_[3], light_[3];
    double scale_ = 0, offsetX_ = 0, offsetY_ = 0;
    int width_, height_;
    std::vector<int32_t> topRow_, bottomRow_; // per triangle, clamped to the frame
    std::vector<uint32_t> byTopRow_;          // drawable triangles, by top row, then by index
    size_t nextToStart_ = 0;
    std::vector<uint32_t> active_; // triangles reaching into the current band, by index
    std::vector<float> depth_;
    const std::vector<int32_t>* labels_ = nullptr;
    std::vector<uint32_t> owner_; // per pixel of the band: 1 + the triangle in sight, or 0
    std::vector<int64_t> visible_;
    RasterStats stats_;
};

// The whole frame at once: one band as tall as `image`. Returns the number of triangles drawn.
int64_t Rasterize(Image& image, std::span<const UtilsPolygon::_Triangle> triangles,
                  const std::vector<Rgb>& colors, const View& view, RasterStats* stats = nullptr);

} // namespace meshinfo
