// The picture of a model: flat-shaded, numbered planes in their own colors, a legend beside it.
#pragma once

#include "load/plane_table.h"
#include "picture/image.h"
#include "picture/picture_options.h"
#include "picture/rasterizer.h"

#include <string>
#include <utilspolygon/LibraryOpenGL.h>
#include <vector>

namespace meshinfo
{

// The color of plane number `plane` (1-based): ten distinct hues, then hues spread by the golden angle.
Rgb PlaneColor(int32_t plane);

constexpr Rgb kOtherFacetColor{178, 178, 178};
constexpr Rgb kBackground{250, 250, 250};

// Width of the legend panel at the right of a picture of `size`.
int LegendWidth(const PictureSize& size);

// Renders the model and its legend into an image.
Image RenderPlanePicture(const std::vector<UtilsPolygon::_Triangle>& triangles, const PlaneSummary& planes,
                         UpAxis up, const PictureSize& size);

// Renders and writes a PNG; false with a reason in `error` when the file cannot be written.
bool WritePlanePicture(const std::string& path, const std::vector<UtilsPolygon::_Triangle>& triangles,
                       const PlaneSummary& planes, UpAxis up, const PictureSize& size, std::string& error);

} // namespace meshinfo
