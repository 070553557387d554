// The picture's rasterizer as it first was: every pixel of each triangle's pixel box tested with
// the edge functions. Slow for slivers, obviously right; the scan-converting rasterizer must give
// the same picture.
#pragma once

#include "picture/rasterizer.h"
#include "picture/shading.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace reference
{

// Draws the triangles in parallel projection along the view's axes, flat shaded, into an image
// that already holds its background. A first pass over the corners finds their extent, from which
// come the scale and offsets that centre the model. A second pass projects each triangle, shades
// it once and tests the pixel centres in its box, with a depth buffer deciding which surface
// stays. colors needs an entry for each triangle.
inline void DrawByPixelBoxes(meshinfo::Image& image, const std::vector<UtilsPolygon::_Triangle>& triangles,
                             const std::vector<meshinfo::Rgb>& colors, const meshinfo::View& view)
{
    struct V
    {
        double x, y, z;
    };
    const auto of = [](const UtilsPolygon::_Vector3& v) { return V{v.x, v.y, v.z}; };
    const auto dot = [](const V& a, const V& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
    const auto sub = [](const V& a, const V& b) { return V{a.x - b.x, a.y - b.y, a.z - b.z}; };
    const auto cross = [](const V& a, const V& b) {
        return V{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    };
    const auto normalized = [&](const V& v)
    {
        const double length = std::sqrt(dot(v, v));
        // A vector without length stays zero instead of turning into NaN.
        return length > 0 ? V{v.x / length, v.y / length, v.z / length} : V{0, 0, 0};
    };
    const auto finite = [](const UtilsPolygon::_Triangle& t)
    {
        // Reads the three corners as nine floats in a row, so it depends on v1, v2 and v3 lying
        // next to each other.
        const float* f = &t.v1.x;
        return std::all_of(f, f + 9, [](float c) { return std::isfinite(c); });
    };
    // Triangles shrunk to one point are kept out of the framing, where a stray one would shrink
    // the rest of the picture. The drawing loop drops them by their zero area.
    const auto point = [](const UtilsPolygon::_Triangle& t)
    {
        return t.v1.x == t.v2.x && t.v1.y == t.v2.y && t.v1.z == t.v2.z && t.v2.x == t.v3.x &&
               t.v2.y == t.v3.y && t.v2.z == t.v3.z;
    };
    const V right{view.right[0], view.right[1], view.right[2]}, up{view.up[0], view.up[1], view.up[2]},
        toward{view.toward[0], view.toward[1], view.toward[2]};
    const int width = image.width, height = image.height;

    double minX = std::numeric_limits<double>::max(), maxX = -minX, minY = minX, maxY = -minX;
    for (const UtilsPolygon::_Triangle& t : triangles)
    {
        if (!finite(t) || point(t))
            continue;
        for (const UtilsPolygon::_Vector3* v : {&t.v1, &t.v2, &t.v3})
        {
            minX = std::min(minX, dot(of(*v), right));
            maxX = std::max(maxX, dot(of(*v), right));
            minY = std::min(minY, dot(of(*v), up));
            maxY = std::max(maxY, dot(of(*v), up));
        }
    }
    // The limits start out crossed and remain so if no triangle counted; the image is then left as
    // it was.
    if (minX > maxX)
        return;
    const double margin = 0.05 * std::min(width, height);
    // The lower bound avoids a division by zero when the model is flat along an axis.
    const double spanX = std::max(maxX - minX, 1e-30), spanY = std::max(maxY - minY, 1e-30);
    // The smaller scale fits both directions and keeps proportions: a 200 x 100 image has margin
    // 5, so spans of 10 x 10 give min(19, 9) = 9.
    const double scale = std::min((width - 2 * margin) / spanX, (height - 2 * margin) / spanY);
    const double offsetX = width * 0.5 - (minX + maxX) * 0.5 * scale;
    // The sign differs from offsetX because rows count downwards while up grows upwards.
    const double offsetY = height * 0.5 + (minY + maxY) * 0.5 * scale;
    const V light =
        normalized({toward.x + 0.5 * up.x - 0.25 * right.x, toward.y + 0.5 * up.y - 0.25 * right.y,
                    toward.z + 0.5 * up.z - 0.25 * right.z});
    // Larger depth is nearer the viewer, so minus infinity lets the first surface through.
    std::vector<float> depth(static_cast<size_t>(width) * static_cast<size_t>(height),
                             -std::numeric_limits<float>::infinity());
    for (size_t i = 0; i < triangles.size(); ++i)
    {
        const UtilsPolygon::_Triangle& t = triangles[i];
        if (!finite(t))
            continue;
        double px[3], py[3], pz[3];
        const UtilsPolygon::_Vector3* corners[3] = {&t.v1, &t.v2, &t.v3};
        for (int k = 0; k < 3; ++k)
        {
            px[k] = offsetX + dot(of(*corners[k]), right) * scale;
            py[k] = offsetY - dot(of(*corners[k]), up) * scale;
            pz[k] = dot(of(*corners[k]), toward);
        }
        // Twice the signed area in pixels. Its sign follows the winding, and dividing the weights
        // by it cancels that sign, so both windings are drawn.
        const double area = (px[1] - px[0]) * (py[2] - py[0]) - (px[2] - px[0]) * (py[1] - py[0]);
        if (area == 0 || !std::isfinite(area))
            continue;
        const V n = normalized(cross(sub(of(t.v2), of(t.v1)), sub(of(t.v3), of(t.v2))));
        // The absolute value lights a facet the same whichever way its corners run.
        const meshinfo::Rgb lit = meshinfo::Shade(colors[i], std::fabs(dot(n, light)));
        // Clamps while still a double, since casting a value outside the range of int is
        // undefined.
        const auto clampTo = [](double v, int lo, int hi)
        { return static_cast<int>(std::clamp(v, double(lo), double(hi))); };
        const int left = clampTo(std::floor(std::min({px[0], px[1], px[2]})), 0, width - 1);
        const int rightmost = clampTo(std::ceil(std::max({px[0], px[1], px[2]})), 0, width - 1);
        const int top = clampTo(std::floor(std::min({py[0], py[1], py[2]})), 0, height - 1);
        const int bottom = clampTo(std::ceil(std::max({py[0], py[1], py[2]})), 0, height - 1);
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= rightmost; ++x)
            {
                const double cx = x + 0.5, cy = y + 0.5;
                // Each weight is 1 at its own corner and 0 on the opposite edge. For corners
                // (0,0), (4,0), (0,4) the area is 16, and the centre (0.5, 0.5) gets 0.75, 0.125
                // and 0.125.
                const double w0 = ((px[2] - px[1]) * (cy - py[1]) - (py[2] - py[1]) * (cx - px[1])) / area;
                const double w1 = ((px[0] - px[2]) * (cy - py[2]) - (py[0] - py[2]) * (cx - px[2])) / area;
                const double w2 = 1.0 - w0 - w1;
                // Centres exactly on an edge count as inside, so neighbours sharing that edge
                // leave no gap.
                if (w0 < 0 || w1 < 0 || w2 < 0)
                    continue;
                const float z = static_cast<float>(w0 * pz[0] + w1 * pz[1] + w2 * pz[2]);
                float& stored =
                    depth[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
                // At equal depth the earlier triangle keeps the pixel, so the order of the input
                // matters.
                if (z <= stored)
                    continue;
                stored = z;
                image.at(x, y) = lit;
            }
    }
}

} // namespace reference
