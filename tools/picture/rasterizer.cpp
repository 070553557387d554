// Orthographic z-buffer rasterizer: scan conversion, with the edge functions evaluated over each
// scan line's span of the triangle only, so that a sliver costs its rows, not its pixel box.
#include "picture/rasterizer.h"

#include "picture/shading.h"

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

V3 Axis(const double a[3]) { return {a[0], a[1], a[2]}; }

// A triangle in frame pixels (y down) with its depth toward the eye, and twice its signed area.
struct ScreenTriangle
{
    double px[3], py[3], pz[3];
    double area;
    double top, bottom; // its vertical extent
};

// Below this width of pixel box, a triangle is tested over its box: finding each row's span would
// cost more than the few pixels it saves.
constexpr int kNarrowBox = 4;
// The small drawing that each candidate view is judged by, of at most this many facets.
constexpr int kSketchWidth = 160, kSketchHeight = 120;
constexpr size_t kSketchTriangles = 1 << 17;

int ClampToInt(double v, int lo, int hi)
{
    // in double first: huge coordinates do not fit an int
    return static_cast<int>(std::clamp(v, double(lo), double(hi)));
}

// The x-range [lo, hi] of the triangle on the scan line y. Rows beyond the triangle's vertical
// extent (its box is rounded out to whole rows) take the nearest vertex row's range.
void SpanOnRow(const ScreenTriangle& s, double y, double& lo, double& hi)
{
    y = std::clamp(y, s.top, s.bottom);
    lo = std::numeric_limits<double>::infinity();
    hi = -lo;
    for (int k = 0; k < 3; ++k)
    {
        const int j = k == 2 ? 0 : k + 1;
        const double ya = s.py[k], yb = s.py[j];
        if (y < std::min(ya, yb) || y > std::max(ya, yb))
            continue;
        if (ya == yb)
        {
            lo = std::min({lo, s.px[k], s.px[j]});
            hi = std::max({hi, s.px[k], s.px[j]});
            continue;
        }
        const double x = s.px[k] + (y - ya) * (s.px[j] - s.px[k]) / (yb - ya);
        lo = std::min(lo, x);
        hi = std::max(hi, x);
    }
}

} // namespace

View ChooseView(std::span<const _Triangle> triangles, const std::vector<int32_t>& planeIndex, UpAxis upAxis)
{
    const V3 x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
    // the up axis and the two horizontal ones
    const V3 up = upAxis == UpAxis::Z ? z : upAxis == UpAxis::Y ? y : x;
    const V3 h1 = upAxis == UpAxis::Z ? x : upAxis == UpAxis::Y ? z : y;
    const V3 h2 = upAxis == UpAxis::Z ? V3{0, -1, 0} : upAxis == UpAxis::Y ? x : z;
    View best = MakeView(
        {h1.x + h2.x * 0.6 + up.x * 0.7, h1.y + h2.y * 0.6 + up.y * 0.7, h1.z + h2.z * 0.6 + up.z * 0.7}, up);
    // The area of the numbered planes in sight decides; the other facets' only between views that show
    // as much of the planes (a twentieth of theirs). A large model is judged by an even
    // sample of its facets, which keeps the eight drawings to a fraction of the picture's cost.
    const size_t stride = triangles.size() / kSketchTriangles + 1;
    std::vector<_Triangle> sampled;
    std::vector<int32_t> labels;
    for (size_t i = 0; i < triangles.size(); i += stride)
    {
        if (stride > 1)
            sampled.push_back(triangles[i]);
        labels.push_back(i < planeIndex.size() && planeIndex[i] > 0 ? 1 : 0);
    }
    const std::span<const _Triangle> judged = stride > 1 ? std::span<const _Triangle>(sampled) : triangles;
    const std::vector<Rgb> colors(judged.size(), Rgb{0, 0, 0});
    double bestScore = -1.0;
    for (const double elevation : {0.7, -0.7})
        for (const double a : {1.0, -1.0})
            for (const double b : {0.6, -0.6})
            {
                const V3 toward{h1.x * a + h2.x * b + up.x * elevation,
                                h1.y * a + h2.y * b + up.y * elevation,
                                h1.z * a + h2.z * b + up.z * elevation};
                const View view = MakeView(toward, up);
                Rasterizer sketch(judged, colors, view, kSketchWidth, kSketchHeight);
                sketch.CountVisible(labels, 2);
                Image frame(kSketchWidth, kSketchHeight, Rgb{0, 0, 0});
                sketch.DrawBand(frame, 0);
                const std::vector<int64_t>& seen = sketch.visiblePixels();
                double score = static_cast<double>(seen[1]) + 0.05 * static_cast<double>(seen[0]);
                if (elevation > 0)
                    score *= 2.0;
                if (score > bestScore)
                {
                    bestScore = score;
                    best = view;
                }
            }
    return best;
}

