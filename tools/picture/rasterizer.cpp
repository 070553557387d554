// Orthographic z-buffer rasterizer with edge functions over each triangle's pixel box.
#include "picture/rasterizer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace meshinfo
{
namespace
{

using UtilsPolygon::_Triangle;
using UtilsPolygon::_Vector3;

struct V3
{
    double x, y, z;
};

V3 Of(const _Vector3& v) { return {v.x, v.y, v.z}; }

double Dot(const V3& a, const V3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

V3 Cross(const V3& a, const V3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

V3 Sub(const V3& a, const V3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

V3 Normalized(const V3& v)
{
    const double length = std::sqrt(Dot(v, v));
    return length > 0 ? V3{v.x / length, v.y / length, v.z / length} : V3{0, 0, 0};
}

bool IsFinite(const _Triangle& t)
{
    const float* f = &t.v1.x;
    for (int i = 0; i < 9; ++i)
        if (!std::isfinite(f[i]))
            return false;
    return true;
}

bool IsPoint(const _Triangle& t)
{
    const auto same = [](const _Vector3& a, const _Vector3& b)
    { return a.x == b.x && a.y == b.y && a.z == b.z; };
    return same(t.v1, t.v2) && same(t.v2, t.v3);
}

View MakeView(const V3& toward, const V3& up)
{
    const V3 d = Normalized(toward);
    const V3 right = Normalized(Cross(up, d));
    const V3 screenUp = Cross(d, right);
    return View{
        {static_cast<float>(right.x), static_cast<float>(right.y), static_cast<float>(right.z)},
        {static_cast<float>(screenUp.x), static_cast<float>(screenUp.y), static_cast<float>(screenUp.z)},
        {static_cast<float>(d.x), static_cast<float>(d.y), static_cast<float>(d.z)}};
}

V3 Axis(const float a[3]) { return {a[0], a[1], a[2]}; }

} // namespace

View ChooseView(const std::vector<_Triangle>& triangles, const std::vector<int32_t>& planeIndex,
                UpAxis upAxis)
{
    const V3 x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
    // the up axis and the two horizontal ones
    const V3 up = upAxis == UpAxis::Z ? z : upAxis == UpAxis::Y ? y : x;
    const V3 h1 = upAxis == UpAxis::Z ? x : upAxis == UpAxis::Y ? z : y;
    const V3 h2 = upAxis == UpAxis::Z ? V3{0, -1, 0} : upAxis == UpAxis::Y ? x : z;
    View best = MakeView(
        {h1.x + h2.x * 0.6 + up.x * 0.7, h1.y + h2.y * 0.6 + up.y * 0.7, h1.z + h2.z * 0.6 + up.z * 0.7}, up);
    double bestScore = -1.0;
    for (const double elevation : {0.7, -0.7})
        for (const double a : {1.0, -1.0})
            for (const double b : {0.6, -0.6})
            {
                const V3 toward{h1.x * a + h2.x * b + up.x * elevation,
                                h1.y * a + h2.y * b + up.y * elevation,
                                h1.z * a + h2.z * b + up.z * elevation};
                const V3 d = Normalized(toward);
                double score = 0.0;
                for (size_t i = 0; i < triangles.size(); ++i)
                {
                    const _Triangle& t = triangles[i];
                    if (!IsFinite(t))
                        continue;
                    const V3 n = Cross(Sub(Of(t.v2), Of(t.v1)), Sub(Of(t.v3), Of(t.v2)));
                    const double facing = Dot(n, d) * 0.5; // the area, projected toward the eye
                    if (!(facing > 0))
                        continue;
                    const bool numbered = i < planeIndex.size() && planeIndex[i] > 0;
                    score += facing * (numbered ? 4.0 : 1.0);
                }
                if (elevation > 0)
                    score *= 2.0;
                if (score > bestScore)
                {
                    bestScore = score;
                    best = MakeView(toward, up);
                }
            }
    return best;
}

int64_t Rasterize(Image& image, int x0, int y0, int width, int height,
                  const std::vector<_Triangle>& triangles, const std::vector<Rgb>& colors, const View& view)
{
    const V3 right = Axis(view.right), screenUp = Axis(view.up), toward = Axis(view.toward);
    double minX = std::numeric_limits<double>::max(), maxX = -minX, minY = minX, maxY = -minX;
    for (const _Triangle& t : triangles)
    {
        // a record whose corners coincide draws nothing; ASCII STL records that got no vertices from
        // the file are such points, away from the model, and must not shrink it in the frame
        if (!IsFinite(t) || IsPoint(t))
            continue;
        for (const _Vector3* v : {&t.v1, &t.v2, &t.v3})
        {
            const double sx = Dot(Of(*v), right), sy = Dot(Of(*v), screenUp);
            minX = std::min(minX, sx);
            maxX = std::max(maxX, sx);
            minY = std::min(minY, sy);
            maxY = std::max(maxY, sy);
        }
    }
    if (minX > maxX)
        return 0;

    const double margin = 0.05 * std::min(width, height);
    const double spanX = std::max(maxX - minX, 1e-30), spanY = std::max(maxY - minY, 1e-30);
    const double scale = std::min((width - 2 * margin) / spanX, (height - 2 * margin) / spanY);
    const double offsetX = x0 + width * 0.5 - (minX + maxX) * 0.5 * scale;
    const double offsetY = y0 + height * 0.5 + (minY + maxY) * 0.5 * scale;

    // light from above and a little to the left of the eye
    const V3 light = Normalized({toward.x + 0.5 * screenUp.x - 0.25 * right.x,
                                 toward.y + 0.5 * screenUp.y - 0.25 * right.y,
                                 toward.z + 0.5 * screenUp.z - 0.25 * right.z});
    std::vector<float> depth(static_cast<size_t>(image.width) * static_cast<size_t>(image.height),
                             -std::numeric_limits<float>::infinity());
    int64_t drawn = 0;
    for (size_t i = 0; i < triangles.size(); ++i)
    {
        const _Triangle& t = triangles[i];
        if (!IsFinite(t))
            continue;
        double px[3], py[3], pz[3];
        const _Vector3* corners[3] = {&t.v1, &t.v2, &t.v3};
        for (int k = 0; k < 3; ++k)
        {
            const V3 v = Of(*corners[k]);
            px[k] = offsetX + Dot(v, right) * scale;
            py[k] = offsetY - Dot(v, screenUp) * scale;
            pz[k] = Dot(v, toward);
        }
        const double area = (px[1] - px[0]) * (py[2] - py[0]) - (px[2] - px[0]) * (py[1] - py[0]);
        if (area == 0 || !std::isfinite(area))
            continue;
        ++drawn;

        const V3 n = Normalized(Cross(Sub(Of(t.v2), Of(t.v1)), Sub(Of(t.v3), Of(t.v2))));
        const double shade = 0.35 + 0.65 * std::fabs(Dot(n, light));
        const Rgb base = colors[i];
        const Rgb lit{static_cast<uint8_t>(std::lround(base.r * shade)),
                      static_cast<uint8_t>(std::lround(base.g * shade)),
                      static_cast<uint8_t>(std::lround(base.b * shade))};

        // the pixel box, clamped to the frame while still in double (huge coordinates do not fit an int)
        const auto clampTo = [](double v, int lo, int hi)
        { return static_cast<int>(std::clamp(v, double(lo), double(hi))); };
        const int left = clampTo(std::floor(std::min({px[0], px[1], px[2]})), x0, x0 + width - 1);
        const int rightmost = clampTo(std::ceil(std::max({px[0], px[1], px[2]})), x0, x0 + width - 1);
        const int top = clampTo(std::floor(std::min({py[0], py[1], py[2]})), y0, y0 + height - 1);
        const int bottom = clampTo(std::ceil(std::max({py[0], py[1], py[2]})), y0, y0 + height - 1);
        for (int y = top; y <= bottom; ++y)
            for (int x = left; x <= rightmost; ++x)
            {
                const double cx = x + 0.5, cy = y + 0.5;
                // barycentric weights from the edge functions; their sign follows the winding
                const double w0 = ((px[2] - px[1]) * (cy - py[1]) - (py[2] - py[1]) * (cx - px[1])) / area;
                const double w1 = ((px[0] - px[2]) * (cy - py[2]) - (py[0] - py[2]) * (cx - px[2])) / area;
                const double w2 = 1.0 - w0 - w1;
                if (w0 < 0 || w1 < 0 || w2 < 0)
                    continue;
                const float z = static_cast<float>(w0 * pz[0] + w1 * pz[1] + w2 * pz[2]);
                float& stored =
                    depth[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)];
                if (z <= stored)
                    continue;
                stored = z;
                image.at(x, y) = lit;
            }
    }
    return drawn;
}

} // namespace meshinfo
