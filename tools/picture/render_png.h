// The picture of a model: flat-shaded, numbered planes in their own colors, a legend beside it.
#pragma once

#include "load/plane_groups.h"
#include "picture/font.h"
#include "picture/image.h"
#include "picture/picture_options.h"
#include "picture/rasterizer.h"

#include <span>
#include <string>
#include <utilspolygon/LibraryOpenGL.h>
#include <vector>

namespace meshinfo
{

// The color of plane number `plane` (1-based): ten distinct hues, then hues spread by the golden angle.
Rgb PlaneColor(int32_t plane);

constexpr Rgb kOtherFacetColor{178, 178, 178};
constexpr Rgb kBackground{250, 250, 250};

// Pixel size of the legend's text in a picture of `size`: it grows with the picture's height.
int LegendTextSize(const PictureSize& size);

// Width of the legend panel at the right of a picture of `size`.
int LegendWidth(const PictureSize& size);

// Renders the model and its legend into an image, with the legend's text in `font` (none: the
// swatches only). `stats`, when given, receives what the rasterizer did.
Image RenderPlanePicture(std::span<const UtilsPolygon::_Triangle> triangles, const PlaneSummary& planes,
                         UpAxis up, const PictureSize& size, Font* font = nullptr,
                         RasterStats* stats = nullptr);

// Renders with the default font and writes a PNG to `path`, which is replaced only once the whole
// file is written and never when it is one of the `inputs` or not a regular file. False with a
// reason in `error` when the file cannot be written; `warning` tells what the picture lacks (no
// font was found: no text), else is left empty.
bool WritePlanePicture(const std::string& path, const std::vector<std::string>& inputs,
                       std::span<const UtilsPolygon::_Triangle> triangles, const PlaneSummary& planes,
                       UpAxis up, const PictureSize& size, std::string& error, std::string& warning);

} // namespace meshinfo
