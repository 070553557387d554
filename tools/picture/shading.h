// How a facet's colour changes with its angle to the light.
#pragma once

#include "picture/image.h"

#include <algorithm>
#include <cmath>

namespace meshinfo
{

// The colour of a facet in `base` whose normal makes cos = `facing` (0 to 1) with the light.
// A facet turned to the light shows `base` itself, the legend's colour; turned away, a plane colour
// darkens to no less than 78 % of it, so that red stays red and brown stays brown. Grey carries no
// meaning in its shade, so the facets outside the planes darken further (to 50 %) to show the form.
constexpr double kPlaneDarkest = 0.78;
constexpr double kGreyDarkest = 0.5;

// The light comes from the eye, moved up by kLightUp and left by kLightLeft (in units of the view
// distance): facets seen straight on are not all alike, and both sides of a facet are lit alike.
constexpr double kLightUp = 0.5;
constexpr double kLightLeft = 0.25;

inline Rgb Shade(Rgb base, double facing)
{
    const bool grey = base.r == base.g && base.g == base.b;
    const double darkest = grey ? kGreyDarkest : kPlaneDarkest;
    const double k = darkest + (1.0 - darkest) * std::clamp(facing, 0.0, 1.0);
    const auto scaled = [k](uint8_t c) { return static_cast<uint8_t>(std::lround(c * k)); };
    return {scaled(base.r), scaled(base.g), scaled(base.b)};
}

} // namespace meshinfo
