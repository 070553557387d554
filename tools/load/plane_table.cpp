// Plane table: per-plane totals recomputed from the plane numbers the library hands out.
#include "load/plane_table.h"

#include "planes/orientation.h"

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
using UtilsPolygon::detail::Vec3;

// Recomputes the plane table's areas, normals and shares from the plane number of each triangle.
// FindPlaneGroups sums the model's area, lets the library fill a zeroed planeIndex, and hands that
// to BuildPlaneRows, which adds up one row per plane number. The total and the rows both use
// FacetArea and add in array order, because float sums change with the order of addition.
Vec3 Corner(const _Vector3& v) { return Vec3{v.x, v.y, v.z}; }

} // namespace

// The plane finder's own per-facet rules (inline in its internal header), so the table's totals
// are the very sums it ranked.
float FacetArea(const _Triangle& t)
{
    return UtilsPolygon::detail::HeronArea(Corner(t.v1), Corner(t.v2), Corner(t.v3));
}

_Vector3 TruncatedNormal(const _Triangle& t)
{
    using UtilsPolygon::detail::TruncateComponent;
    const Vec3 n = UtilsPolygon::detail::FacetNormal(Corner(t.v1), Corner(t.v2), Corner(t.v3));
    // Truncation drops digits and does not round: 0.70716 and -0.70716 become about 0.7071 and
    // -0.7071.
    return _Vector3{TruncateComponent(n.x), TruncateComponent(n.y), TruncateComponent(n.z)};
}

float ModelArea(const std::vector<_Triangle>& triangles)
{
    float total = 0.0f;
    for (const _Triangle& t : triangles)
        total = FacetArea(t) + total;
    return total;
}

std::vector<PlaneRow> BuildPlaneRows(const std::vector<_Triangle>& triangles,
                                     const std::vector<int32_t>& planeIndex, float modelArea)
{
    // The highest number decides how many rows there are; an empty index, or one of zeros, gives
    // none.
    int32_t planeCount = 0;
    for (int32_t plane : planeIndex)
        planeCount = std::max(planeCount, plane);
    // Plane n lives at rows[n - 1]. The index {2, 0, 1, 2} gives two rows, plane 1 with one facet
    // and plane 2 with two.
    std::vector<PlaneRow> rows(static_cast<size_t>(planeCount));
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i].plane = static_cast<int32_t>(i + 1);
    for (size_t i = 0; i < triangles.size() && i < planeIndex.size(); ++i)
    {
        // Zero means "no plane", and letting it through would index rows at -1.
        if (planeIndex[i] <= 0)
            continue;
        PlaneRow& row = rows[static_cast<size_t>(planeIndex[i] - 1)];
        // The test sees the count before the increment, so the first facet in array order gives
        // the row its normal.
        if (row.facetCount++ == 0)
            row.normal = TruncatedNormal(triangles[i]);
        row.area = FacetArea(triangles[i]) + row.area;
    }
    // A zero, infinite or NaN model area gives a share of 0 in place of a meaningless quotient; an
    // area of 3 out of 12 gives 0.25.
    for (PlaneRow& row : rows)
        row.share = modelArea > 0.0f && std::isfinite(modelArea)
                        ? static_cast<double>(row.area) / static_cast<double>(modelArea)
                        : 0.0;
    return rows;
}

PlaneSummary FindPlaneGroups(const std::vector<_Triangle>& triangles, int32_t maxPlanes)
{
    PlaneSummary summary;
    summary.maxPlanes = maxPlanes;
    if (maxPlanes == 0)
    {
        summary.notSearched = "not searched (--planes 0)";
        return summary;
    }
    // Summed ahead of the size check, so the area is reported even when there are too many
    // triangles to search.
    summary.modelArea = ModelArea(triangles);
    // The finder takes its count as int32_t, so a larger size must be turned away before the cast
    // below.
    if (triangles.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    {
        summary.notSearched = "not searched: the plane finder takes at most 2,147,483,647 triangles";
        return summary;
    }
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
    // A negative result leaves the rows empty.
    if (summary.groupCount >= 0)
        summary.rows = BuildPlaneRows(triangles, summary.planeIndex, summary.modelArea);
    return summary;
}

} // namespace meshinfo
