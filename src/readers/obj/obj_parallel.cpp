// OBJ fill on threads: tasks of whole lines, each counted, placed by the counts before it and filled; bit for
// bit the serial fill's output.
#include "readers/obj/obj_parallel.h"

#include "bit_count.h"
#include "geometry/facet_passes.h"
#include "geometry/facet_passes_parallel.h"
#include "geometry/geometry.h"
#include "readers/obj/obj.h"
#include "readers/obj/obj_face_writer.h"
#include "readers/obj/obj_scan.h"
#include "readers/obj/obj_token_masks.h"
#include "readers/obj/obj_vertex_table.h"
#include "readers/text/bit_runs.h"
#include "readers/text/line_starts.h"
#include "readers/text/text_scan.h"
#include "threads/task_pool.h"
#include "threads/work_split.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Every per-line flag of the OBJ scan returns to its start value at each line end, so a task that
// starts at a line start starts in the scan's first state. What crosses lines is only the number
// of vertices read so far, the number of records written so far and the running bounds: each task
// counts both over its own lines, learns its place once every task before it has counted, and
// converts its vertex lines into one table and places its corners against the table as it stood at
// each line, reading an earlier task's entries once that task has converted them. Token starts come from
// ObjTokenMasks, computed once per block. Numbers are converted against the whole
// buffer, so a coordinate or corner that reads across a line end or a task boundary reads what it
// reads in the serial scan.
namespace UtilsPolygon::detail
{
namespace
{

// The lowest set bit of x.
uint64_t LowestBit(uint64_t x) { return x & (~x + 1); }

// The vertex lines' coordinates of a task's blocks (blocks(fn) calls fn(blockStart, tokens) for
// each block in order), converted into the table from entry `next` on, up to entry `limit` at the
// most (the task's counted entries: tokens computed again from bytes that changed may hold more).
// Returns the entry after the last one converted.
template <class Blocks, class Table>
int64_t ConvertVertices(Blocks&& blocks, const char* end, Table& table, int64_t next, int64_t limit)
{
    const char* starts[2] = {nullptr, nullptr};
    blocks(
        [&](const char* block, const ObjTokens& t)
        {
            for (uint64_t all = t.coords[0] | t.coords[1] | t.coords[2]; all != 0; all &= all - 1)
            {
                const uint64_t bit = LowestBit(all);
                const char* q = block + std::countr_zero(all);
                if (t.coords[0] & bit)
                    starts[0] = q;
                else if (t.coords[1] & bit)
                    starts[1] = q;
                else
                {
                    if (next >= limit)
                        return false;
                    Vec3& v = table[next++];
                    ScanFloat(starts[0], end, v.x);
                    ScanFloat(starts[1], end, v.y);
                    ScanFloat(q, end, v.z);
                }
            }
            return true;
        });
    return next;
}

// The vertices and records of a task's blocks.
template <class Blocks> void CountBlocks(Blocks&& blocks, int64_t& vertexCount, int64_t& recordCount)
{
    blocks(
        [&](const char*, const ObjTokens& t)
        {
            vertexCount += static_cast<int64_t>(CountBits(t.coords[2]));
            recordCount += static_cast<int64_t>(CountBits(t.corners[2] | t.laterCorners));
            return true;
        });
}

// The corners of a task's face lines against the table as it stood at each line (the task's first
// vertex is `vertexCount`), into `writer`. No more than the task's counted vertices join the table
// (`vertexLimit`), whatever tokens bytes that changed may give. `gate.Ensure(i)` returns once entry
// i of the table is in place (entries of earlier tasks are converted by other threads).
template <class Blocks, class Gate>
void PlaceCorners(Blocks&& blocks, const char* end, const VertexTable& table, Gate& gate, int64_t vertexCount,
                  int64_t vertexLimit, FaceWriter& writer)
{
    ObjBlankRun blankRun;
    blocks(
        [&](const char* block, const ObjTokens& t)
        {
            const uint64_t corners = t.corners[0] | t.corners[1] | t.corners[2] | t.laterCorners;
            for (uint64_t all = corners | t.coords[2]; all != 0; all &= all - 1)
            {
                const uint64_t bit = LowestBit(all);
                if (corners & bit)
                {
                    if (t.corners[0] & bit)
                        writer.StartLine();
                    int64_t reference;
                    ReadCornerReference(block + std::countr_zero(all), end, blankRun, reference);
                    // the serial scan stops once the capacity is written
                    if (!writer.Place(table.Resolve(reference, vertexCount,
                                                    [&](int64_t index) { gate.Ensure(index); })))
                        return false;
                }
                // a line's vertex joins the table at its line end, after the line's corners
                if ((t.coords[2] & bit) && vertexCount < vertexLimit)
                    ++vertexCount;
            }
            return true;
        });
}

struct ObjTask
{
    int64_t begin = 0, end = 0;
    int64_t vertexCount = 0, recordCount = 0; // of the task's own lines
    int64_t firstVertex = 0, firstRecord = 0; // before the task
    RunningBounds bounds;
};

// Which tasks have converted their vertices: a low watermark below which all have.
class VertexWatermark
{
  public:
    explicit VertexWatermark(int64_t taskCount)
        : done(new std::atomic<bool>[static_cast<size_t>(taskCount)]), count(taskCount)
    {
        for (size_t t = 0; t < static_cast<size_t>(taskCount); ++t)
            done[t].store(false, std::memory_order_relaxed);
    }

