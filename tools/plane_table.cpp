// Plane table: per-plane totals recomputed from the plane numbers the library hands out.
#include "plane_table.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace meshinfo
{
namespace
{

using UtilsPolygon::_Triangle;
using UtilsPolygon::_Vector3;

float Distance(const _Vector3& a, const _Vector3& b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt((dx * dx + dy * dy) + dz * dz);
}

float TruncateTo4Decimals(float q)
{
    const float scaled = q * 10000.0f;
    if (!(std::fabs(scaled) < 2147483648.0f)) // NaN from degenerate input: nothing to truncate
        return q;
    return static_cast<float>(static_cast<int32_t>(scaled)) / 10000.0f;
}

// The plane finder counts a facet whose area is not finite (a sliver whose Heron product rounds
// below zero, or coordinates that are not finite) with area 0; so do the table and the model total.
float UsableArea(const _Triangle& t)
{
    const float area = FacetArea(t);
    return std::isfinite(area) ? area : 0.0f;
}

} // namespace

float FacetArea(const _Triangle& t)
{
    const float e12 = Distance(t.v2, t.v1);
    const float e13 = Distance(t.v3, t.v1);
    const float e23 = Distance(t.v2, t.v3);
    const float s = ((e12 + e13) + e23) * 0.5f;
    return std::sqrt((((s - e12) * s) * (s - e13)) * (s - e23));
}

_Vector3 TruncatedNormal(const _Triangle& t)
{
    const float ux = t.v2.x - t.v1.x, uy = t.v2.y - t.v1.y, uz = t.v2.z - t.v1.z;
    const float wx = t.v3.x - t.v2.x, wy = t.v3.y - t.v2.y, wz = t.v3.z - t.v2.z;
    const float nx = uy * wz - uz * wy;
    const float ny = uz * wx - ux * wz;
    const float nz = ux * wy - uy * wx;
    const float len = std::sqrt((nx * nx + ny * ny) + nz * nz);
    if (len == 0.0f)
        return _Vector3{0.0f, 0.0f, 0.0f};
    return _Vector3{TruncateTo4Decimals(nx / len), TruncateTo4Decimals(ny / len),
                    TruncateTo4Decimals(nz / len)};
}

float ModelArea(const std::vector<_Triangle>& triangles)
{
    float total = 0.0f;
    for (const _Triangle& t : triangles)
        total = UsableArea(t) + total;
    return total;
}

std::vector<PlaneRow> BuildPlaneRows(const std::vector<_Triangle>& triangles,
                                     const std::vector<int32_t>& planeIndex, float modelArea)
{
    int32_t planeCount = 0;
    for (int32_t plane : planeIndex)
        planeCount = std::max(planeCount, plane);
    std::vector<PlaneRow> rows(static_cast<size_t>(planeCount));
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i].plane = static_cast<int32_t>(i + 1);
    for (size_t i = 0; i < triangles.size() && i < planeIndex.size(); ++i)
    {
        if (planeIndex[i] <= 0)
            continue;
        PlaneRow& row = rows[static_cast<size_t>(planeIndex[i] - 1)];
        if (row.facetCount++ == 0)
            row.normal = TruncatedNormal(triangles[i]);
        row.area = UsableArea(triangles[i]) + row.area;
    }
    for (PlaneRow& row : rows)
        row.share = modelArea > 0.0f ? static_cast<double>(row.area) / static_cast<double>(modelArea) : 0.0;
    return rows;
}

PlaneSummary FindPlaneGroups(const std::vector<_Triangle>& triangles, int32_t maxPlanes)
{
    PlaneSummary summary;
    summary.maxPlanes = maxPlanes;
    summary.modelArea = ModelArea(triangles);
    if (triangles.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        return summary; // not reachable from the readers, whose counts are 32-bit
    summary.available = true;
    // The finder writes only the entries of numbered facets; the rest must read as "no plane".
    summary.planeIndex.assign(triangles.size(), 0);
    int32_t stage = 0;
    const auto start = std::chrono::steady_clock::now();
    summary.groupCount = UtilsPolygon::LibraryOpenGL().FindPlanes(
        triangles.data(), static_cast<int32_t>(triangles.size()), nullptr, summary.planeIndex.data(), nullptr,
        maxPlanes, &stage);
    summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    summary.stage = stage;
    if (summary.groupCount >= 0)
        summary.rows = BuildPlaneRows(triangles, summary.planeIndex, summary.modelArea);
    return summary;
}

} // namespace meshinfo
