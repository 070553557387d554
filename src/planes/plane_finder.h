// The plane finder's steps shared by its serial and parallel forms, and the parallel entry point.
#pragma once

#include "threads/work_split.h"
#include "utilspolygon/LibraryOpenGL.h"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace UtilsPolygon::detail
{

// After grouping, keys[i] of a facet that is not its group's first facet holds that representative's
// index under kGroupMark (grouping.h), and after numbering a numbered representative holds its plane
// number under kPlaneMark. A real key stays below 2^62, so the three kinds never meet.
constexpr uint64_t kPlaneMark = uint64_t{1} << 62;

// The progress values written to *stage, in this order; 3 is never written.
constexpr int32_t kStageAllocated = 1; // the per-facet temporaries exist
constexpr int32_t kStageMeasured = 2;  // every facet has its key and area
constexpr int32_t kStageGrouped = 4;   // every group has its representative and total
constexpr int32_t kStageRanked = 5;    // the groups to number are in order
constexpr int32_t kStageNumbered = 6;  // the plane numbers are handed out
constexpr int32_t kStageWritten = 7;   // planeIndex is written

// Where the finder records its progress: *value takes each stage in order and then, when set,
// reached(context, stage) runs on the calling thread, between two steps. It may throw to stop the
// search: the finder then frees its working arrays and returns -1.
struct StageSink
{
    int32_t* value;
    void (*reached)(void* context, int32_t stage) = nullptr;
    void* context = nullptr;

    void Reach(int32_t stage) const
    {
        *value = stage;
        if (reached != nullptr)
            reached(context, stage);
    }
};

// The representatives with a nonzero total that numbering may reach: all of them for a negative
// maxPlanes, else at most maxPlanes.
inline size_t PlaneLimit(size_t candidateCount, int32_t maxPlanes)
{
    return maxPlanes < 0 || candidateCount < static_cast<size_t>(maxPlanes) ? candidateCount
                                                                            : static_cast<size_t>(maxPlanes);
}

// Candidates pack (total bits, representative index): totals are >= 0 and never NaN, so the bit
// patterns order like the floats, and the descending order of the packed values is total descending,
// then representative index descending: the order in which groups receive their numbers.
inline uint64_t PackCandidate(float total, size_t index)
{
    return (uint64_t{std::bit_cast<uint32_t>(total)} << 32) | index;
}

// Stable LSD radix sort of PackCandidate values, descending, on bits 32-63 (the total); bytes that
// every value shares are skipped. Returns the array that holds the result: `data` or `scratch`.
uint64_t* RadixSortByTotalDescending(uint64_t* data, uint64_t* scratch, size_t count);

// planeIndex[i] for facets begin .. end - 1 whose group is numbered.
void WritePlaneIndex(const uint64_t* keys, size_t begin, size_t end, int32_t* planeIndex);

struct PlaneTable; // plane_finder_table.h

// LibraryOpenGL::FindPlanes with the arguments it reads: the group count, or -1 for a negative
// triangleCount or when the working arrays cannot be had; a null stage asks for no progress. With
// a table it also fills the table as plane_finder_table.h says.
int32_t FindPlanes(const _Triangle* triangles, int32_t triangleCount, int32_t* planeIndex, int32_t maxPlanes,
                   int32_t* stage);
int32_t FindPlanes(const _Triangle* triangles, int32_t triangleCount, int32_t* planeIndex, int32_t maxPlanes,
                   const StageSink& stage, PlaneTable* table = nullptr);

// FindPlanes split as SplitWork says for the facets (kRecordSplit; options.chunk is the share of
// the facets one task takes), with the same result, plane numbers, progress values (written by the
// calling thread, in the same order) and -1 cases for every input. The threads come from a pool
// leased for the call (PoolLease), which later calls reuse. A table comes out the same, bit for bit, on every
// thread count and split.
int32_t FindPlanesParallel(const _Triangle* triangles, int32_t triangleCount, int32_t* planeIndex,
                           int32_t maxPlanes, int32_t* stage, const ParallelOptions& options);
int32_t FindPlanesParallel(const _Triangle* triangles, int32_t triangleCount, int32_t* planeIndex,
                           int32_t maxPlanes, const StageSink& stage, const ParallelOptions& options,
                           PlaneTable* table = nullptr);

} // namespace UtilsPolygon::detail
