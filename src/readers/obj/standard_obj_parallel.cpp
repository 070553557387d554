// Standard OBJ on threads: pieces of whole statements read into their own vertex and corner lists,
// then placed by the counts before them and written; bit for bit the serial count and fill.
#include "readers/obj/standard_obj_parallel.h"

#include "geometry/facet_passes_parallel.h"
#include "readers/obj/standard_obj_scan.h"
#include "readers/text/line_starts.h"
#include "threads/task_pool.h"

#include <cstring>
#include <memory>
#include <vector>

// A statement ends at a line end that no "\" continues, and nothing but the vertices read so far
// passes from one statement to the next. So each piece of whole statements keeps its vertices and
// its faces' references as read; once every piece before it has counted its vertices, a face's
// references can be checked against the vertices defined before it (a face that names none is
// left out), its records counted and, once every piece before has counted those, written.
namespace UtilsPolygon::detail
{
namespace
{

using namespace standard_obj;

struct Face
{
    int64_t offset;         // of the statement, for the note of a face left out
    int64_t firstRef;       // in the piece's references
    int64_t cornerCount;    // at least 1
    int64_t verticesBefore; // of the piece, when the face stands
    int64_t records = 0;    // 0 when left out or of fewer than three corners
};

struct PartMark
{
    int64_t nameBegin, nameEnd;
    int64_t faceIndex;     // the first face of the piece after the statement
    int64_t recordsBefore; // the piece's records before it
};

struct Piece
{
    const char* begin = nullptr;
    const char* stop = nullptr;
    std::vector<Vec3> vertices;
    std::vector<int64_t> refs;
    std::vector<Face> faces;
    std::vector<PartMark> parts;
    int64_t count = 0;   // what CountStandardObj counts in the piece
    int64_t records = 0; // written
    int64_t skipped = 0, firstSkippedOffset = -1;
    int64_t firstVertex = 0, firstRecord = 0;
    RunningBounds running;
};

// Is the line that starts at s (s > buffer) the continuation of the one before: does that one end
// in a "\" (blanks may follow it) before its line end?
bool ContinuesStatement(const char* buffer, const char* s)
{
    const char* q = s - 1; // the line end
    if (*q == '\n' && q > buffer && q[-1] == '\r')
        --q;
    while (q > buffer && IsSeparator(q[-1]))
        --q;
    return q > buffer && q[-1] == '\\';
}

std::vector<Piece> Pieces(const char* buffer, int64_t length, int64_t size)
{
    const std::vector<int64_t> starts = LineStarts(buffer, length, size);
    std::vector<Piece> pieces;
    for (size_t i = 0; i + 1 < starts.size(); ++i)
    {
        if (i > 0 && ContinuesStatement(buffer, buffer + starts[i]))
            continue; // the statement goes on: the piece before takes this stretch too
        if (!pieces.empty())
            pieces.back().stop = buffer + starts[i];
        pieces.emplace_back();
        pieces.back().begin = buffer + starts[i];
    }
    if (!pieces.empty())
        pieces.back().stop = buffer + length;
    return pieces;
}

void ReadPiece(const char* buffer, const char* end, Piece& piece)
{
    ForEachStatement(piece.begin, piece.stop, end,
                     [&](Statement kind, const char* p)
                     {
                         const char* const statement = p;
                         if (kind == Statement::Vertex)
                         {
                             Vec3 vertex;
                             if (ReadVertex(p, end, vertex))
                                 piece.vertices.push_back(vertex);
                         }
                         else if (kind == Statement::Face)
                         {
                             const auto firstRef = static_cast<int64_t>(piece.refs.size());
                             ForEachCorner(p, end,
                                           [&](int64_t reference) { piece.refs.push_back(reference); });
                             const int64_t corners = static_cast<int64_t>(piece.refs.size()) - firstRef;
                             piece.count += corners > 2 ? corners - 2 : 0;
                             if (corners > 0)
                                 piece.faces.push_back(Face{statement - buffer, firstRef, corners,
                                                            static_cast<int64_t>(piece.vertices.size())});
                         }
                         else if (kind == Statement::Part)
                         {
                             const char *first, *last;
                             ReadPartName(p, end, first, last);
                             piece.parts.push_back(PartMark{first - buffer, last - buffer,
                                                            static_cast<int64_t>(piece.faces.size()), 0});
                         }
                         return FinishStatement(p, end);
                     });
}

// Which faces name only vertices defined before them, and the records they give.
void CheckFaces(Piece& piece)
{
    size_t part = 0;
    for (size_t f = 0; f < piece.faces.size(); ++f)
    {
        for (; part < piece.parts.size() && piece.parts[part].faceIndex == static_cast<int64_t>(f); ++part)
            piece.parts[part].recordsBefore = piece.records;
        Face& face = piece.faces[f];
        const int64_t defined = piece.firstVertex + face.verticesBefore;
        bool valid = true;
        for (int64_t c = 0; c < face.cornerCount && valid; ++c)
            valid = NamesVertex(piece.refs[static_cast<size_t>(face.firstRef + c)], defined);
        if (!valid && piece.skipped++ == 0)
            piece.firstSkippedOffset = face.offset;
        face.records = valid && face.cornerCount >= 3 ? face.cornerCount - 2 : 0;
        piece.records += face.records;
    }
    for (; part < piece.parts.size(); ++part)
        piece.parts[part].recordsBefore = piece.records;
}

// The polygon split of the serial writer: c1 c2 c3, then c4 c1 c3, c5 c4 c3, ..., the corners
// entering the bounds in the same order.
void WriteFaces(const Vec3* table, Piece& piece, _Triangle* triangles)
{
    int64_t next = piece.firstRecord;
    auto extend = [&](Vec3 v) { ExtendBounds(piece.running, v.x, v.y, v.z); };
    for (const Face& face : piece.faces)
    {
        if (face.records == 0)
            continue;
        const int64_t defined = piece.firstVertex + face.verticesBefore;
        auto corner = [&](int64_t c)
        {
            const int64_t reference = piece.refs[static_cast<size_t>(face.firstRef + c)];
            return table[reference > 0 ? reference - 1 : reference + defined];
        };
        Vec3 first = corner(0);
        const Vec3 second = corner(1), third = corner(2);
        extend(first);
        extend(second);
        extend(third);
        triangles[next++] = _Triangle{{0.0f, 0.0f, 0.0f},
                                      {first.x, first.y, first.z},
                                      {second.x, second.y, second.z},
                                      {third.x, third.y, third.z}};
        for (int64_t c = 3; c < face.cornerCount; ++c)
        {
            const Vec3 v = corner(c);
            extend(v);
            triangles[next++] = _Triangle{{0.0f, 0.0f, 0.0f},
                                          {v.x, v.y, v.z},
                                          {first.x, first.y, first.z},
                                          {third.x, third.y, third.z}};
            first = v;
        }
    }
}

// The parts in file order, as the serial fill opens and closes them.
void CollectParts(const std::vector<Piece>& pieces, int64_t records, std::vector<ObjPart>& parts)
{
    for (const Piece& piece : pieces)
        for (const PartMark& mark : piece.parts)
        {
            const int64_t written = piece.firstRecord + mark.recordsBefore;
            if (!parts.empty())
                parts.back().recordCount = written - parts.back().firstRecord;
            else if (written > 0)
                parts.push_back(ObjPart{0, 0, 0, written});
            parts.push_back(ObjPart{mark.nameBegin, mark.nameEnd, written, 0});
        }
    if (!parts.empty())
        parts.back().recordCount = records - parts.back().firstRecord;
}

} // namespace

StandardObjResult LoadStandardObj(const char* buffer, int64_t length, const RecordGrower& grow,
                                  _MinMax* bounds, Placement placement, const ParallelOptions& options)
{
    const WorkSplit split = SplitWork(options, length, kTextSplit);
    if (split.Serial())
        return FillStandardObjGrowing(buffer, length, grow, bounds, placement);
    TaskPool pool(split.threads);
    const char* const end = buffer + (length > 0 ? length : 0);
    std::vector<Piece> pieces;
    if (length > 0)
        pieces = Pieces(buffer, length, split.chunk);
    const auto pieceCount = static_cast<int64_t>(pieces.size());
    pool.Run(pieceCount, [&](int64_t i) { ReadPiece(buffer, end, pieces[static_cast<size_t>(i)]); });

    // the vertices before each piece, and one table of them all
    int64_t vertexCount = 0;
    int64_t count = 0;
    for (Piece& piece : pieces)
    {
        piece.firstVertex = vertexCount;
        vertexCount += static_cast<int64_t>(piece.vertices.size());
        count += piece.count;
    }
    std::unique_ptr<Vec3[]> table(new Vec3[static_cast<size_t>(vertexCount) + 1]);
    pool.Run(pieceCount,
             [&](int64_t i)
             {
                 Piece& piece = pieces[static_cast<size_t>(i)];
                 if (!piece.vertices.empty())
                     std::memcpy(table.get() + piece.firstVertex, piece.vertices.data(),
                                 piece.vertices.size() * sizeof(Vec3));
                 CheckFaces(piece);
             });

    StandardObjResult result;
    result.count = count;
    _Triangle* const triangles = grow(count, 0);
    for (Piece& piece : pieces)
    {
        piece.firstRecord = result.records;
        result.records += piece.records;
        if (piece.skipped > 0 && result.skippedFaces == 0)
            result.firstSkippedOffset = piece.firstSkippedOffset;
        result.skippedFaces += piece.skipped;
    }
    pool.Run(pieceCount,
             [&](int64_t i) { WriteFaces(table.get(), pieces[static_cast<size_t>(i)], triangles); });
    RunningBounds running;
    for (const Piece& piece : pieces)
        MergeBounds(running, piece.running);
    CollectParts(pieces, result.records, result.parts);
    WriteFacetsInPlaceParallel(pool, reinterpret_cast<float*>(triangles), result.records, running, placement,
                               bounds);
    return result;
}

} // namespace UtilsPolygon::detail
