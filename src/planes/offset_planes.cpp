// Planes with an offset: the orientation groups, their split into planes, the ranking, the
// supporting test and the stability margins.
#include "planes/offset_planes.h"

#include "api/plane_table.h"
#include "planes/convex_hull_2d.h"
#include "planes/mass_center.h"
#include "planes/plane_split.h"
#include "planes/support_tree.h"
#include "threads/task_pool.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace UtilsPolygon::detail
{
namespace
{

constexpr int64_t kFacetsPerTask = 1 << 15;
constexpr int64_t kPlanesPerTask = 64;

DVec3 Row(const double* v) { return DVec3{v[0], v[1], v[2]}; }

// Each group's facets, ascending, the groups one after another (a counting sort by group).
struct GroupedFacets
{
    std::vector<int64_t> begin; // group g (1-based) is facets[begin[g - 1] .. begin[g])
    std::vector<int64_t> facets;
};

GroupedFacets GroupByPlaneNumber(const int32_t* planeIndex, int64_t count, size_t groups)
{
    GroupedFacets grouped;
    grouped.begin.assign(groups + 1, 0);
    for (int64_t i = 0; i < count; ++i)
        if (planeIndex[i] > 0)
            ++grouped.begin[static_cast<size_t>(planeIndex[i])];
    for (size_t g = 1; g <= groups; ++g)
        grouped.begin[g] += grouped.begin[g - 1];
    grouped.facets.resize(static_cast<size_t>(grouped.begin[groups]));
    std::vector<int64_t> next(grouped.begin.begin(), grouped.begin.end() - 1);
    for (int64_t i = 0; i < count; ++i)
        if (planeIndex[i] > 0)
            grouped.facets[static_cast<size_t>(next[static_cast<size_t>(planeIndex[i] - 1)]++)] = i;
    return grouped;
}

} // namespace

double StabilityMargin(const OffsetPlaneSet& set, const utilspolygon_offset_plane& plane)
{
    std::vector<Point2> hull(static_cast<size_t>(plane.hull_count));
    for (size_t k = 0; k < hull.size(); ++k)
        hull[k] = Point2{set.hull[static_cast<size_t>(2 * plane.hull_offset) + 2 * k],
                         set.hull[static_cast<size_t>(2 * plane.hull_offset) + 2 * k + 1]};
    return SignedDistanceInside(
        hull, Point2{Dot(Row(plane.axis_u), set.massCenter), Dot(Row(plane.axis_v), set.massCenter)});
}

double PlaneTolerance(const _Triangle* triangles, int64_t count)
{
    double size = 0.0;
    double lo[3] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                    std::numeric_limits<double>::infinity()};
    double hi[3] = {-lo[0], -lo[0], -lo[0]};
    for (int64_t i = 0; i < count; ++i)
        for (const _Vector3* v : {&triangles[i].v1, &triangles[i].v2, &triangles[i].v3})
        {
            const double c[3] = {v->x, v->y, v->z};
            for (int k = 0; k < 3; ++k)
                if (std::isfinite(c[k]))
                {
                    lo[k] = std::min(lo[k], c[k]);
                    hi[k] = std::max(hi[k], c[k]);
                }
        }
    for (int k = 0; k < 3; ++k)
        if (lo[k] <= hi[k])
            size = std::max({size, hi[k] - lo[k], std::fabs(lo[k]), std::fabs(hi[k])});
    if (!(size > 0.0))
        return 0.0;
    // a float in [2^(e-1), 2^e) has a unit in the last place of 2^(e-24)
    int exponent = 0;
    std::frexp(static_cast<double>(static_cast<float>(size)), &exponent);
    return 4.0 * std::ldexp(1.0, exponent - 24);
}

