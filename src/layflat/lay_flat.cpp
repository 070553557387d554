// The lay-flat move: heights along the normal, the box in the plane's axes, each vertex moved once.
#include "layflat/lay_flat.h"

#include "geometry/geometry.h"
#include "planes/support_test.h"
#include "threads/task_pool.h"
#include "writers/stl_binary_writer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace UtilsPolygon::detail
{
namespace
{

// Rests a model on one of its planes. A plane is picked from the listed set, one move is derived
// from it, and that move is applied to each corner. PlaceOnPlane needs a pass over the whole mesh
// to find the box; after that the VertexMove it returns is enough to move facets in any order,
// whether they are stored or encoded as records. The parallel loops are cut into fixed-size tasks
// with a partial result each, combined once the pool has run them.
constexpr int64_t kFacetsPerTask = 1 << 16;
constexpr double kDirectionCosine = 0.98480775301220802; // cos 10 degrees

DVec3 Row(const double* v) { return DVec3{v[0], v[1], v[2]}; }

bool Finite(const _Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Extremes of the finite corners along the plane's two axes, over fixed runs of facets: max and min
// do not depend on the order, so neither do the results.
struct Extremes
{
    // Starts as an empty range, low at +inf and high at -inf, so that the first finite corner
    // replaces both. Members are initialized in declaration order, so lowU has to stay first: the
    // others are computed from it.
    double lowU = std::numeric_limits<double>::infinity(), highU = -lowU;
    double lowV = lowU, highV = -lowU;
    double highN = -lowU; // along the plane's normal
};

Extremes FindExtremes(const _Triangle* triangles, int64_t count, const PlaneFrame& frame, DVec3 normal,
                      TaskPool& pool)
{
    // Rounds up, so a partly filled last task is kept: 65537 facets give two tasks, the second
    // with one facet, and no facets give no task.
    const int64_t tasks = (count + kFacetsPerTask - 1) / kFacetsPerTask;
    std::vector<Extremes> partial(static_cast<size_t>(tasks));
    pool.Run(tasks,
             [&](int64_t task)
             {
                 // Gathered in a local and stored once per task, so that threads do not keep
                 // writing to neighbouring slots of `partial`.
                 Extremes e;
                 const int64_t end = std::min(count, (task + 1) * kFacetsPerTask);
                 for (int64_t i = task * kFacetsPerTask; i < end; ++i)
                     for (const _Vector3* v : {&triangles[i].v1, &triangles[i].v2, &triangles[i].v3})
                     {
                         // A corner with any NaN or infinite coordinate is left out whole. One
                         // infinite extreme would make the box center infinite or NaN, and with it
                         // the position of each moved vertex.
                         if (!Finite(*v))
                             continue;
                         const DVec3 p = ToDouble(*v);
                         const double u = Dot(frame.u, p), w = Dot(frame.v, p);
                         e.lowU = std::min(e.lowU, u);
                         e.highU = std::max(e.highU, u);
                         e.lowV = std::min(e.lowV, w);
                         e.highV = std::max(e.highV, w);
                         e.highN = std::max(e.highN, Dot(normal, p));
                     }
                 partial[static_cast<size_t>(task)] = e;
             });
    Extremes all;
    for (const Extremes& e : partial)
    {
        all.lowU = std::min(all.lowU, e.lowU);
        all.highU = std::max(all.highU, e.highU);
        all.lowV = std::min(all.lowV, e.lowV);
        all.highV = std::max(all.highV, e.highV);
        all.highN = std::max(all.highN, e.highN);
    }
    return all;
}

// `judge(i)` runs plane i's supporting test if it has not run yet; called before its answer is read.
template <class Judge>
ApiError Choose(const OffsetPlaneSet& set, const utilspolygon_lay_flat_options& options, size_t& index,
                Judge&& judge)
{
    const std::vector<utilspolygon_offset_plane>& planes = set.planes;
    if (options.plane > 0)
    {
        if (options.plane > set.planeCount)
            return Failure(UTILSPOLYGON_INVALID_ARGUMENT,
                           "there is no plane " + std::to_string(options.plane) + ": the mesh has " +
                               std::to_string(set.planeCount));
        // plane N is listed N-th, or after the largest ones when it is ranked beyond them
        index = static_cast<size_t>(options.plane - 1);
        // Tries the direct position first, then searches backwards from the end, where a plane
        // listed out of rank sits. When nothing matches, the last decrement wraps `index` round to
        // the largest size_t, which the size check below catches.
        if (index >= planes.size() || planes[index].number != options.plane)
            for (index = planes.size(); index-- > 0 && planes[index].number != options.plane;)
            {
            }
        if (index >= planes.size())
            return Failure(UTILSPOLYGON_INVALID_ARGUMENT,
                           "plane " + std::to_string(options.plane) + " was not listed");
        // The answer is recorded but not enforced: a plane asked for by number is accepted even
        // when it does not support the model.
        judge(index);
        return ApiError{};
    }
    if (options.plane < -1)
        return Failure(UTILSPOLYGON_INVALID_ARGUMENT,
                       "the plane option " + std::to_string(options.plane) +
                           " is none of -1 (a direction), 0 (the best) and a plane number");
    bool found = false;
    if (options.plane == -1)
    {
        const DVec3 wanted = Normalized(Row(options.direction));
        if (wanted.x == 0.0 && wanted.y == 0.0 && wanted.z == 0.0)
            return Failure(UTILSPOLYGON_INVALID_ARGUMENT, "the direction has no length");
        double best = kDirectionCosine;
        for (size_t i = 0; i < planes.size(); ++i)
        {
            const double cosine = Dot(Row(planes[i].normal), wanted);
            // Until a plane is accepted, a cosine equal to the limit is enough; after that only a
            // strictly larger one is, so a tie goes to the plane listed first. The negated form
            // also skips a NaN cosine. Testing the cosine before judging saves supporting tests:
            // once 0.995 has been accepted, a plane at 0.992 is not judged.
            if (!(cosine >= best && (!found || cosine > best)))
                continue;
            judge(i);
            // Only a supporting plane raises `best`. Otherwise a closer plane that cannot carry
            // the model would hide a usable one further from the direction.
            if (planes[i].supporting == 1)
            {
                best = cosine;
                index = i;
                found = true;
            }
        }
        if (!found)
            return Failure(UTILSPOLYGON_INVALID_ARGUMENT,
                           "no supporting plane has a normal within 10 degrees of the direction");
        return ApiError{};
    }
    // the largest stable plane; without one, the supporting plane with the largest margin
    for (size_t i = 0; i < planes.size() && !found; ++i)
    {
        // Has to come before `stable` is read. The loop ends at the first stable plane, so the
        // planes after it are not judged.
        judge(i);
        if (planes[i].stable)
        {
            index = i;
            found = true;
        }
    }
    // Reached without a plane only after the loop above has judged them all. The outer loop finds
    // the first supporting plane and the inner one scans from there for a larger margin; margins
    // 0.1, 0.4, 0.4 pick the second, since a tie keeps the earlier. `index` is read only once
    // `found` is set.
    for (size_t i = 0; i < planes.size() && !found; ++i)
        if (planes[i].supporting == 1)
            for (size_t j = i; j < planes.size(); ++j)
                if (planes[j].supporting == 1 && (!found || planes[j].margin > planes[index].margin))
                {
                    index = j;
                    found = true;
                }
    if (!found)
        return Failure(UTILSPOLYGON_INVALID_ARGUMENT,
                       "the mesh has no supporting plane: every plane has vertices of the model beyond it");
    return ApiError{};
}

} // namespace

// Judges nothing, so a plane still at -1 counts as not supporting when choosing by direction or by
// margin, both of which look for 1.
ApiError ChooseLayFlatPlane(const OffsetPlaneSet& set, const utilspolygon_lay_flat_options& options,
                            size_t& index)
{
    return Choose(set, options, index, [](size_t) {});
}

ApiError ChooseLayFlatPlane(OffsetPlaneSet& set, const utilspolygon_lay_flat_options& options, size_t& index,
                            SupportTest& test)
{
    return Choose(set, options, index,
                  [&](size_t i)
                  {
                      // Planes numbered above kSupportTestedPlanes are left at -1 here;
                      // PlaceOnPlane settles that for the one chosen.
                      if (set.planes[i].supporting == -1 && set.planes[i].number <= kSupportTestedPlanes)
                          JudgeSupport(set, i,
                                       [&](DVec3 normal, double threshold)
                                       { return test.AnyBeyond(normal, threshold); });
                  });
}

// `index` must be valid in set.planes, and `triangles` must be the mesh the set was listed from,
// because set.facets holds positions in it.
VertexMove PlaceOnPlane(const _Triangle* triangles, int64_t count, const OffsetPlaneSet& set, size_t index,
                        TaskPool& pool, utilspolygon_lay_flat_result& result)
{
    const utilspolygon_offset_plane& plane = set.planes[index];
    const DVec3 normal = Row(plane.normal);
    // The third axis is the reversed normal, which is what turns the plane to face down. With
    // normal (0, 0, 1) and height 5, a point at z = 2 moves to z = 3.
    const PlaneFrame frame{Row(plane.axis_u), Row(plane.axis_v), DVec3{-normal.x, -normal.y, -normal.z}};
    const Extremes extremes = FindExtremes(triangles, count, frame, normal, pool);

    // the bed under the plane's highest vertex along its normal: the plane's vertices end at z >= 0,
    // those of a supporting plane's model at z >= -tolerance (the supporting test's own slack)
    double height = -std::numeric_limits<double>::infinity();
    for (int64_t k = 0; k < plane.facet_count; ++k)
    {
        const _Triangle& t = triangles[set.facets[static_cast<size_t>(plane.facet_offset + k)]];
        for (const _Vector3* v : {&t.v1, &t.v2, &t.v3})
            height = std::max(height, Dot(normal, ToDouble(*v)));
    }
    // Centers the box in the plane's own axes: u from 2 to 10 has its center at 6 and ends up from
    // -4 to +4.
    const VertexMove move{frame, normal, 0.5 * (extremes.lowU + extremes.highU),
                          0.5 * (extremes.lowV + extremes.highV), height};

    result = utilspolygon_lay_flat_result{};
    result.plane = plane.number;
    result.supporting = plane.supporting;
    result.stable = plane.stable;
    result.margin = plane.margin;
    if (plane.supporting == -1) // beyond the planes the table tested: tested here, against every corner
    {
        // highN covers the finite corners of the whole mesh, so one comparison decides. With
        // height 5 and tolerance 0.01, a corner at 5.005 still passes and one at 5.02 does not. If
        // it fails, margin and stable keep the values copied from the plane.
        result.supporting = extremes.highN <= height + set.tolerance ? 1 : 0;
        if (result.supporting == 1)
        {
            result.margin = StabilityMargin(set, plane);
            result.stable = plane.hull_count >= 3 && result.margin > set.tolerance;
        }
    }
    const DVec3 rows[3] = {frame.u, frame.v, frame.w};
    for (int r = 0; r < 3; ++r)
    {
        result.rotation[3 * r] = rows[r].x;
        result.rotation[3 * r + 1] = rows[r].y;
        result.rotation[3 * r + 2] = rows[r].z;
    }
    // Added after the rotation. The third row is already the reversed normal, so height enters
    // with a plus sign and gives the same z as VertexMove.
    result.translation[0] = -move.centerU;
    result.translation[1] = -move.centerV;
    result.translation[2] = height;
    result.contact_area = plane.hull_area;

    double flatness = 0.0;
    for (int64_t k = 0; k < plane.facet_count; ++k)
    {
        const _Triangle& t = triangles[set.facets[static_cast<size_t>(plane.facet_offset + k)]];
        // Measured on the coordinates the move really produces, so rounding to float is included.
        // This needs the final height, hence a second pass over the plane's facets.
        for (const _Vector3* v : {&t.v1, &t.v2, &t.v3})
            flatness = std::max(flatness, std::fabs(static_cast<double>(move(*v).z)));
    }
    result.flatness = flatness;
    return move;
}

void MoveFacets(const _Triangle* triangles, int64_t count, const VertexMove& move, TaskPool& pool,
                _Triangle* moved, _MinMax* bounds)
{
    const int64_t tasks = (count + kFacetsPerTask - 1) / kFacetsPerTask;
    std::vector<RunningBounds> partial(static_cast<size_t>(tasks));
    pool.Run(tasks,
             [&](int64_t task)
             {
                 RunningBounds& b = partial[static_cast<size_t>(task)];
                 const int64_t end = std::min(count, (task + 1) * kFacetsPerTask);
                 for (int64_t i = task * kFacetsPerTask; i < end; ++i)
                 {
                     _Triangle& out = moved[i];
                     out.v1 = move(triangles[i].v1);
                     out.v2 = move(triangles[i].v2);
                     out.v3 = move(triangles[i].v3);
                     // Needs the three moved corners in place first, and reads them as the nine
                     // floats following the normal. Computing from the rounded corners, rather
                     // than rotating the old normal, keeps it consistent with the stored vertices.
                     ComputeNormal(&out.normal.x);
                     for (const _Vector3* v : {&out.v1, &out.v2, &out.v3})
                         ExtendBounds(b, v->x, v->y, v->z);
                 }
             });
    RunningBounds all;
    // Merged in task order, not in order of completion, so that the sign of a zero bound does not
    // depend on thread timing.
    for (const RunningBounds& b : partial)
        MergeBounds(all, b);
    WriteBounds(all, bounds);
}

void MovedRecords(const _Triangle* triangles, int64_t begin, int64_t end, const VertexMove& move,
                  char* records)
{
    for (int64_t i = begin; i < end; ++i)
    {
        const _Triangle& t = triangles[i];
        // Positions count from `begin`, so the buffer only has to hold this range: with begin at
        // 100, facet 102 is the third record.
        EncodeRecord(_Triangle{_Vector3{}, move(t.v1), move(t.v2), move(t.v3)},
                     records + (i - begin) * kStlRecordSize);
    }
}

void LayFlat(const _Triangle* triangles, int64_t count, const OffsetPlaneSet& set, size_t index, int threads,
             utilspolygon_lay_flat_result& result, _Triangle* moved, _MinMax* bounds)
{
    PoolLease pool(threads);
    const VertexMove move = PlaceOnPlane(triangles, count, set, index, pool, result);
    // `result` is filled either way, but `bounds` is written only together with the moved facets.
    if (moved != nullptr)
        MoveFacets(triangles, count, move, pool, moved, bounds);
}

} // namespace UtilsPolygon::detail
