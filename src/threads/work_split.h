// The one decision of every parallel entry: the serial code, or threads and tasks of how much work.
#pragma once

#include "threads/task_pool.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace UtilsPolygon::detail
{

// How a parallel entry is asked to run. The high-level interfaces set `threads` only; the tests
// force the task size and the ASCII STL scan's cases as well.
struct ParallelOptions
{
    // 0 (or negative) = every hardware thread; 1 = the serial code on the caller's thread, unless
    // the split is forced
    int threads = 0;
    // Units of work per task (bytes of text, records, facets); 0 picks a size from the work and the
    // thread count. When set, the split runs even on one thread and on little work: the tests force
    // tiny tasks so that task boundaries fall between every pair of units and inside every state.
    int64_t chunk = 0;
    // ASCII STL only, for the tests: tasks start exactly at multiples of chunk instead of at the
    // next "o" "u" pair, so that they start in every state of the scan.
    bool exactBoundaries = false;
    // ASCII STL only, for the tests: open no record beyond this many, in place of the serial scan's
    // INT32_MAX (0 keeps that), so that the limit can be reached inside a task. It forces the split.
    int64_t stlRecordLimit = 0;

    bool ForcesSplit() const { return chunk > 0 || stlRecordLimit > 0; }
};

// How one kind of work splits when the caller does not force it.
struct SplitRule
{
    int64_t serialBelow;   // less work runs serially: starting threads would cost more than it saves
    int64_t smallestChunk; // the least work of a task
    int64_t largestChunk;  // the most
    int tasksPerThread;    // tasks per thread, so that threads that finish early take over the rest
};

// Text, in bytes: serial below 1 MiB, about eight tasks per thread of 64 KiB to 4 MiB.
constexpr SplitRule kTextSplit{int64_t{1} << 20, int64_t{64} << 10, int64_t{4} << 20, 8};
// Records or facets: serial up to 16,384 (one task's worth), about four tasks per thread of at
// least 16,384.
constexpr SplitRule kRecordSplit{16385, 16384, std::numeric_limits<int64_t>::max(), 4};

struct WorkSplit
{
    int threads = 1;   // at least 1; 1 for the serial code
    int64_t chunk = 0; // units of work per task; 0 for the serial code

    bool Serial() const { return chunk == 0; }
};

// The split of `units` of work: the thread count resolved (ResolveThreadCount), then the serial
// code for one thread or too little work, else tasks of the rule's size; a forced split takes the
// options' chunk (or the rule's size) on any thread count and any amount of work.
inline WorkSplit SplitWork(const ParallelOptions& options, int64_t units, const SplitRule& rule)
{
    const int threads = ResolveThreadCount(options.threads);
    if (!options.ForcesSplit() && (threads == 1 || units < rule.serialBelow))
        return WorkSplit{};
    if (options.chunk > 0)
        return WorkSplit{threads, options.chunk};
    const int64_t share = units / (int64_t{rule.tasksPerThread} * threads) + 1;
    return WorkSplit{threads, std::clamp(share, rule.smallestChunk, rule.largestChunk)};
}

} // namespace UtilsPolygon::detail