ApiError FindOffsetPlanes(const _Triangle* triangles, int64_t count, int threads, OffsetPlaneSet& set)
{
    set = OffsetPlaneSet{};
    std::unique_ptr<utilspolygon_planes> groups;
    ApiError found = FindPlaneTable(triangles, count, -1, threads, groups);
    if (found.code != UTILSPOLYGON_OK)
        return found;
    set.tolerance = PlaneTolerance(triangles, count);
    const GroupedFacets grouped = GroupByPlaneNumber(groups->planeIndex.data(), count, groups->table.size());

    // tasks of whole groups, about kFacetsPerTask facets each
    std::vector<size_t> taskGroups{0};
    for (size_t g = 0; g < groups->table.size(); ++g)
        if (grouped.begin[g + 1] - grouped.begin[taskGroups.back()] >= kFacetsPerTask)
            taskGroups.push_back(g + 1);
    if (taskGroups.back() != groups->table.size())
        taskGroups.push_back(groups->table.size());
    const int64_t tasks = static_cast<int64_t>(taskGroups.size()) - 1;
    std::vector<SplitPlanes> pieces(static_cast<size_t>(std::max<int64_t>(tasks, 0)));
    TaskPool pool(threads);
    pool.Run(tasks,
             [&](int64_t task)
             {
                 for (size_t g = taskGroups[static_cast<size_t>(task)];
                      g < taskGroups[static_cast<size_t>(task) + 1]; ++g)
                     SplitGroup(triangles, grouped.facets.data() + grouped.begin[g],
                                grouped.begin[g + 1] - grouped.begin[g], static_cast<int32_t>(g + 1),
                                set.tolerance, pieces[static_cast<size_t>(task)]);
             });

    std::vector<double> heights;
    for (SplitPlanes& piece : pieces)
    {
        const int64_t facetBase = static_cast<int64_t>(set.facets.size());
        const int64_t hullBase = static_cast<int64_t>(set.hull.size() / 2);
        for (utilspolygon_offset_plane plane : piece.planes)
        {
            plane.facet_offset += facetBase;
            plane.hull_offset += hullBase;
            set.planes.push_back(plane);
        }
        set.facets.insert(set.facets.end(), piece.facets.begin(), piece.facets.end());
        set.hull.insert(set.hull.end(), piece.hull.begin(), piece.hull.end());
        heights.insert(heights.end(), piece.heights.begin(), piece.heights.end());
        piece = SplitPlanes{};
    }

    // ranked by area, largest first; of equal areas the plane whose first facet comes first
    std::vector<size_t> order(set.planes.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    const auto firstFacet = [&](size_t i)
    { return set.facets[static_cast<size_t>(set.planes[i].facet_offset)]; };
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b)
              {
                  const double areaA = set.planes[a].area, areaB = set.planes[b].area;
                  if (areaA != areaB)
                      return areaA > areaB || std::isnan(areaB);
                  return firstFacet(a) < firstFacet(b);
              });
    std::vector<utilspolygon_offset_plane> ranked(set.planes.size());
    std::vector<double> rankedHeights(set.planes.size());
    for (size_t i = 0; i < order.size(); ++i)
    {
        ranked[i] = set.planes[order[i]];
        ranked[i].number = static_cast<int32_t>(std::min<size_t>(i + 1, INT32_MAX));
        rankedHeights[i] = heights[order[i]];
    }
    set.planes.swap(ranked);

    // supporting: no corner beyond the plane's highest vertex by more than the tolerance; stable:
    // the center of mass over the contact hull
    const MassCenter mass = FindMassCenter(triangles, count, pool);
    set.massCenter = mass.center;
    set.solid = mass.solid;
    const SupportTree tree(triangles, count, pool);
    const int64_t tested = std::min<int64_t>(static_cast<int64_t>(set.planes.size()), kSupportTestedPlanes);
    for (size_t i = static_cast<size_t>(tested); i < set.planes.size(); ++i)
        set.planes[i].supporting = -1;
    const int64_t planeTasks = (tested + kPlanesPerTask - 1) / kPlanesPerTask;
    pool.Run(planeTasks,
             [&](int64_t task)
             {
                 const size_t end = static_cast<size_t>(std::min(tested, (task + 1) * kPlanesPerTask));
                 for (size_t i = static_cast<size_t>(task * kPlanesPerTask); i < end; ++i)
                 {
                     utilspolygon_offset_plane& plane = set.planes[i];
                     const DVec3 normal = Row(plane.normal);
                     plane.supporting = (normal.x != 0.0 || normal.y != 0.0 || normal.z != 0.0) &&
                                        !tree.AnyBeyond(normal, rankedHeights[i] + set.tolerance);
                     if (!plane.supporting)
                         continue;
                     plane.margin = StabilityMargin(set, plane);
                     plane.stable = plane.hull_count >= 3 && plane.margin > set.tolerance;
                 }
             });
    return ApiError{};
}

} // namespace UtilsPolygon::detail
