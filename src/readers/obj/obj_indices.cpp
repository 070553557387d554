// The indexed OBJ read: the standard grammar's statements and reference rule, vertex numbers kept.
#include "readers/obj/obj_indices.h"

#include "readers/obj/standard_obj_scan.h"
#include "readers/obj/standard_obj_windows.h"

#include <vector>

namespace UtilsPolygon::detail
{
namespace
{

using namespace standard_obj;

// The sizes the first pass finds for the tables. The second pass must meet the vertex number
// exactly but may stay below the triangle number, since a face with a bad reference is counted
// here and skipped there.
struct Counts
{
    int64_t vertices = 0;
    int64_t triangles = 0; // at most: k - 2 per face of k corners, valid or not
};

// onStatement(window, kind, p) for every statement of the text, as ForEachStatement calls it, the
// statements taken a window at a time; false where a window cannot be read.
template <class OnStatement> bool ForEachTextStatement(TextSource& source, OnStatement&& onStatement)
{
    WindowBuffer buffer;
    return ForEachStretch(source, buffer, 0, source.Size(),
                          [&](const TextWindow& window, int64_t from, int64_t stop)
                          {
                              ForEachStatement(window.At(from), window.At(stop), window.End(),
                                               [&](Statement kind, const char* p)
                                               { return onStatement(window, kind, p); });
                          });
}

bool CountStatements(TextSource& source, Counts& counts)
{
    return ForEachTextStatement(source,
                                [&](const TextWindow& window, Statement kind, const char* p)
                                {
                                    const char* const end = window.End();
                                    if (kind == Statement::Vertex)
                                        counts.vertices += IsVertex(p, end) ? 1 : 0;
                                    else if (kind == Statement::Face)
                                    {
                                        int64_t corners = 0;
                                        // The reference itself is ignored: whether it names a
                                        // vertex is settled only in the fill pass, so the count
                                        // can be too high for valid faces but not too low.
                                        ForEachCorner(p, end, [&](int64_t) { ++corners; });
                                        // Five corners give 3 triangles; one or two corners give 0
                                        // rather than a negative number that would shrink the
                                        // table.
                                        counts.triangles += corners > 2 ? corners - 2 : 0;
                                    }
                                    return FinishStatement(p, end);
                                });
}

// The fill pass into tables sized by the count pass; false when the bytes held more than counted
// (`readable` false where a window could not be read).
template <class Index>
bool Fill(TextSource& source, const Counts& counts, float* vertices, Index* faces, IndexedMesh& out,
          ObjIndicesResult& result, bool& readable)
{
    int64_t vertexCount = 0, faceCount = 0;
    // Once this turns false nothing more is stored, though the scan still runs to the end of the
    // text.
    bool fits = true;
    std::vector<int64_t> indices(16); // the vertices of the face being read
    readable = ForEachTextStatement(
        source,
        [&](const TextWindow& window, Statement kind, const char* p)
        {
            const char* const end = window.End();
            // Kept before p is handed to the reading calls, so that a skipped face is reported at
            // the start of its statement.
            const char* const statement = p;
            if (kind == Statement::Vertex && fits)
            {
                Vec3 v;
                if (ReadVertex(p, end, v))
                {
                    // Tested before the write, so a vertex beyond the counted ones never lands
                    // outside the table.
                    if (vertexCount == counts.vertices)
                        fits = false;
                    else
                    {
                        float* const to = vertices + 3 * vertexCount++;
                        to[0] = v.x;
                        to[1] = v.y;
                        to[2] = v.z;
                    }
                }
            }
            else if (kind == Statement::Face && fits)
            {
                bool valid;
                // The vertices read so far are passed, not the final total, so a face cannot name
                // a vertex that is defined after it.
                const int64_t corners = ReadFaceIndices(p, end, vertexCount, indices, valid);
                if (!valid)
                {
                    if (result.skippedFaces++ == 0)
                        result.firstSkippedOffset = OffsetOf(window, statement);
                }
                else if (corners > 2 && counts.triangles - faceCount < corners - 2)
                    fits = false;
                else if (corners > 2)
                {
                    // c1 c2 c3, then each new corner with the previous triangle's
                    // first corner and c3
                    const auto at = [&](int64_t i) { return static_cast<Index>(indices[size_t(i)]); };
                    // The test above has made sure of room for all corners - 2 triangles, so the
                    // writes below need no check of their own.
                    Index* to = faces + 3 * faceCount;
                    to[0] = at(0);
                    to[1] = at(1);
                    to[2] = at(2);
                    // Here `to` is the previous triangle and to[3] to to[5] the new one. Vertices
                    // 7 8 9 10 11 give 7 8 9, then 10 7 9, then 11 10 9.
                    for (int64_t i = 3; i < corners; ++i, to += 3)
                    {
                        to[3] = at(i);
                        to[4] = to[0];
                        to[5] = to[2];
                    }
                    faceCount += corners - 2;
                }
            }
            return FinishStatement(p, end);
        });
    out.vertexCount = vertexCount;
    out.faceCount = faceCount;
    // Surplus vertices or triangles clear `fits`, and missing vertices show in the comparison. A
    // smaller triangle number is no sign of changed bytes, because skipped faces cause it too.
    return fits && vertexCount == counts.vertices;
}

ApiError Unreadable() { return Failure(UTILSPOLYGON_UNREADABLE, "the text could not be read"); }

} // namespace

ApiError ReadObjIndices(const char* buffer, int64_t length, IndexedMesh& out, ObjIndicesResult& result)
{
    MemoryTextSource source(buffer, length > 0 ? length : 0);
    return ReadObjIndices(source, out, result);
}

ApiError ReadObjIndices(TextSource& source, IndexedMesh& out, ObjIndicesResult& result)
{
    // Both outputs are reset first, so a failed read leaves an empty mesh and nothing from an
    // earlier call. The skipped-face numbers may still be set when the second pass fails.
    out = IndexedMesh{};
    result = ObjIndicesResult{};
    Counts counts;
    if (!CountStatements(source, counts))
        return Unreadable();
    IndexedMesh made;
    // With no vertices the table stays null; Fill then refuses any vertex before writing through
    // it.
    if (counts.vertices > 0)
    {
        made.vertices = AllocateRecords<float>(3 * counts.vertices, FirstWriters::One);
        if (made.vertices == nullptr)
            return Failure(UTILSPOLYGON_OUT_OF_MEMORY, "not enough memory for the vertex table");
    }
    // Decided from the final vertex count before any index is stored, so one width serves the
    // whole face table.
    const bool wide = static_cast<uint64_t>(counts.vertices) > kNarrowCornerLimit;
    if (counts.triangles > 0)
    {
        if (wide)
            made.faces64 = AllocateRecords<uint64_t>(3 * counts.triangles, FirstWriters::One);
        else
            made.faces32 = AllocateRecords<uint32_t>(3 * counts.triangles, FirstWriters::One);
        // Only one of the two was requested, so both being null means that request failed.
        if (made.faces32 == nullptr && made.faces64 == nullptr)
            return Failure(UTILSPOLYGON_OUT_OF_MEMORY, "not enough memory for the face table");
    }
    bool readable = true;
    const bool same =
        wide ? Fill(source, counts, made.vertices.get(), made.faces64.get(), made, result, readable)
             : Fill(source, counts, made.vertices.get(), made.faces32.get(), made, result, readable);
    // Checked before `same`, since a pass cut short also leaves too few vertices and would be
    // reported as changed bytes.
    if (!readable)
        return Unreadable();
    if (!same)
        return Failure(UTILSPOLYGON_CHANGED_WHILE_READ,
                       "the bytes changed while they were read (the second pass met other statements)");
    out = std::move(made);
    return ApiError{};
}

} // namespace UtilsPolygon::detail
