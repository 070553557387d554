// The final passes of the parallel fills over ranges of records: each record's result depends on
// itself and the bounds only.
#pragma once

#include "geometry/facet_passes.h"
#include "geometry/geometry.h"
#include "threads/task_pool.h"

#include <cstdint>

namespace UtilsPolygon::detail
{

constexpr int64_t kRecordsPerTask = int64_t{1} << 14;

// Calls fn(first, count) for ranges of kRecordsPerTask records covering [0, recordCount).
template <class Fn> void ForRecordRanges(TaskPool& pool, int64_t recordCount, Fn&& fn)
{
    pool.Run((recordCount + kRecordsPerTask - 1) / kRecordsPerTask,
             [&](int64_t task)
             {
                 const int64_t first = task * kRecordsPerTask;
                 fn(first, recordCount - first < kRecordsPerTask ? recordCount - first : kRecordsPerTask);
             });
}

// WriteFacetsInPlace over records [0, count), then `out` from the bounds.
inline void WriteFacetsInPlaceParallel(TaskPool& pool, float* facets, int64_t count,
                                       const RunningBounds& bounds, Placement placement, _MinMax* out)
{
    ForRecordRanges(pool, count,
                    [&](int64_t first, int64_t n)
                    { WriteFacetsInPlace(facets + 12 * first, n, bounds, placement); });
    WriteBounds(bounds, out);
}

// CenterModel over records [0, count) (no move for Placement::AsRead), then `out` from the bounds.
inline void CenterModelParallel(TaskPool& pool, float* facets, int64_t count, const RunningBounds& bounds,
                                Placement placement, _MinMax* out)
{
    if (placement == Placement::Centered)
        ForRecordRanges(pool, count,
                        [&](int64_t first, int64_t n)
                        {
                            _MinMax unused;
                            CenterModel(facets + 12 * first, n, bounds, &unused);
                        });
    WriteBounds(bounds, out);
}

} // namespace UtilsPolygon::detail
