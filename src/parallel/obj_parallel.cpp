// OBJ fill on threads: tasks of whole lines, three passes, the serial fill's output bit for bit.
#include "geometry/facet_passes.h"
#include "geometry/geometry.h"
#include "parallel/parallel_geometry.h"
#include "parallel/parallel_text.h"
#include "parallel/task_pool.h"
#include "parallel/text_chunks.h"
#include "readers/text_scan.h"

#include <memory>
#include <stdexcept>
#include <vector>

// Every per-line flag of the OBJ scan returns to its start value at each line end, so a task that
// starts at a line start starts in the scan's first state. What crosses lines is only the number
// of vertices read so far, the number of records written so far and the running bounds: a first
// pass counts both per task, their prefix sums place every task, a second pass converts the
// vertex lines into one table of exactly the counted size, and a third places the corners against
// that table as it stood at each line. Numbers are converted against the whole buffer, so a
// coordinate or corner that reads across a line end or a task boundary reads what it reads alone.
namespace UtilsPolygon::detail
{
namespace
{

// The token starts of one line, by the fill's rules: "#" ends what counts on the line, "f" makes
// it a face line, "v" and a space make it a vertex line, a byte that is not a space and follows
// one starts a token, after the third coordinate only the line end counts, and "f" and "v" are
// never token starts. `p` is a line start (position 0 or just after a CR or LF); returns the line
// end (a CR or LF byte, or end). Calls sink.Corner(p) for a corner, then sink.Coordinate(i, p)
// (i = 0, 1, 2) for a coordinate at the same token start.
template <bool kWantsCorners, class Sink> const char* ScanLine(const char* p, const char* end, Sink& sink)
{
    bool inFace = false, inVertexLine = false;
    int coordCount = 0;
    for (;;)
    {
        if (!inVertexLine && (!inFace || !kWantsCorners))
        {
            // token starts change nothing yet: only the keyword bytes and the line's end matter
            // (a face line's tokens matter only to a sink that takes corners)
            p = inFace ? FindAnyByte<'#', '\r', '\n', 'v'>(p, end)
                       : FindAnyByte<'#', '\r', '\n', 'f', 'v'>(p, end);
            if (p == end)
                return end;
            switch (*p)
            {
            case 'f': inFace = true; break; // face keyword
            case 'v':                       // vertex keyword, when a space follows
                inVertexLine = end - p >= 2 && p[1] == ' ';
                break;
            case '#': return FindAnyByte<'\r', '\n'>(p + 1, end);
            default: return p; // line end
            }
            ++p;
            continue;
        }
        p = FindAnyByte<' ', '#', '\r', '\n', 'f', 'v'>(p, end);
        if (p == end)
            return end;
        switch (*p)
        {
        case ' ': break;
        case 'f':
            inFace = true;
            ++p;
            continue;
        case 'v':
            inVertexLine = inVertexLine || (end - p >= 2 && p[1] == ' ');
            ++p;
            continue;
        case '#': return FindAnyByte<'\r', '\n'>(p + 1, end);
        default: return p;
        }
        while (p != end && *p == ' ')
            ++p;
        if (p == end)
            return end;
        if (IsAnyByteOf<'#', '\r', '\n', 'f', 'v'>(*p))
            continue; // not a token start: the byte's own rule applies
        if (inFace && kWantsCorners)
            sink.Corner(p);
        if (inVertexLine)
        {
            sink.Coordinate(coordCount, p);
            if (++coordCount == 3)
                return FindAnyByte<'\r', '\n'>(p + 1, end);
        }
        ++p;
    }
}

// Runs `sink` over the lines of [p, taskEnd); lines never cross a task boundary.
template <bool kWantsCorners, class Sink>
void ScanLines(const char* p, const char* taskEnd, const char* end, Sink& sink)
{
    while (p < taskEnd)
    {
        sink.StartLine();
        const char* lineEnd = ScanLine<kWantsCorners>(p, end, sink);
        if (!sink.EndLine())
            return;
        p = lineEnd + 1;
    }
}

// First pass: vertices yielded and records written by a task's lines.
struct CountSink
{
    int64_t vertexCount = 0;
    int64_t recordCount = 0;
    int64_t cornerCount = 0;

