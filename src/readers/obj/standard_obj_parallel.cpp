// Standard OBJ on threads: pieces of whole statements read twice, their vertices and counts, then
// their faces placed by the counts before them; bit for bit the serial count and fill.
#include "readers/obj/standard_obj_parallel.h"

#include "api/api_types.h"
#include "geometry/facet_passes_parallel.h"
#include "readers/obj/obj_face_writer.h"
#include "readers/obj/standard_obj_scan.h"
#include "readers/obj/standard_obj_windows.h"
#include "readers/text/text_pieces.h"
#include "threads/task_pool.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

// A statement ends at a line end that no "\" continues, and nothing but the vertices read so far
// passes from one statement to the next. So pieces of whole statements are read twice: first
// their vertices (converted) and the records their faces give at most (counted), then, once every
// piece knows the vertices and records before it, their faces, checked against the vertices
// defined before them and written from the piece's first record on. A face left out leaves its
// records' room unused; the pieces' records then close up in order.
namespace UtilsPolygon::detail
{
namespace
{

using namespace standard_obj;

struct PartMark
{
    int64_t nameBegin, nameEnd;
    int64_t recordsBefore; // the piece's records written before it
    std::string name;
};

// Vertex statements one after another, nothing but blank lines between them: [begin, end) of the
// text (statement starts: the byte after the line end before the first, and after the line end of
// the last) and the vertices they make. The second reading jumps over them, taking their count
// from the first; runs shorter than kShortestRun statements are read again instead.
struct VertexRun
{
    int64_t begin, end;
    int64_t vertices;
};
constexpr int64_t kShortestRun = 64;

struct Piece
{
    int64_t begin = 0, stop = 0; // offsets in the text
    std::vector<Vec3> vertices;  // the first reading's, until they are copied into the table
    std::vector<VertexRun> runs; // in text order
    int64_t vertexCount = 0;
    int64_t count = 0; // what CountStandardObj counts in the piece: its records at most
    // the second reading
    int64_t firstVertex = 0, firstRecord = 0; // of the room that the counts give
    int64_t records = 0;                      // written
    int64_t skipped = 0, firstSkippedOffset = -1;
    std::vector<PartMark> parts;
    RunningBounds running;
    bool overflowed = false; // the bytes changed between the readings
    bool unreadable = false; // a window could not be read
};

// Pieces of whole statements: the text's start, then the first statement start after each multiple
// of the size. False where the source cannot be read.
bool Pieces(TextSource& source, WindowBuffer& buffer, int64_t size, std::vector<Piece>& pieces)
{
    const int64_t length = source.Size();
    std::vector<int64_t> starts{0};
    for (int64_t raw = size; raw < length; raw += size)
    {
        const int64_t from = std::max(raw - 1, starts.back());
        const int64_t start = NextStatementStart(source, buffer, from, from == starts.back());
        if (start < 0)
            return false;
        if (start >= length)
            break;
        starts.push_back(start);
        // a statement longer than a task: go on from its end
        if (start > raw)
            raw = start - start % size;
    }
    PiecesBetween(starts, length, pieces);
    return true;
}

// onStatement(window, kind, p) for each statement of the piece, as ForEachStatement calls it.
// onStatement(window, kind, p) for each statement in [begin, stop) (statement starts), as
// ForEachStatement calls it. False where a window could not be read.
template <class OnStatement>
bool ForEachStatementBetween(TextSource& source, WindowBuffer& buffer, int64_t begin, int64_t stop,
                             OnStatement&& onStatement)
{
    return ForEachStretch(source, buffer, begin, stop,
                          [&](const TextWindow& window, int64_t from, int64_t to)
                          {
                              ForEachStatement(window.At(from), window.At(to), window.End(),
                                               [&](Statement kind, const char* p)
                                               { return onStatement(window, kind, p); });
                          });
}

template <class OnStatement>
void ForEachPieceStatement(TextSource& source, WindowBuffer& buffer, Piece& piece, OnStatement&& onStatement)
{
    piece.unreadable = !ForEachStatementBetween(source, buffer, piece.begin, piece.stop, onStatement);
}

// The first reading: the vertices, the records the faces give at most, and the runs of vertex
// statements.
void ReadVertices(TextSource& source, WindowBuffer& buffer, Piece& piece)
{
    const int64_t length = source.Size();
    int64_t afterLast = piece.begin; // the statement start after the last statement read
    VertexRun run{0, 0, 0};
    int64_t runStatements = 0;
    const auto closeRun = [&]
    {
        if (runStatements >= kShortestRun)
            piece.runs.push_back(run);
        runStatements = 0;
    };
    ForEachPieceStatement(source, buffer, piece,
                          [&](const TextWindow& window, Statement kind, const char* p)
                          {
                              const char* const end = window.End();
                              if (kind == Statement::Vertex)
                              {
                                  if (runStatements++ == 0)
                                      run = VertexRun{afterLast, 0, 0};
                                  Vec3 vertex;
                                  if (ReadVertex(p, end, vertex))
                                  {
                                      piece.vertices.push_back(vertex);
                                      ++run.vertices;
                                  }
                              }
                              else
                              {
                                  closeRun();
                                  if (kind == Statement::Face)
                                  {
                                      int64_t corners;
                                      p = CountTokens(p, end, corners);
                                      piece.count += corners > 2 ? corners - 2 : 0;
                                  }
                              }
                              // a statement ends at its line end, or at the text's end
                              const char* const statementEnd = FinishStatement(p, end);
                              afterLast = std::min(OffsetOf(window, statementEnd) + 1, length);
                              if (kind == Statement::Vertex)
                                  run.end = afterLast;
                              return statementEnd;
                          });
    closeRun();
    piece.vertexCount = static_cast<int64_t>(piece.vertices.size());
}

// The second reading: the faces, written as the serial fill writes them (c1 c2 c3, then c4 c1 c3,
// c5 c4 c3, ...) into the piece's room, the corners entering its bounds in the same order.
void WriteFaces(TextSource& source, WindowBuffer& buffer, const Vec3* table, Piece& piece,
                _Triangle* triangles)
{
    FaceWriter writer(triangles, piece.firstRecord + piece.count, piece.firstRecord);
    int64_t vertices = 0; // of the piece, before the statement
    std::vector<int64_t> indices(16);
    PendingFaces pending;
    const auto placeFace = [&](const Vec3* const* corners, int64_t cornerCount)
    {
        // more records than the first reading counted: the bytes changed
        piece.overflowed = piece.overflowed || writer.Written() + (cornerCount - 2) > writer.Capacity();
        if (piece.overflowed)
            return;
        if (cornerCount == 3)
        {
            writer.PlaceTriangle(*corners[0], *corners[1], *corners[2]);
            return;
        }
        writer.StartLine();
        for (int64_t c = 0; c < cornerCount; ++c)
            writer.Place(*corners[c]);
    };
    const auto onStatement = [&](const TextWindow& window, Statement kind, const char* p)
    {
        const char* const end = window.End();
        const char* const statement = p;
        if (piece.overflowed)
            return end; // nothing more to read
        if (kind == Statement::Vertex)
        {
            vertices += IsVertex(p, end) ? 1 : 0;
            // more vertices than the first reading saw: the bytes changed, and the table holds
            // no more
            piece.overflowed = vertices > piece.vertexCount;
        }
        else if (kind == Statement::Face)
        {
            bool valid;
            const int64_t corners = ReadFaceIndices(p, end, piece.firstVertex + vertices, indices, valid);
            if (!valid && piece.skipped++ == 0)
                piece.firstSkippedOffset = OffsetOf(window, statement);
            if (valid && corners >= 3)
                pending.Add(
                    indices.data(), corners, [&](int64_t i) { return table + i; }, placeFace);
        }
        else if (kind == Statement::Part)
        {
            pending.Drain(placeFace);
            const char *first, *last;
            ReadPartName(p, end, first, last);
            piece.parts.push_back(PartMark{OffsetOf(window, first), OffsetOf(window, last),
                                           writer.Written() - piece.firstRecord,
                                           std::string(first, static_cast<size_t>(last - first))});
        }
        return FinishStatement(p, end);
    };
    // the statements between the runs of vertices, whose vertices the first reading counted
    int64_t at = piece.begin;
    bool readable = true;
    for (const VertexRun& run : piece.runs)
    {
        readable = readable && ForEachStatementBetween(source, buffer, at, run.begin, onStatement);
        source.Skipped(run.begin, run.end - run.begin);
        vertices += run.vertices;
        at = run.end;
    }
    readable = readable && ForEachStatementBetween(source, buffer, at, piece.stop, onStatement);
    piece.unreadable = !readable;
    pending.Drain(placeFace);
    piece.records = writer.Written() - piece.firstRecord;
    piece.running = writer.Bounds();
}

// The parts in file order, as the serial fill opens and closes them.
void CollectParts(std::vector<Piece>& pieces, int64_t records, std::vector<ObjPart>& parts)
{
    for (Piece& piece : pieces)
        for (PartMark& mark : piece.parts)
        {
            const int64_t written = piece.firstRecord + mark.recordsBefore;
            if (!parts.empty())
                parts.back().recordCount = written - parts.back().firstRecord;
            else if (written > 0)
                parts.push_back(ObjPart{0, 0, 0, written, {}});
            parts.push_back(ObjPart{mark.nameBegin, mark.nameEnd, written, 0, std::move(mark.name)});
        }
    if (!parts.empty())
        parts.back().recordCount = records - parts.back().firstRecord;
}

} // namespace

StandardObjResult LoadStandardObj(const char* buffer, int64_t length, const RecordGrower& grow,
                                  _MinMax* bounds, Placement placement, const ParallelOptions& options)
{
    MemoryTextSource source(buffer, length > 0 ? length : 0);
    return LoadStandardObj(source, grow, bounds, placement, options);
}

StandardObjResult LoadStandardObj(TextSource& source, const RecordGrower& grow, _MinMax* bounds,
                                  Placement placement, const ParallelOptions& options)
{
    const int64_t length = source.Size();
    const WorkSplit split = SplitWork(options, length, kTextSplit);
    if (split.Serial())
        return FillStandardObjGrowing(source, grow, bounds, placement);
    PoolLease pool(split.threads);
    StandardObjResult result;
    std::vector<WindowBuffer> buffers(1);
    std::vector<Piece> pieces;
    if (length > 0 && !Pieces(source, buffers[0], split.chunk, pieces))
    {
        result.unreadable = true;
        return result;
    }
    const auto pieceCount = static_cast<int64_t>(pieces.size());
    buffers.resize(static_cast<size_t>(pool.WorkerSlots(pieceCount)));
    pool.Run(pieceCount, [&](int64_t i, int worker)
             { ReadVertices(source, buffers[static_cast<size_t>(worker)], pieces[static_cast<size_t>(i)]); });

    // the vertices and the room for records before each piece, and one table of the vertices
    int64_t vertexCount = 0;
    for (Piece& piece : pieces)
    {
        piece.firstVertex = vertexCount;
        vertexCount += piece.vertexCount;
        piece.firstRecord = result.count;
        result.count += piece.count;
        result.unreadable = result.unreadable || piece.unreadable;
    }
    if (result.unreadable)
        return result;
    RecordArray<Vec3> table = AllocateRecords<Vec3>(vertexCount + 1);
    if (table == nullptr)
        throw std::bad_alloc();
    _Triangle* const triangles = grow(result.count, 0);
    pool.Run(pieceCount,
             [&](int64_t i)
             {
                 // each piece's vertices are given back once copied, so that the table's pages take
                 // the place of theirs
                 Piece& piece = pieces[static_cast<size_t>(i)];
                 if (!piece.vertices.empty())
                     std::memcpy(table.get() + piece.firstVertex, piece.vertices.data(),
                                 piece.vertices.size() * sizeof(Vec3));
                 std::vector<Vec3>().swap(piece.vertices);
             });
    pool.Run(pieceCount,
             [&](int64_t i, int worker)
             {
                 WriteFaces(source, buffers[static_cast<size_t>(worker)], table.get(),
                            pieces[static_cast<size_t>(i)], triangles);
             });

    // faces left out leave room unused: the records close up, in file order
    RunningBounds running;
    for (Piece& piece : pieces)
    {
        if (piece.firstRecord != result.records && piece.records > 0)
            std::memmove(triangles + result.records, triangles + piece.firstRecord,
                         static_cast<size_t>(piece.records) * sizeof(_Triangle));
        piece.firstRecord = result.records;
        result.records += piece.records;
        if (piece.skipped > 0 && result.skippedFaces == 0)
            result.firstSkippedOffset = piece.firstSkippedOffset;
        result.skippedFaces += piece.skipped;
        result.overflowed = result.overflowed || piece.overflowed;
        result.unreadable = result.unreadable || piece.unreadable;
        MergeBounds(running, piece.running);
    }
    CollectParts(pieces, result.records, result.parts);
    WriteFacetsInPlaceParallel(pool, reinterpret_cast<float*>(triangles), result.records, running, placement,
                               bounds);
    return result;
}

} // namespace UtilsPolygon::detail