    void Done(int64_t task)
    {
        done[static_cast<size_t>(task)].store(true, std::memory_order_release);
        {
            std::lock_guard<std::mutex> lock(advance);
            int64_t low = watermark.load(std::memory_order_relaxed);
            while (low < count && done[static_cast<size_t>(low)].load(std::memory_order_acquire))
                ++low;
            watermark.store(low, std::memory_order_release);
        }
        advanced.notify_all();
    }

    // Every task below this one has converted its vertices.
    int64_t Low() const { return watermark.load(std::memory_order_acquire); }

    // A condition variable, not std::atomic::wait: libstdc++ 12 without a futex (MinGW-w64) can
    // miss the notification and sleep for ever. The mark moves under the mutex, so no wake-up is
    // lost here.
    void WaitForLowAbove(int64_t low)
    {
        std::unique_lock<std::mutex> lock(advance);
        advanced.wait(lock, [&] { return watermark.load(std::memory_order_relaxed) > low; });
    }

  private:
    std::unique_ptr<std::atomic<bool>[]> done;
    int64_t count;
    std::mutex advance;
    std::condition_variable advanced;
    std::atomic<int64_t> watermark{0};
};

// Where each task's vertices and records start. Each task posts its own counts as soon as it has
// them; whichever thread posts moves a low watermark over every task whose counts are in, summing
// them into the tasks' places and growing the vertex table to match, so a task learns its place
// once every task before it has counted, without a hand-over from task to task. A failure to grow
// the table is kept and marks every later place, so that no task waits for one that gave up.
class TaskPlaces
{
  public:
    struct Place
    {
        int64_t firstVertex = 0, firstRecord = 0;
        bool failed = false;
    };

    TaskPlaces(int64_t taskCount, VertexTable& vertexTable)
        : count(taskCount), posted(new Posted[static_cast<size_t>(taskCount)]),
          places(new Place[static_cast<size_t>(taskCount) + 1]), table(vertexTable)
    {
        for (size_t t = 0; t < static_cast<size_t>(taskCount); ++t)
            posted[t].done.store(false, std::memory_order_relaxed);
    }