void Rasterizer::CountVisible(const std::vector<int32_t>& labels, int32_t labelCount)
{
    labels_ = &labels;
    visible_.assign(static_cast<size_t>(std::max(labelCount, 1)), 0);
}

Rasterizer::Rasterizer(std::span<const _Triangle> triangles, const std::vector<Rgb>& colors, const View& view,
                       int width, int height)
    : triangles_(triangles), colors_(colors), right_{view.right[0], view.right[1], view.right[2]},
      up_{view.up[0], view.up[1], view.up[2]}, toward_{view.toward[0], view.toward[1], view.toward[2]},
      width_(width), height_(height)
{
    const V3 right = Axis(right_), screenUp = Axis(up_), toward = Axis(toward_);
    // light from above and a little to the left of the eye (see shading.h)
    const V3 light = Normalized({toward.x + kLightUp * screenUp.x - kLightLeft * right.x,
                                 toward.y + kLightUp * screenUp.y - kLightLeft * right.y,
                                 toward.z + kLightUp * screenUp.z - kLightLeft * right.z});
    light_[0] = light.x, light_[1] = light.y, light_[2] = light.z;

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
        return;
    const double margin = 0.05 * std::min(width, height);
    const double spanX = std::max(maxX - minX, 1e-30), spanY = std::max(maxY - minY, 1e-30);
    scale_ = std::min((width - 2 * margin) / spanX, (height - 2 * margin) / spanY);
    offsetX_ = width * 0.5 - (minX + maxX) * 0.5 * scale_;
    offsetY_ = height * 0.5 + (minY + maxY) * 0.5 * scale_;

    // each drawable triangle's rows, and the triangles in the order their first rows come
    topRow_.assign(triangles.size(), 0);
    bottomRow_.assign(triangles.size(), -1);
    std::vector<uint32_t> startingAt(static_cast<size_t>(height) + 1, 0);
    for (size_t i = 0; i < triangles.size(); ++i)
    {
        const _Triangle& t = triangles[i];
        if (!IsFinite(t))
            continue;
        double py[3], px[3];
        const _Vector3* corners[3] = {&t.v1, &t.v2, &t.v3};
        for (int k = 0; k < 3; ++k)
        {
            px[k] = offsetX_ + Dot(Of(*corners[k]), right) * scale_;
            py[k] = offsetY_ - Dot(Of(*corners[k]), screenUp) * scale_;
        }
        const double area = (px[1] - px[0]) * (py[2] - py[0]) - (px[2] - px[0]) * (py[1] - py[0]);
        if (area == 0 || !std::isfinite(area))
            continue;
        topRow_[i] = ClampToInt(std::floor(std::min({py[0], py[1], py[2]})), 0, height - 1);
        bottomRow_[i] = ClampToInt(std::ceil(std::max({py[0], py[1], py[2]})), 0, height - 1);
        ++startingAt[static_cast<size_t>(topRow_[i]) + 1];
    }
    for (size_t row = 1; row < startingAt.size(); ++row)
        startingAt[row] += startingAt[row - 1];
    byTopRow_.resize(startingAt.back());
    for (size_t i = 0; i < triangles.size(); ++i)
        if (bottomRow_[i] >= 0)
            byTopRow_[startingAt[static_cast<size_t>(topRow_[i])]++] = static_cast<uint32_t>(i);
}

