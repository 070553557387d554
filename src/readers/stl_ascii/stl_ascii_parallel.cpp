// ASCII STL fill on threads: a state skeleton, speculated per task and fixed in order, then the
// records filled by owners of whole runs of records; bit for bit the serial fill's output.
#include "readers/stl_ascii/stl_ascii_parallel.h"

#include "geometry/facet_passes_parallel.h"
#include "geometry/geometry.h"
#include "readers/stl_ascii/stl_ascii_scan.h"
#include "readers/stl_ascii/stl_ascii_windows.h"
#include "readers/text/byte_search.h"
#include "threads/task_pool.h"
#include "threads/work_split.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <new>
#include <vector>

// The scan's state runs across lines and solids: an "o" "u" anywhere opens a record, a vertex may
// stay open over any text, a loop that closes badly rejects the whole buffer. But the state
// machine decides nothing by the values of numbers, only by bytes, so a skeleton that follows the
// same rules without converting anything finds where every record opens and in which state.
//
// 1. Each task (a run of bytes, normally starting at an "o" "u" pair) runs the skeleton from a
//    guess: that the pair opens a record and no number of a vertex is pending. It notes the first
//    records it opens (checkpoints) and the state it ends in.
// 2. In file order, the true state at each task start is known from the task before. Where the
//    guess holds, the task's end state is the true one (record numbers shifted). Where it does not,
//    the skeleton runs again from the true state until it opens a record that a checkpoint shows
//    in the same state, from where both runs are the same run; at worst to the task's end. So the
//    outcome is the serial scan's whatever the bytes, and typical files cost one check per task.
// 3. Each record's bytes, from the trigger that opens it to the next one, are written by one
//    owner: the task where the record opens. Owners replay the reader's own scan (ScanStlText)
//    from the exact state before their first trigger up to the next owner's first trigger (or the
//    rejecting byte), so every store, normal and bound is the serial one.
// 4. The bounds of the owners merge in file order; the records are centered in ranges.
//
// Every pass reads its bytes from a text source, a window at a time into a buffer of its thread's
// (the whole text at once where it is in memory), so a file is read without a copy of it.
namespace UtilsPolygon::detail
{
namespace
{

using stl_ascii::OffsetOf;

using FacetTrigger = Pair<kStlFacetByte, kStlFacetNextByte>;

struct SkeletonEnd
{
    const char* resume;
    bool rejected;
};

// The rules of ScanStlText over [p, stop), numbers not read: a number only counts. Calls
// onFacet(position, state) after each record it opens; a false return stops the run there (resume
// is then the trigger's position). Requires stop <= end - 1.
template <class OnFacet>
SkeletonEnd ScanStlSkeleton(const char* p, const char* stop, StlScanState& s, OnFacet&& onFacet)
{
    while (p < stop)
    {
        if (!s.inLoop)
            p = FindFirst<FacetTrigger>(p, stop);
        else if (!s.inVertex)
            p = FindAny<kStlLoopEndByte, kStlVertexByte, kStlFacetByte>(p, stop);
        else if (!s.afterSpace)
            p = FindAny<kStlLoopEndByte, kStlNumberArm>(p, stop);
        if (p == stop)
            break;
        const char b = *p;
        if (s.inLoop && b == kStlLoopEndByte) // "endloop"
        {
            s.inLoop = s.inVertex = s.afterSpace = false;
            if (s.vertexNumber != 3)
                return SkeletonEnd{p, true};
            s.vertexNumber = 0;
        }
        else if (s.inVertex)
        {
            if (b == kStlNumberArm)
                s.afterSpace = true;
            else
            {
                // a number begins here; its own bytes are scanned like any others
                ++s.coordNumber;
                s.afterSpace = false;
                if (s.coordNumber == 3)
                {
                    s.inVertex = false;
                    s.coordNumber = 0;
                }
            }
        }
        else if (b == kStlVertexByte) // "vertex ", inside a loop
        {
            s.inVertex = true;
            ++s.vertexNumber;
        }
        else if (b == kStlFacetByte && p[1] == kStlFacetNextByte && s.facetIndex >= s.lastFacetIndex)
        {
            ++s.refusedOpenings;
            ++p;
        }
        else if (b == kStlFacetByte && p[1] == kStlFacetNextByte) // "outer loop"
        {
            ++s.facetIndex;
            s.inLoop = true;
            s.vertexNumber = 0;
            if (!onFacet(p, s))
                return SkeletonEnd{p, false};
            ++p; // the "u" triggers nothing
        }
        ++p;
    }
    return SkeletonEnd{p, false};
}

// Where a run of the skeleton over a text source ended, as an offset; `readable` false where a
// window could not be read.
struct SourceSkeletonEnd
{
    int64_t resume = 0;
    bool rejected = false;
    bool readable = true;
};

// ScanStlSkeleton over [begin, stop) of the text of `source`, a window at a time; onFacet gets the
// trigger's offset.
template <class OnFacet>
SourceSkeletonEnd ScanStlSkeleton(TextSource& source, WindowBuffer& buffer, int64_t begin, int64_t stop,
                                  StlScanState& s, OnFacet&& onFacet)
{
    SourceSkeletonEnd end{begin, false, true};
    end.readable = stl_ascii::ForEachLookaheadRange(
        source, buffer, begin, stop, 1,
        [&](const TextWindow& window, int64_t from, int64_t to)
        {
            bool stopped = false;
            const SkeletonEnd part = ScanStlSkeleton(window.At(from), window.At(to), s,
                                                     [&](const char* p, const StlScanState& state)
                                                     {
                                                         stopped = !onFacet(OffsetOf(window, p), state);
                                                         return !stopped;
                                                     });
            end.resume = OffsetOf(window, part.resume);
            end.rejected = part.rejected;
            return part.rejected || stopped ? stop : end.resume;
        });
    return end;
}

// A record opened by a run of the skeleton: where, and the coordNumber it carried (the rest of the
// state after an opening trigger is always the same: in a loop, no vertex, no vertex counted).
struct Opening
{
    int64_t position = 0;
    int64_t facetIndex = 0; // the record opened
    int32_t coordNumber = 0;
};

constexpr int kCheckpoints = 16;

// The guessed run of one task.
struct TaskRun
{
    int64_t begin = 0, end = 0;
    StlScanState state; // at the end (or at the rejecting byte), record numbers relative to the guess
    SourceSkeletonEnd finish;
    Opening checkpoints[kCheckpoints];
    int checkpointCount = 0;
};

// The guess a task starts from: outside any loop, no number pending, record numbers from -1.
StlScanState GuessedStart()
{
    StlScanState s;
    s.lastFacetIndex = std::numeric_limits<int64_t>::max();
    return s;
}

void RunGuess(TextSource& source, WindowBuffer& buffer, TaskRun& run)
{
    run.state = GuessedStart();
    run.finish = ScanStlSkeleton(
        source, buffer, run.begin, run.end, run.state,
        [&](int64_t position, const StlScanState& s)
        {
            if (run.checkpointCount < kCheckpoints)
                run.checkpoints[run.checkpointCount++] = Opening{position, s.facetIndex, s.coordNumber};
            return true;
        });
}

// A run of records one owner fills: from the trigger at `start` (in the state just before it) up
// to the next owner's start.
struct Owner
{
    int64_t start = 0;
    int64_t facetIndexBefore = -1;
    int32_t coordNumber = 0;
    RunningBounds running;
};

// The first "o" "u" pair starting in [from, last) of the text, or last; -1 where the text cannot
// be read.
int64_t FirstFacetTrigger(TextSource& source, WindowBuffer& buffer, int64_t from, int64_t last)
{
    int64_t found = last;
    const bool readable =
        stl_ascii::ForEachLookaheadRange(source, buffer, from, last, 1,
                                         [&](const TextWindow& window, int64_t at, int64_t to)
                                         {
                                             const char* const p =
                                                 FindFirst<FacetTrigger>(window.At(at), window.At(to));
                                             if (p == window.At(to))
                                                 return to;
                                             found = OffsetOf(window, p);
                                             return last;
                                         });
    return readable ? found : -1;
}

// Task starts: 0, then the first "o" "u" pair at or after each multiple of chunkSize (or the
// multiple itself for exactBoundaries), all below last; empty where the text cannot be read.
std::vector<int64_t> TaskStarts(TextSource& source, WindowBuffer& buffer, int64_t last, int64_t chunkSize,
                                bool exactBoundaries)
{
    std::vector<int64_t> starts{0};
    for (int64_t raw = chunkSize; raw < last; raw += chunkSize)
    {
        int64_t start = raw;
        if (!exactBoundaries)
        {
            if (raw <= starts.back())
                continue;
            start = FirstFacetTrigger(source, buffer, raw, last);
            if (start < 0)
                return {};
        }
        if (start >= last)
            break;
        if (start > starts.back())
            starts.push_back(start);
    }
    starts.push_back(last);
    return starts;
}

// Steps 1 and 2: the owners of the records, where the scan rejects the buffer (if it does) and
// the scan's state at the end. Allocates the working memory (a few words per task and per owner),
// and nothing else; writes nothing.
struct StlPlan
{
    std::vector<Owner> owners;
    int64_t rejectedAt = -1;
    int64_t rejectedVertices = 0;
    StlScanState truth;
    bool readable = true; // false where a window could not be read
};

// Step 2 for one task: from the serial scan's state at the task's start (plan.truth), the owner of
// the first record the task opens and the state at its end, which plan.truth becomes. The guessed
// run is taken over from where the true one reaches one of its checkpoints in the same state.
// Returns false where the scan rejects the buffer inside the task (plan.rejectedAt then says where).
bool FollowTrueState(TextSource& source, WindowBuffer& buffer, const TaskRun& run, StlPlan& plan)
{
    StlScanState& truth = plan.truth;
    std::vector<Owner>& owners = plan.owners;
    // the first record this task opens, from the true state
    bool ownerFound = false;
    auto noteOwner = [&](int64_t position, int64_t facetIndex, int32_t coordNumber)
    {
        if (!ownerFound)
            owners.push_back(Owner{position, facetIndex - 1, coordNumber, RunningBounds{}});
        ownerFound = true;
    };
    // where the guessed run becomes the true one: at the start (the state is the guess
    // itself), or at a checkpoint the true run reaches in the same state
    int converged = -1;
    int64_t shift = 0; // true record number minus guessed record number from there on
    const bool startsAsGuessed = !truth.inLoop && !truth.inVertex && truth.coordNumber == 0;
    StlScanState exact = truth;
    SourceSkeletonEnd finish{run.begin, false, true};
    if (startsAsGuessed)
    {
        converged = 0;
        shift = truth.facetIndex + 1;
        if (run.checkpointCount > 0)
            noteOwner(run.checkpoints[0].position, run.checkpoints[0].facetIndex + shift,
                      run.checkpoints[0].coordNumber);
    }
    else
    {
        int next = 0;
        finish = ScanStlSkeleton(
            source, buffer, run.begin, run.end, exact,
            [&](int64_t position, const StlScanState& s)
            {
                noteOwner(position, s.facetIndex, s.coordNumber);
                while (next < run.checkpointCount && run.checkpoints[next].position < position)
                    ++next;
                if (next < run.checkpointCount && run.checkpoints[next].position == position &&
                    run.checkpoints[next].coordNumber == s.coordNumber)
                {
                    converged = next;
                    shift = s.facetIndex - run.checkpoints[next].facetIndex;
                    return false;
                }
                return true;
            });
    }
    if (converged >= 0)
    {
        // the guessed run from there on, unless its records pass the limit, which it did not know
        const int64_t lastIndex = run.state.facetIndex + shift;
        if (lastIndex <= truth.lastFacetIndex)
        {
            finish = run.finish;
            // a run that refused a record before it converged would have opened none after
            // that, so the refusals so far are the true state's
            const StlScanState before = truth;
            exact = run.state;
            exact.facetIndex = lastIndex;
            exact.lastFacetIndex = before.lastFacetIndex;
            exact.refusedOpenings = before.refusedOpenings;
        }
        else
        {
            exact = truth;
            ownerFound = false;
            owners.erase(std::remove_if(owners.begin(), owners.end(),
                                        [&](const Owner& o) { return o.start >= run.begin; }),
                         owners.end());
            finish = ScanStlSkeleton(source, buffer, run.begin, run.end, exact,
                                     [&](int64_t position, const StlScanState& s)
                                     {
                                         noteOwner(position, s.facetIndex, s.coordNumber);
                                         return true;
                                     });
        }
    }
    if (!finish.readable)
    {
        plan.readable = false;
        return false;
    }
    if (finish.rejected)
    {
        plan.rejectedAt = finish.resume;
        plan.rejectedVertices = exact.vertexNumber;
        return false;
    }
    truth = exact;
    return true;
}

StlPlan PlanStlTasks(TaskPool& pool, TextSource& source, std::vector<WindowBuffer>& buffers, int64_t capacity,
                     int64_t chunkSize, const ParallelOptions& options)
{
    const int64_t last = source.Size() - 1;
    StlPlan plan;
    // 1. every task's guessed run
    const std::vector<int64_t> starts =
        TaskStarts(source, buffers[0], last, chunkSize, options.exactBoundaries);
    if (starts.empty())
    {
        plan.readable = false;
        return plan;
    }
    std::vector<TaskRun> runs(starts.size() - 1);
    for (size_t t = 0; t < runs.size(); ++t)
    {
        runs[t].begin = starts[t];
        runs[t].end = starts[t + 1];
    }
    // the first task's run is exact already: the scan starts there in the guessed state, and its
    // record numbers start at -1 as well; only the limit on them differs, which step 2 checks
    buffers.resize(static_cast<size_t>(pool.WorkerSlots(static_cast<int64_t>(runs.size()))));
    pool.Run(static_cast<int64_t>(runs.size()), [&](int64_t t, int worker)
             { RunGuess(source, buffers[static_cast<size_t>(worker)], runs[static_cast<size_t>(t)]); });
    for (const TaskRun& run : runs)
        if (!run.finish.readable)
        {
            plan.readable = false;
            return plan;
        }

    // 2. the true state at every task start, in file order, and the owners of the records
    StlScanState& truth = plan.truth; // the serial scan's state at the current task's start
    if (options.stlRecordLimit > 0)
        truth.lastFacetIndex = options.stlRecordLimit - 1;
    truth.lastFacetIndex = std::min(truth.lastFacetIndex, capacity - 1);
    for (const TaskRun& run : runs)
        if (!FollowTrueState(source, buffers[0], run, plan))
            break;

    return plan;
}

} // namespace

int64_t FillStlAsciiParallel(const char* buffer, int64_t length, _Triangle* triangles, _MinMax* bounds,
                             Placement placement, StlAsciiRejection* rejection,
                             const ParallelOptions& options, int64_t capacity, bool* overran)
{
    MemoryTextSource source(buffer, length);
    return FillStlAsciiParallel(source, triangles, bounds, placement, rejection, options, capacity, overran);
}

int64_t FillStlAsciiParallel(TextSource& source, _Triangle* triangles, _MinMax* bounds, Placement placement,
                             StlAsciiRejection* rejection, const ParallelOptions& options, int64_t capacity,
                             bool* overran)
{
    using Cause = StlAsciiRejection::Cause;
    const int64_t length = source.Size();
    // The serial scan allocates nothing on a text in memory, so neither may this one fail there:
    // where its working memory (the pool, a few words per task) cannot be had, the serial scan runs
    // instead. Nothing is written before all of it is in place, and nothing after allocates (but
    // the window buffers of a text read from a file).
    const WorkSplit split = SplitWork(options, length, kTextSplit);
    if (split.Serial())
        return FillStlAscii(source, triangles, bounds, placement, rejection, capacity, overran);
    std::optional<PoolLease> pool;
    std::vector<WindowBuffer> buffers;
    StlPlan plan;
    try
    {
        buffers.resize(1);
        bool readable = true;
        if (length < 1 || !HasFacetKeyword(source, buffers[0], readable))
        {
            if (!readable)
                return -1;
            return FillStlAscii(source, triangles, bounds, placement, rejection, capacity, overran);
        }
        pool.emplace(split.threads);
        plan = PlanStlTasks(*pool, source, buffers, capacity, split.chunk, options);
    }
    catch (const std::bad_alloc&)
    {
        if (source.Memory() == nullptr)
            throw;
        return FillStlAscii(source, triangles, bounds, placement, rejection, capacity, overran);
    }
    if (!plan.readable)
        return -1;
    float* const facets = reinterpret_cast<float*>(triangles);
    // the last byte is never examined on its own, only as the second byte of a pair or in a number
    const int64_t last = length - 1;
    std::vector<Owner>& owners = plan.owners;
    const StlScanState& truth = plan.truth;
    const int64_t rejectedAt = plan.rejectedAt;
    const int64_t rejectedVertices = plan.rejectedVertices;

    // 3. the owners fill their records, each from the exact state before its first trigger and
    // each within its own records: bytes that change after the plan may make an owner meet more or
    // fewer triggers than the plan saw, which must move no store into another owner's records or
    // past the array, and is told by the owner's end state
    const int64_t stopAt = rejectedAt >= 0 ? rejectedAt + 1 : last;
    // a pair refused at the end is a record past the array only where the array set the limit
    const bool capacityLimits = capacity < std::numeric_limits<int32_t>::max() &&
                                (options.stlRecordLimit <= 0 || options.stlRecordLimit > capacity);
    std::atomic<bool> disagreed{false}, unreadable{false};
    // the owners are fewer than the tasks: the plan's buffers serve every worker of theirs
    pool->Run(static_cast<int64_t>(owners.size()),
              [&](int64_t i, int worker)
              {
                  Owner& owner = owners[static_cast<size_t>(i)];
                  const bool lastOwner = static_cast<size_t>(i) + 1 == owners.size();
                  const int64_t stop =
                      lastOwner ? stopAt : std::min(owners[static_cast<size_t>(i) + 1].start, stopAt);
                  if (owner.start >= stop)
                      return;
                  StlScanState state;
                  state.lastFacetIndex =
                      lastOwner ? truth.lastFacetIndex : owners[static_cast<size_t>(i) + 1].facetIndexBefore;
                  state.facetIndex = owner.facetIndexBefore;
                  state.coordNumber = owner.coordNumber;
                  const StlSourceScan scan = ScanStlSource(source, buffers[static_cast<size_t>(worker)],
                                                           owner.start, stop, facets, state);
                  owner.running = state.running;
                  if (!scan.readable)
                      unreadable.store(true, std::memory_order_relaxed);
                  else if (rejectedAt < 0 &&
                           (scan.rejected || (state.refusedOpenings > 0 && (!lastOwner || capacityLimits)) ||
                            state.facetIndex != (lastOwner ? truth.facetIndex : state.lastFacetIndex)))
                      disagreed.store(true, std::memory_order_relaxed);
              });
    if (unreadable.load(std::memory_order_relaxed))
        return -1;

    if (rejectedAt >= 0)
    {
        if (rejection != nullptr)
            *rejection = StlAsciiRejection{Cause::LoopVertices, rejectedAt, rejectedVertices};
        return -1;
    }
    if (overran != nullptr &&
        (disagreed.load(std::memory_order_relaxed) || (truth.refusedOpenings > 0 && capacityLimits)))
        *overran = true;

    // 4. bounds in file order, then the records moved
    RunningBounds running;
    for (const Owner& owner : owners)
        MergeBounds(running, owner.running);
    const int64_t recordCount = truth.facetIndex + 1;
    CenterModelParallel(*pool, facets, recordCount, running, placement, bounds);
    return recordCount;
}

} // namespace UtilsPolygon::detail