    void Post(int64_t task, int64_t vertexCount, int64_t recordCount)
    {
        Posted& mine = posted[static_cast<size_t>(task)];
        mine.vertexCount = vertexCount;
        mine.recordCount = recordCount;
        mine.done.store(true, std::memory_order_release);
        {
            std::lock_guard<std::mutex> lock(advance);
            int64_t low = watermark.load(std::memory_order_relaxed);
            for (; low < count && posted[static_cast<size_t>(low)].done.load(std::memory_order_acquire);
                 ++low)
            {
                const Posted& p = posted[static_cast<size_t>(low)];
                Place next = places[static_cast<size_t>(low)];
                next.firstVertex += p.vertexCount;
                next.firstRecord += p.recordCount;
                // more vertices than the text can hold: counts taken from bytes that changed
                if (!next.failed && next.firstVertex > table.Capacity())
                {
                    overflowed = true;
                    next.failed = true;
                }
                if (!next.failed)
                {
                    try
                    {
                        table.Grow(next.firstVertex);
                    }
                    catch (...)
                    {
                        failure = std::current_exception();
                        next.failed = true;
                    }
                }
                places[static_cast<size_t>(low) + 1] = next;
            }
            watermark.store(low, std::memory_order_release);
        }
        advanced.notify_all();
    }

    // The place of `task`, once it and every task before it have posted (its own entries then
    // exist in the table). The sleep is on a condition variable, as in VertexWatermark:
    // std::atomic::wait can miss its wake-up on MinGW-w64.
    Place WaitFor(int64_t task)
    {
        int64_t low = watermark.load(std::memory_order_acquire);
        for (int spin = 0; spin < 64 && low <= task; ++spin)
        {
            std::this_thread::yield();
            low = watermark.load(std::memory_order_acquire);
        }
        if (low <= task)
        {
            std::unique_lock<std::mutex> lock(advance);
            advanced.wait(lock, [&] { return watermark.load(std::memory_order_relaxed) > task; });
        }
        Place place = places[static_cast<size_t>(task)];
        // failed when the table could not grow for this task's entries or any before
        place.failed = places[static_cast<size_t>(task) + 1].failed;
        return place;
    }

    // The first vertex of `task`, once `task` and every task before it have posted.
    int64_t FirstVertexOf(int64_t task) const { return places[static_cast<size_t>(task)].firstVertex; }

    // After every task has posted.
    int64_t RecordTotal() const { return places[static_cast<size_t>(count)].firstRecord; }
    std::exception_ptr Failure() const { return failure; }
    bool Overflowed() const { return overflowed; }

  private:
    struct Posted
    {
        int64_t vertexCount = 0, recordCount = 0;
        std::atomic<bool> done{false};
    };

    int64_t count;
    std::unique_ptr<Posted[]> posted;
    std::unique_ptr<Place[]> places;
    VertexTable& table;
    std::mutex advance;
    std::condition_variable advanced;
    std::atomic<int64_t> watermark{0};
    std::exception_ptr failure;
    bool overflowed = false;
};

// The gate of one task's corners: an entry of an earlier task is read once that task has converted
// its vertices (a low watermark over the tasks, as a vertex number); the task's own entries are in
// place before its corners are placed. A task thus waits only for the vertices it refers to, most
// often none: its references go to vertices read long before, or to its own.
class ConvertedVertices
{
  public:
    ConvertedVertices(VertexWatermark& convertedTasks, const TaskPlaces& taskPlaces, int64_t firstOwnVertex)
        : converted(convertedTasks), places(taskPlaces), ownFirst(firstOwnVertex)
    {
    }

    void Ensure(int64_t index)
    {
        if (index < availableBelow || index >= ownFirst)
            return;
        for (;;)
        {
            const int64_t low = converted.Low();
            availableBelow = places.FirstVertexOf(low);
            if (index < availableBelow)
                return;
            converted.WaitForLowAbove(low);
        }
    }