void Rasterizer::DrawBand(Image& band, int firstRow)
{
    const int endRow = std::min(height_, firstRow + band.height);
    // the active list stays in index order: where depths tie, the earlier triangle keeps the pixel
    std::vector<uint32_t> starting;
    while (nextToStart_ < byTopRow_.size() && topRow_[byTopRow_[nextToStart_]] < endRow)
        starting.push_back(byTopRow_[nextToStart_++]);
    std::sort(starting.begin(), starting.end());
    active_.erase(
        std::remove_if(active_.begin(), active_.end(), [&](uint32_t i) { return bottomRow_[i] < firstRow; }),
        active_.end());
    std::vector<uint32_t> merged(active_.size() + starting.size());
    std::merge(active_.begin(), active_.end(), starting.begin(), starting.end(), merged.begin());
    active_.swap(merged);

    const size_t samples = static_cast<size_t>(band.width) * static_cast<size_t>(band.height);
    depth_.assign(samples, -std::numeric_limits<float>::infinity());
    if (labels_ != nullptr)
        owner_.assign(samples, 0);
    const V3 right = Axis(right_), screenUp = Axis(up_), toward = Axis(toward_), light = Axis(light_);
    const int lastColumn = std::min(width_, band.width) - 1;
    for (const uint32_t i : active_)
    {
        const _Triangle& t = triangles_[i];
        ScreenTriangle s;
        const _Vector3* corners[3] = {&t.v1, &t.v2, &t.v3};
        for (int k = 0; k < 3; ++k)
        {
            const V3 v = Of(*corners[k]);
            s.px[k] = offsetX_ + Dot(v, right) * scale_;
            s.py[k] = offsetY_ - Dot(v, screenUp) * scale_;
            s.pz[k] = Dot(v, toward);
        }
        s.area = (s.px[1] - s.px[0]) * (s.py[2] - s.py[0]) - (s.px[2] - s.px[0]) * (s.py[1] - s.py[0]);
        s.top = std::min({s.py[0], s.py[1], s.py[2]});
        s.bottom = std::max({s.py[0], s.py[1], s.py[2]});
        const int boxLeft = ClampToInt(std::floor(std::min({s.px[0], s.px[1], s.px[2]})), 0, lastColumn);
        const int boxRight = ClampToInt(std::ceil(std::max({s.px[0], s.px[1], s.px[2]})), 0, lastColumn);
        const bool narrow = boxRight - boxLeft < kNarrowBox;
        if (topRow_[i] >= firstRow)
            ++stats_.trianglesDrawn;

        const V3 n = Normalized(Cross(Sub(Of(t.v2), Of(t.v1)), Sub(Of(t.v3), Of(t.v2))));
        const Rgb lit = Shade(colors_[i], std::fabs(Dot(n, light)));
        const int top = std::max(topRow_[i], firstRow), bottom = std::min(bottomRow_[i], endRow - 1);
        for (int y = top; y <= bottom; ++y)
        {
            ++stats_.rows;
            const double cy = y + 0.5;
            int left = boxLeft, rightmost = boxRight;
            if (!narrow)
            {
                // pixel centers x + 0.5 in [lo, hi], give or take a pixel: the edge functions,
                // not the span's rounding, decide each pixel near an edge
                double lo, hi;
                SpanOnRow(s, cy, lo, hi);
                left = std::max(left, ClampToInt(std::floor(lo - 0.5), 0, lastColumn));
                rightmost = std::min(rightmost, ClampToInt(std::ceil(hi - 0.5), 0, lastColumn));
            }
            const size_t rowStart = static_cast<size_t>(y - firstRow) * static_cast<size_t>(band.width);
            float* depthRow = &depth_[rowStart];
            uint32_t* ownerRow = labels_ != nullptr ? &owner_[rowStart] : nullptr;
            Rgb* pixelRow = &band.at(0, y - firstRow);
            stats_.pixelsTested += std::max(0, rightmost - left + 1);
            int64_t covered = 0; // a local: the stores to the band could alias a member
            for (int x = left; x <= rightmost; ++x)
            {
                const double cx = x + 0.5;
                // barycentric weights from the edge functions; their sign follows the winding
                const double w0 =
                    ((s.px[2] - s.px[1]) * (cy - s.py[1]) - (s.py[2] - s.py[1]) * (cx - s.px[1])) / s.area;
                const double w1 =
                    ((s.px[0] - s.px[2]) * (cy - s.py[2]) - (s.py[0] - s.py[2]) * (cx - s.px[2])) / s.area;
                const double w2 = 1.0 - w0 - w1;
                if (w0 < 0 || w1 < 0 || w2 < 0)
                    continue;
                ++covered;
                const float z = static_cast<float>(w0 * s.pz[0] + w1 * s.pz[1] + w2 * s.pz[2]);
                float& stored = depthRow[x];
                if (z <= stored)
                    continue;
                stored = z;
                pixelRow[x] = lit;
                if (ownerRow != nullptr)
                    ownerRow[x] = i + 1;
            }
            stats_.pixelsCovered += covered;
        }
    }
    if (labels_ == nullptr)
        return;
    for (const uint32_t owner : owner_)
        if (owner != 0)
        {
            const size_t triangle = owner - 1;
            const int32_t label = triangle < labels_->size() ? (*labels_)[triangle] : 0;
            if (label >= 0 && static_cast<size_t>(label) < visible_.size())
                ++visible_[static_cast<size_t>(label)];
        }
}

int64_t Rasterize(Image& image, std::span<const _Triangle> triangles, const std::vector<Rgb>& colors,
                  const View& view, RasterStats* stats)
{
    Rasterizer rasterizer(triangles, colors, view, image.width, image.height);
    rasterizer.DrawBand(image, 0);
    if (stats != nullptr)
        *stats = rasterizer.stats();
    return rasterizer.stats().trianglesDrawn;
}

} // namespace meshinfo
