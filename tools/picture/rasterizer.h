// A small z-buffer rasterizer: flat-shaded triangles, orthographic view, the model fitted to a frame.
#pragma once

#include "picture/image.h"
#include "picture/picture_options.h"

#include <cstdint>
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
// shows the most area of the numbered planes (planeIndex > 0), with some weight for the rest. A view
// from below must show twice as much to win: parts usually rest on their largest face.
View ChooseView(const std::vector<UtilsPolygon::_Triangle>& triangles, const std::vector<int32_t>& planeIndex,
                UpAxis up);

// Draws the triangles into the frame (x0, y0, width, height) of `image`, scaled so the model's
// projection fills it, each in colors[i] shaded by its angle to the light (both sides lit alike,
// as files do not agree on which way a facet faces). Triangles with a coordinate that is not
// finite are skipped. Returns the number of triangles drawn.
int64_t Rasterize(Image& image, int x0, int y0, int width, int height,
                  const std::vector<UtilsPolygon::_Triangle>& triangles, const std::vector<Rgb>& colors,
                  const View& view);

} // namespace meshinfo