  private:
    VertexWatermark& converted;
    const TaskPlaces& places;
    int64_t ownFirst;
    int64_t availableBelow = 0;
};

// Tasks up to this size keep their blocks' tokens from the vertex step to the face step (56 bytes
// of scratch per 64 bytes of text, per thread); a longer task (a line longer than the task size)
// computes them again.
constexpr int64_t kLongestKeptTask = int64_t{8} << 20;

} // namespace

namespace
{

// The tasks of a buffer: runs of whole lines.
std::vector<ObjTask> ObjTasks(const char* buffer, int64_t length, int64_t chunkSize)
{
    const std::vector<int64_t> starts = LineStarts(buffer, length, chunkSize);
    std::vector<ObjTask> tasks(starts.size() - 1);
    for (size_t t = 0; t < tasks.size(); ++t)
    {
        tasks[t].begin = starts[t];
        tasks[t].end = starts[t + 1];
    }
    return tasks;
}

// The parallel fill of at most `capacity` records, in one pass: each task computes its tokens,
// counts its lines, learns its place once every task before it has counted, converts its
// vertices, and places its corners, each read of an earlier task's vertex waiting until that task
// has converted its vertices. Tasks are claimed in order, so each task waited for is running or
// done, and the first unfinished one never waits. Nothing in the pass throws (the scratch is reserved before
// it, a failure to grow the table is kept and rethrown after), so no task is skipped while another waits for
// it.
int64_t FillObjTasks(TaskPool& pool, const char* buffer, int64_t length, std::vector<ObjTask>& tasks,
                     _Triangle* triangles, int64_t capacity, _MinMax* bounds, Placement placement,
                     bool* overran)
{
    RunningBounds running;
    int64_t written = 0;
    if (length > 0 && capacity > 0)
    {
        const char* const end = buffer + length;
        const auto taskCount = static_cast<int64_t>(tasks.size());
        int64_t longestTask = 0;
        for (const ObjTask& task : tasks)
            longestTask = std::max(longestTask, task.end - task.begin);
        // a vertex takes a line of at least "v 1 2 3" and its line end
        VertexTable table(length / 8 + 1);
        TaskPlaces places(taskCount, table);
        VertexWatermark converted(taskCount);
        std::vector<std::vector<ObjTokens>> kept(static_cast<size_t>(pool.WorkerSlots(taskCount)));
        std::atomic<bool> disagreed{false};
        for (std::vector<ObjTokens>& blocks : kept)
            blocks.reserve(static_cast<size_t>(std::min(longestTask, kLongestKeptTask) / 64 + 1));
        pool.Run(taskCount,
                 [&](int64_t t, int worker) noexcept
                 {
                     ObjTask& task = tasks[static_cast<size_t>(t)];
                     const char* const begin = buffer + task.begin;
                     const char* const taskEnd = buffer + task.end;
                     std::vector<ObjTokens>& blocks = kept[static_cast<size_t>(worker)];
                     const bool keep = task.end - task.begin <= kLongestKeptTask;
                     auto fromText = [&](auto&& fn) { ForEachObjBlock(begin, taskEnd, end, fn); };
                     auto fromKept = [&](auto&& fn)
                     {
                         const char* block = begin;
                         for (const ObjTokens& tokens : blocks)
                         {
                             if (!fn(block, tokens))
                                 return;
                             block += 64;
                         }
                     };
                     if (keep)
                     {
                         blocks.clear();
                         fromText(
                             [&](const char*, const ObjTokens& tokens)
                             {
                                 blocks.push_back(tokens);
                                 return true;
                             });
                         CountBlocks(fromKept, task.vertexCount, task.recordCount);
                     }
                     else
                         CountBlocks(fromText, task.vertexCount, task.recordCount);

                     places.Post(t, task.vertexCount, task.recordCount);
                     const TaskPlaces::Place place = places.WaitFor(t);
                     task.firstVertex = place.firstVertex;
                     task.firstRecord = place.firstRecord;
                     if (!place.failed && task.vertexCount > 0)
                     {
                         const int64_t limit = task.firstVertex + task.vertexCount;
                         const int64_t convertedEnd =
                             keep ? ConvertVertices(fromKept, end, table, task.firstVertex, limit)
                                  : ConvertVertices(fromText, end, table, task.firstVertex, limit);
                         if (convertedEnd != limit)
                             disagreed.store(true, std::memory_order_relaxed);
                     }
                     converted.Done(t);
                     // tasks past the capacity would not be reached by the serial scan
                     if (place.failed || task.recordCount == 0 || task.firstRecord >= capacity)
                         return;
                     ConvertedVertices gate(converted, places, task.firstVertex);
                     const int64_t recordEnd = std::min(capacity, task.firstRecord + task.recordCount);
                     const int64_t vertexLimit = task.firstVertex + task.vertexCount;
                     FaceWriter writer(triangles, recordEnd, task.firstRecord);
                     if (keep)
                         PlaceCorners(fromKept, end, table, gate, task.firstVertex, vertexLimit, writer);
                     else
                         PlaceCorners(fromText, end, table, gate, task.firstVertex, vertexLimit, writer);
                     task.bounds = writer.Bounds();
                     // tokens computed again from the text found other records than the count
                     if (writer.Written() != recordEnd)
                         disagreed.store(true, std::memory_order_relaxed);
                 });
        if (places.Failure())
            std::rethrow_exception(places.Failure());
        for (const ObjTask& task : tasks)
            MergeBounds(running, task.bounds);
        const int64_t recordTotal = places.RecordTotal();
        written = recordTotal < capacity ? recordTotal : capacity;
        if (overran != nullptr && (disagreed.load(std::memory_order_relaxed) || places.Overflowed()))
            *overran = true;
    }
    WriteFacetsInPlaceParallel(pool, reinterpret_cast<float*>(triangles), written, running, placement,
                               bounds);
    return written;
}

} // namespace

int64_t FillObjParallel(const char* buffer, int64_t length, _Triangle* triangles, int64_t capacity,
                        _MinMax* bounds, Placement placement, const ParallelOptions& options, bool* overran)
{
    const WorkSplit split = SplitWork(options, length, kTextSplit);
    if (split.Serial())
        return FillObj(buffer, length, triangles, capacity < 0 ? 0 : capacity, bounds, placement);
    PoolLease pool(split.threads);
    std::vector<ObjTask> tasks;
    if (length > 0 && capacity > 0)
        tasks = ObjTasks(buffer, length, split.chunk);
    return FillObjTasks(pool, buffer, length, tasks, triangles, capacity, bounds, placement, overran);
}

int64_t LoadObjParallel(const char* buffer, int64_t length,
                        const std::function<_Triangle*(int64_t)>& allocate, _MinMax* bounds,
                        Placement placement, const ParallelOptions& options)
{
    const WorkSplit split = SplitWork(options, length, kTextSplit);
    if (split.Serial())
    {
        const int64_t count = CountObjTriangles(buffer, length);
        return FillObj(buffer, length, allocate(count), count, bounds, placement);
    }
    // the count of the same tasks on the same threads, then the fill
    PoolLease pool(split.threads);
    std::vector<ObjTask> tasks;
    if (length > 0)
        tasks = ObjTasks(buffer, length, split.chunk);
    pool.Run(static_cast<int64_t>(tasks.size()),
             [&](int64_t t)
             {
                 ObjTask& task = tasks[static_cast<size_t>(t)];
                 task.recordCount = CountObjTriangles(buffer + task.begin, task.end - task.begin);
             });
    int64_t count = 0;
    for (ObjTask& task : tasks)
    {
        count += task.recordCount;
        task.recordCount = 0;
    }
    return FillObjTasks(pool, buffer, length, tasks, allocate(count), count, bounds, placement, nullptr);
}

} // namespace UtilsPolygon::detail
