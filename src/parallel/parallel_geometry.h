// The geometry steps of the parallel fills: bounds of tasks merged in file order, the final passes
// over record ranges.
#pragma once

#include "geometry/facet_passes.h"
#include "geometry/geometry.h"
#include "parallel/task_pool.h"

#include <cstdint>

namespace UtilsPolygon::detail
{

// Folds the bounds of a later part of the file into those of the part before it, as ExtendBounds
// would have folded its vertices one by one: a later value replaces a bound only when it is
// strictly beyond it, so of +0 and -0 (and of equal values) the one seen first stays.
inline void MergeBounds(RunningBounds& into, const RunningBounds& later)
{
    into.minX = later.minX < into.minX ? later.minX : into.minX;
    into.minY = later.minY < into.minY ? later.minY : into.minY;
    into.minZ = later.minZ < into.minZ ? later.minZ : into.minZ;
    into.maxX = later.maxX > into.maxX ? later.maxX : into.maxX;
    into.maxY = later.maxY > into.maxY ? later.maxY : into.maxY;
    into.maxZ = later.maxZ > into.maxZ ? later.maxZ : into.maxZ;
}

// Records per task of the final passes: each record's result depends on itself and the bounds only.
constexpr int64_t kRecordsPerTask = int64_t{1} << 14;

// NormalizeAndCenterFacets over records [0, count), in tasks.
inline void NormalizeAndCenterParallel(TaskPool& pool, float* facets, int64_t count,
                                       const RunningBounds& bounds)
{
    pool.Run((count + kRecordsPerTask - 1) / kRecordsPerTask,
             [&](int64_t task)
             {
                 const int64_t first = task * kRecordsPerTask;
                 const int64_t n = count - first < kRecordsPerTask ? count - first : kRecordsPerTask;
                 NormalizeAndCenterFacets(facets + 12 * first, n, bounds);
             });
}

// CenterModel over records [0, count), in tasks; `out` is written once.
inline void CenterModelParallel(TaskPool& pool, float* facets, int64_t count, const RunningBounds& bounds,
                                _MinMax* out)
{
    pool.Run((count + kRecordsPerTask - 1) / kRecordsPerTask,
             [&](int64_t task)
             {
                 const int64_t first = task * kRecordsPerTask;
                 const int64_t n = count - first < kRecordsPerTask ? count - first : kRecordsPerTask;
                 _MinMax unused;
                 CenterModel(facets + 12 * first, n, bounds, &unused);
             });
    WriteBounds(bounds, out);
}

} // namespace UtilsPolygon::detail