    void StartLine() { cornerCount = 0; }
    void Corner(const char*) { ++cornerCount; }
    void Coordinate(int index, const char*) { vertexCount += index == 2 ? 1 : 0; }
    bool EndLine()
    {
        // a face line of fewer than three corners writes nothing
        recordCount += cornerCount >= 3 ? cornerCount - 2 : 0;
        return true;
    }
};

// Second pass: the vertex lines' coordinates, converted into the table from a task's first entry.
struct VertexSink
{
    VertexSink(Vec3* firstEntry, const char* bufferEnd) : next(firstEntry), end(bufferEnd) {}

    Vec3* next;
    const char* end;
    const char* starts[3] = {};

    void StartLine() {}
    void Corner(const char*) {}
    void Coordinate(int index, const char* p)
    {
        starts[index] = p;
        if (index == 2)
            *next++ = Vec3{ScanFloat(starts[0], end), ScanFloat(starts[1], end), ScanFloat(p, end)};
    }
    bool EndLine() { return true; }
};

// Third pass: the corners of a task's face lines against the table as it stood at each line, the
// polygon split c1 c2 c3, c4 c1 c3, c5 c4 c3, ... into records from the task's first record on.
// The first two corners of a line wait for the third, so a line of fewer writes nothing.
struct FaceSink
{
    FaceSink(const Vec3* vertexTable, int64_t firstVertex, int64_t firstRecord, int64_t recordCapacity,
             _Triangle* records, const char* bufferEnd)
        : table(vertexTable), vertexCount(firstVertex), recordIndex(firstRecord), capacity(recordCapacity),
          triangles(records), end(bufferEnd)
    {
    }

    const Vec3* table;
    int64_t vertexCount; // vertices read before the current line
    int64_t recordIndex; // the next record to write
    int64_t capacity;    // no record at or past it is written; the scan stops there
    _Triangle* triangles;
    const char* end;
    RunningBounds bounds;
    int64_t cornerCount = 0;
    Vec3 first{}, second{}, third{};
    // a corner that starts with white space (a TAB after a space) reads the reference behind the
    // whole run of white space, possibly across line ends; later corners inside the same run read
    // the same, so the run is skipped once, not once per corner
    const char* blankRunEnd = nullptr;
    int64_t blankRunReference = 0;
    int64_t lineVertices = 0;

    Vec3 Resolve(int64_t reference) const
    {
        // 1 to vertexCount name a vertex, -1 the last one, -vertexCount the first; others read zeros
        if (reference >= 1 && reference <= vertexCount)
            return table[reference - 1];
        if (reference < 0 && reference + vertexCount >= 0)
            return table[reference + vertexCount];
        return Vec3{0.0f, 0.0f, 0.0f};
    }

    void StartLine()
    {
        cornerCount = 0;
        lineVertices = 0;
    }

    void Corner(const char* p)
    {
        if (recordIndex >= capacity)
            return;
        int64_t reference;
        if (IsCSpace(*p))
        {
            if (p >= blankRunEnd)
            {
                blankRunEnd = p;
                while (blankRunEnd != end && IsCSpace(*blankRunEnd))
                    ++blankRunEnd;
                ScanLong(blankRunEnd, end, blankRunReference);
            }
            reference = blankRunReference;
        }
        else
            ScanLong(p, end, reference);
        Place(Resolve(reference));
    }

    void Coordinate(int index, const char*) { lineVertices += index == 2 ? 1 : 0; }

    bool EndLine()
    {
        vertexCount += lineVertices;
        return recordIndex < capacity;
    }

    void Place(Vec3 v)
    {
        if (cornerCount == 0)
            first = v;
        else if (cornerCount == 1)
            second = v;
        else if (cornerCount == 2)
        {
            Extend(first);
            Extend(second);
            Extend(v);
            Write(first, second, v);
            third = v;
        }
        else
        {
            Extend(v);
            Write(v, first, third);
            first = v;
        }
        ++cornerCount;
    }

