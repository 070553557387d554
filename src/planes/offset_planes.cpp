// Planes with an offset: the orientation groups, their split into planes, the ranking, the
// measures of the listed planes, the supporting test and the stability margins.
#include "planes/offset_planes.h"

#include "api/plane_table.h"
#include "planes/convex_hull_2d.h"
#include "planes/mass_center.h"
#include "planes/offset_planes_grouping.h"
#include "planes/plane_ranking.h"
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

// Least number of facets that closes a splitting task; a task can exceed it, since groups are not
// cut.
constexpr int64_t kFacetsPerTask = 1 << 15;
constexpr int64_t kPlanesPerTask = 64;
// the listed planes are measured in small tasks: the largest ones, far larger than the rest, go to
// as many threads as there are tasks (the hulls join in plane order whatever the tasks)
constexpr int64_t kMeasuredPerTask = 64;

DVec3 Row(const double* v) { return DVec3{v[0], v[1], v[2]}; }

// The finite bounds per coordinate over fixed runs of facets; min and max do not depend on the order.
struct CoordinateBounds
{
    double lo[3] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                    std::numeric_limits<double>::infinity()};
    double hi[3] = {-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                    -std::numeric_limits<double>::infinity()};
};

} // namespace

// Projects the center of mass onto the plane's two axes and measures how far inside the contact
// hull it falls. set.massCenter and set.hull must be filled first, as FindOffsetPlanes does.
double StabilityMargin(const OffsetPlaneSet& set, const utilspolygon_offset_plane& plane)
{
    // hull_offset and hull_count count points while set.hull stores two doubles per point: offset
    // 5 starts at double 10.
    std::vector<Point2> hull(static_cast<size_t>(plane.hull_count));
    for (size_t k = 0; k < hull.size(); ++k)
        hull[k] = Point2{set.hull[static_cast<size_t>(2 * plane.hull_offset) + 2 * k],
                         set.hull[static_cast<size_t>(2 * plane.hull_offset) + 2 * k + 1]};
    return SignedDistanceInside(
        hull, Point2{Dot(Row(plane.axis_u), set.massCenter), Dot(Row(plane.axis_v), set.massCenter)});
}

// Four float units in the last place at the model's scale, which is the largest extent or absolute
// coordinate. For a scale of 100 the exponent is 7, the unit 2^-17 and the tolerance 2^-15, about
// 0.00003. When `box` is given, the same pass fills it for the mass center.
double PlaneTolerance(const _Triangle* triangles, int64_t count, TaskPool& pool, FiniteFacetBox* box)
{
    constexpr int64_t kRun = kMassCenterRun; // the box's runs
    const int64_t runs = (count + kRun - 1) / kRun;
    std::vector<CoordinateBounds> partial(static_cast<size_t>(runs));
    std::vector<FiniteFacetBox> boxes(box != nullptr ? static_cast<size_t>(runs) : 0);
    pool.Run(runs,
             [&](int64_t run)
             {
                 CoordinateBounds& b = partial[static_cast<size_t>(run)];
                 const int64_t end = std::min(count, (run + 1) * kRun);
                 for (int64_t i = run * kRun; i < end; ++i)
                 {
                     // The two bounds differ on purpose: the box leaves out a facet with any
                     // non-finite coordinate, while the bounds below still take that facet's
                     // finite ones.
                     if (box != nullptr)
                         boxes[static_cast<size_t>(run)].Add(triangles[i]);
                     for (const _Vector3* v : {&triangles[i].v1, &triangles[i].v2, &triangles[i].v3})
                     {
                         const double c[3] = {v->x, v->y, v->z};
                         for (int k = 0; k < 3; ++k)
                             if (std::isfinite(c[k]))
                             {
                                 b.lo[k] = std::min(b.lo[k], c[k]);
                                 b.hi[k] = std::max(b.hi[k], c[k]);
                             }
                     }
                 }
             });
    if (box != nullptr)
    {
        *box = FiniteFacetBox{};
        for (const FiniteFacetBox& b : boxes)
            box->Merge(b);
    }
    CoordinateBounds all;
    for (const CoordinateBounds& b : partial)
        for (int k = 0; k < 3; ++k)
        {
            all.lo[k] = std::min(all.lo[k], b.lo[k]);
            all.hi[k] = std::max(all.hi[k], b.hi[k]);
        }
    // An axis without a finite coordinate still has lo above hi and is skipped. Absolute values
    // count as well as extents, because a small part far from the origin has the coarse rounding
    // of its large coordinates.
    double size = 0.0;
    for (int k = 0; k < 3; ++k)
        if (all.lo[k] <= all.hi[k])
            size = std::max({size, all.hi[k] - all.lo[k], std::fabs(all.lo[k]), std::fabs(all.hi[k])});
    // No finite coordinate at all, or every one of them 0: there is no scale to derive a tolerance
    // from.
    if (!(size > 0.0))
        return 0.0;
    // a float in [2^(e-1), 2^e) has a unit in the last place of 2^(e-24)
    int exponent = 0;
    std::frexp(static_cast<double>(static_cast<float>(size)), &exponent);
    return 4.0 * std::ldexp(1.0, exponent - 24);
}

