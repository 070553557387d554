// Wavefront OBJ text: the vertex table, then the faces that index it.
#include "writers/obj_writer.h"

#include "writers/float_text.h"
#include "writers/text_pieces.h"

#include <charconv>
#include <cstring>

namespace UtilsPolygon::detail
{
namespace
{

// Upper bounds for one line, used to size the buffers. A vertex line needs at most 2 + 3 * 16 + 2
// + 1 = 53 characters against the 54 here; a face line needs 1 + 3 * 21 + 1 = 65 against 66.
constexpr size_t kLongestVertex = 3 + 3 * (kFloatTextSize + 1);
constexpr size_t kLongestFace = 3 + 3 * 21;

char* PutVertex(char* out, float x, float y, float z)
{
    *out++ = 'v';
    *out++ = ' ';
    out = WriteFloatText(out, x);
    *out++ = ' ';
    out = WriteFloatText(out, y);
    *out++ = ' ';
    out = WriteFloatText(out, z);
    *out++ = '\n';
    return out;
}

// A face of three 1-based indices.
char* PutFace(char* out, uint64_t a, uint64_t b, uint64_t c)
{
    *out++ = 'f';
    for (const uint64_t index : {a, b, c})
    {
        *out++ = ' ';
        // 20 digits hold the largest 64-bit value, 18446744073709551615, so the conversion cannot
        // run out of room.
        out = std::to_chars(out, out + 20, index).ptr;
    }
    *out++ = '\n';
    return out;
}

constexpr char kHead[] = "# written by utilspolygon\n";

} // namespace

// Vertices are not shared between facets, so a unit's number alone gives its indices and a piece
// needs nothing from the others. With count = 2, units 0 and 1 write six vertex lines, unit 2
// writes "f 1 2 3" and unit 3 writes "f 4 5 6".
ApiError EncodeObj(const _Triangle* triangles, int64_t count, int threads, EncodedBytes& bytes)
{
    // units 0 .. count - 1 are the facets' vertex lines, three each; then one face line per facet
    return JoinTextPieces(
        2 * count, threads, kHead, "",
        [&](int64_t begin, int64_t end, std::string& text)
        {
            // Sized for the worst case up front, since `out` is a raw pointer that growth would
            // invalidate. Three vertex lines take 162 characters, which also covers a face unit.
            text.resize(static_cast<size_t>(end - begin) * 3 * kLongestVertex);
            char* out = text.data();
            for (int64_t unit = begin; unit < end; ++unit)
            {
                // Tested per unit because a range may begin among the vertices and end among the
                // faces.
                if (unit < count)
                {
                    for (const _Vector3* v : {&triangles[unit].v1, &triangles[unit].v2, &triangles[unit].v3})
                        out = PutVertex(out, v->x, v->y, v->z);
                    continue;
                }
                const uint64_t first = static_cast<uint64_t>(unit - count) * 3 + 1;
                out = PutFace(out, first, first + 1, first + 2);
            }
            // Cuts the unused tail, so that the piece holds only what was written.
            text.resize(static_cast<size_t>(out - text.data()));
        },
        bytes);
}

ApiError EncodeIndexedObj(const float* vertices, int64_t vertexCount, const uint32_t* indices, int64_t count,
                          int threads, EncodedBytes& bytes)
{
    // All indices are checked before any text is made, so the lambda can use them unchecked. With
    // no vertices, any index fails. Entry i = 7 is reported as facet 2.
    for (int64_t i = 0; i < 3 * count; ++i)
        if (indices[i] >= static_cast<uint64_t>(vertexCount))
            return Failure(UTILSPOLYGON_INVALID_ARGUMENT,
                           "facet " + std::to_string(i / 3) + " refers to vertex " +
                               std::to_string(indices[i]) + " of " + std::to_string(vertexCount));
    // the lines are numbered 0 .. vertexCount - 1 for the vertices, then one per facet
    return JoinTextPieces(
        vertexCount + count, threads, kHead, "",
        [&](int64_t begin, int64_t end, std::string& text)
        {
            text.resize(static_cast<size_t>(end - begin) * (kLongestVertex + kLongestFace));
            char* out = text.data();
            for (int64_t line = begin; line < end; ++line)
            {
                if (line < vertexCount)
                {
                    const float* v = vertices + 3 * line;
                    out = PutVertex(out, v[0], v[1], v[2]);
                    continue;
                }
                const uint32_t* f = indices + 3 * (line - vertexCount);
                // Widened before the 1 is added: in 32 bits, index 4294967295 would wrap to 0,
                // which is no 1-based index.
                out = PutFace(out, uint64_t{f[0]} + 1, uint64_t{f[1]} + 1, uint64_t{f[2]} + 1);
            }
            text.resize(static_cast<size_t>(out - text.data()));
        },
        bytes);
}

} // namespace UtilsPolygon::detail