    void Extend(Vec3 v) { ExtendBounds(bounds, v.x, v.y, v.z); }

    // the normal is left for the last pass, which computes it and centers in one pass over memory
    void Write(Vec3 a, Vec3 b, Vec3 c)
    {
        triangles[recordIndex] =
            _Triangle{{0.0f, 0.0f, 0.0f}, {a.x, a.y, a.z}, {b.x, b.y, b.z}, {c.x, c.y, c.z}};
        ++recordIndex;
    }
};

struct ObjTask
{
    int64_t begin = 0, end = 0;
    int64_t vertexCount = 0, recordCount = 0; // of the task's own lines
    int64_t firstVertex = 0, firstRecord = 0; // before the task
    RunningBounds bounds;
};

} // namespace

int64_t FillObjParallel(const char* buffer, int64_t length, _Triangle* triangles, int64_t capacity,
                        _MinMax* bounds, const ParallelTextOptions& options)
{
    TaskPool pool(options.threads);
    // one thread: the serial fill, whose float result is exact up to 2^24
    if (options.chunkSize <= 0 && pool.ThreadCount() == 1 && capacity <= (int64_t{1} << 24))
    {
        const float written = LibraryOpenGL().GetArray_OBJ(
            buffer, length, triangles, static_cast<int32_t>(capacity < 0 ? 0 : capacity), bounds);
        return static_cast<int64_t>(written);
    }

    RunningBounds running;
    int64_t written = 0;
    if (length > 0 && capacity > 0)
    {
        const char* const end = buffer + length;
        const std::vector<int64_t> starts =
            LineStarts(buffer, length, TextChunkSize(length, pool.ThreadCount(), options.chunkSize));
        std::vector<ObjTask> tasks(starts.size() - 1);
        for (size_t t = 0; t < tasks.size(); ++t)
        {
            tasks[t].begin = starts[t];
            tasks[t].end = starts[t + 1];
        }
        const auto taskCount = static_cast<int64_t>(tasks.size());

        // count
        pool.Run(taskCount,
                 [&](int64_t t)
                 {
                     ObjTask& task = tasks[static_cast<size_t>(t)];
                     CountSink sink;
                     ScanLines<true>(buffer + task.begin, buffer + task.end, end, sink);
                     task.vertexCount = sink.vertexCount;
                     task.recordCount = sink.recordCount;
                 });
        int64_t vertexTotal = 0, recordTotal = 0;
        for (ObjTask& task : tasks)
        {
            task.firstVertex = vertexTotal;
            task.firstRecord = recordTotal;
            vertexTotal += task.vertexCount;
            recordTotal += task.recordCount;
        }

        // vertices: one table, every entry written once
        std::unique_ptr<Vec3[]> table(new Vec3[static_cast<size_t>(vertexTotal > 0 ? vertexTotal : 1)]);
        pool.Run(taskCount,
                 [&](int64_t t)
                 {
                     ObjTask& task = tasks[static_cast<size_t>(t)];
                     if (task.vertexCount == 0)
                         return;
                     VertexSink sink(table.get() + task.firstVertex, end);
                     ScanLines<false>(buffer + task.begin, buffer + task.end, end, sink);
                 });

        // faces: tasks past the capacity would not be reached by the serial scan
        pool.Run(taskCount,
                 [&](int64_t t)
                 {
                     ObjTask& task = tasks[static_cast<size_t>(t)];
                     if (task.recordCount == 0 || task.firstRecord >= capacity)
                         return;
                     FaceSink sink(table.get(), task.firstVertex, task.firstRecord, capacity, triangles, end);
                     ScanLines<true>(buffer + task.begin, buffer + task.end, end, sink);
                     task.bounds = sink.bounds;
                 });
        for (const ObjTask& task : tasks)
            MergeBounds(running, task.bounds);
        written = recordTotal < capacity ? recordTotal : capacity;
    }
    NormalizeAndCenterParallel(pool, reinterpret_cast<float*>(triangles), written, running);
    WriteBounds(running, bounds);
    return written;
}

} // namespace UtilsPolygon::detail