// Runs in stages that each need the one before: orientation groups, their split into planes,
// ranking, measuring of the listed planes, joining of the hulls, mass center, and last the
// supporting test, which reads the finished set.
ApiError FindOffsetPlanes(const _Triangle* triangles, int64_t count, int threads, OffsetPlaneSet& set,
                          const PlaneListing& listing)
{
    // Cleared first, so that an error from FindPlaneTable leaves an empty set and no results of an
    // earlier call.
    set = OffsetPlaneSet{};
    std::unique_ptr<utilspolygon_planes> groups;
    ApiError found = FindPlaneTable(triangles, count, -1, threads, groups);
    if (found.code != UTILSPOLYGON_OK)
        return found;
    PoolLease pool(threads);
    FiniteFacetBox box; // found with the tolerance, for the mass center
    set.tolerance = PlaneTolerance(triangles, count, pool, &box);
    // The facets of group g are grouped.facets[begin[g]] up to, but not including, begin[g + 1].
    const GroupedFacets grouped =
        GroupByPlaneNumber(groups->planeIndex.data(), count, groups->table.size(), pool);

    // tasks of whole groups, about kFacetsPerTask facets each
    std::vector<size_t> taskGroups{0};
    // A task closes with the group that brings it to kFacetsPerTask. Groups of 20,000, 20,000 and
    // 10,000 facets give the borders 0 and 2, and the check after the loop adds 3 for the
    // remainder.
    for (size_t g = 0; g < groups->table.size(); ++g)
        if (grouped.begin[g + 1] - grouped.begin[taskGroups.back()] >= kFacetsPerTask)
            taskGroups.push_back(g + 1);
    // Without any group the list stays {0} and there are no tasks.
    if (taskGroups.back() != groups->table.size())
        taskGroups.push_back(groups->table.size());
    // The table is not read again, so its memory is released before the pieces are built.
    groups.reset();
    const int64_t tasks = static_cast<int64_t>(taskGroups.size()) - 1;
    // One entry per task, so the tasks append planes without locking; a ranked key later finds its
    // plane by piece and index.
    std::vector<SplitPlanes> pieces(static_cast<size_t>(std::max<int64_t>(tasks, 0)));
    pool.Run(tasks,
             [&](int64_t task)
             {
                 for (size_t g = taskGroups[static_cast<size_t>(task)];
                      g < taskGroups[static_cast<size_t>(task) + 1]; ++g)
                     SplitGroup(triangles, grouped.facets.data() + grouped.begin[g],
                                grouped.begin[g + 1] - grouped.begin[g], static_cast<int32_t>(g + 1),
                                set.tolerance, pieces[static_cast<size_t>(task)]);
             });

    // ranked by area, largest first; of equal areas the plane whose first facet comes first
    const std::vector<RankKey> keys = RankKeys(pieces, pool);
    set.planeCount = static_cast<int64_t>(keys.size());
    const std::vector<RankKey> listed = ListedPlanes(keys, listing.largest, listing.number, pool);
    // the first planes listed are ranks 1, 2, ...; one listed by number beyond them is that number
    const bool byNumber = listing.largest >= 0 && listed.size() > static_cast<size_t>(listing.largest);
    // With largest = 10 and number = 25, an eleventh entry gets the number 25 while the first ten
    // keep 1 to 10.
    const auto rankOf = [&](size_t i)
    { return byNumber && i + 1 == listed.size() ? static_cast<size_t>(listing.number) : i + 1; };

    // the listed planes measured, their facets and hulls in the order of the list
    set.planes.resize(listed.size());
    set.heights.resize(listed.size());
    // Running totals fix each plane's place in set.facets beforehand, so tasks can copy in
    // parallel without overlap: counts of 4 and 6 give 0, 4, 10.
    std::vector<int64_t> facetStart(listed.size() + 1, 0);
    for (size_t i = 0; i < listed.size(); ++i)
        facetStart[i + 1] = facetStart[i] + pieces[listed[i].piece].planes[listed[i].index].facetCount;
    set.facets.resize(static_cast<size_t>(facetStart.back()));
    const int64_t measureTasks =
        (static_cast<int64_t>(listed.size()) + kMeasuredPerTask - 1) / kMeasuredPerTask;
    // Hull sizes are known only after measuring, so each task collects corners in a buffer of its
    // own, joined below.
    std::vector<std::vector<double>> hulls(static_cast<size_t>(measureTasks));
    pool.Run(measureTasks,
             [&](int64_t task)
             {
                 // Reused from plane to plane within a task, and not shared between threads.
                 MeasureScratch scratch;
                 const size_t end = static_cast<size_t>(
                     std::min<int64_t>(static_cast<int64_t>(listed.size()), (task + 1) * kMeasuredPerTask));
                 for (size_t i = static_cast<size_t>(task * kMeasuredPerTask); i < end; ++i)
                 {
                     const SplitPlanes& piece = pieces[listed[i].piece];
                     const PlaneStub& stub = piece.planes[listed[i].index];
                     const int64_t* facets = piece.facets.data() + stub.facetOffset;
                     utilspolygon_offset_plane& plane = set.planes[i];
                     set.heights[i] = MeasurePlane(triangles, facets, stub.facetCount, stub.group, plane,
                                                   hulls[static_cast<size_t>(task)], scratch);
                     // Ranks are size_t but the number field is 32 bits wide, so a larger rank is
                     // capped and does not wrap.
                     plane.number = static_cast<int32_t>(std::min<size_t>(rankOf(i), INT32_MAX));
                     plane.facet_offset = facetStart[i];
                     std::copy(facets, facets + stub.facetCount, set.facets.begin() + facetStart[i]);
                 }
             });
    // The listed facets now sit in set.facets; the pieces can go before the joined hull is
    // allocated.
    pieces.clear();
    // Counted in doubles, two per corner, hence the halving when the plane offsets are shifted.
    std::vector<size_t> hullStart(hulls.size() + 1, 0);
    for (size_t t = 0; t < hulls.size(); ++t)
        hullStart[t + 1] = hullStart[t] + hulls[t].size();
    set.hull.resize(hullStart.back());
    pool.Run(measureTasks,
             [&](int64_t task)
             {
                 const size_t t = static_cast<size_t>(task);
                 std::copy(hulls[t].begin(), hulls[t].end(),
                           set.hull.begin() + static_cast<int64_t>(hullStart[t]));
                 const size_t end = static_cast<size_t>(
                     std::min<int64_t>(static_cast<int64_t>(listed.size()), (task + 1) * kMeasuredPerTask));
                 // Until here hull_offset counts from the start of the task's own buffer. If the
                 // first task wrote 12 doubles, the planes of the second move up by 6 corners.
                 for (size_t i = static_cast<size_t>(task * kMeasuredPerTask); i < end; ++i)
                     set.planes[i].hull_offset += static_cast<int64_t>(hullStart[t] / 2);
                 // Swapping with an empty vector gives the memory back at once, where clear()
                 // would keep the capacity.
                 std::vector<double>().swap(hulls[t]);
             });

    // supporting: no corner beyond the plane's highest vertex by more than the tolerance; stable:
    // the center of mass over the contact hull
    const MassCenter mass = FindMassCenter(triangles, count, pool, box);
    set.massCenter = mass.center;
    set.solid = mass.solid;
    // -1 stands for not tested, and remains on every plane the test below does not reach.
    for (utilspolygon_offset_plane& plane : set.planes)
        plane.supporting = -1;
    if (!listing.test)
        return ApiError{};
    int64_t tested = 0;
    // Numbers rise along the list, so the planes to test form a prefix and the first number above
    // the limit ends it. A plane listed by a high number therefore stays untested.
    while (tested < static_cast<int64_t>(set.planes.size()) &&
           set.planes[static_cast<size_t>(tested)].number <= kSupportTestedPlanes)
        ++tested;
    if (tested == 0)
        return ApiError{};
    // Built after the early returns, so a call that tests nothing does not pay for it; all tasks
    // then share the one const tree.
    const SupportTree tree(triangles, count, pool);
    const int64_t planeTasks = (tested + kPlanesPerTask - 1) / kPlanesPerTask;
    // Each task judges its own range of plane indices, with the tree answering whether any corner
    // lies beyond a threshold along a normal.
    pool.Run(planeTasks,
             [&](int64_t task)
             {
                 const size_t end = static_cast<size_t>(std::min(tested, (task + 1) * kPlanesPerTask));
                 for (size_t i = static_cast<size_t>(task * kPlanesPerTask); i < end; ++i)
                     JudgeSupport(set, i,
                                  [&](DVec3 normal, double threshold)
                                  { return tree.AnyBeyond(normal, threshold); });
             });
    return ApiError{};
}

} // namespace UtilsPolygon::detail
