// ASCII STL text: the layout every reader expects, one keyword line per step of a facet.
#include "writers/stl_ascii_writer.h"

#include "geometry/geometry.h"
#include "writers/float_text.h"
#include "writers/text_pieces.h"

#include <cstring>

namespace UtilsPolygon::detail
{
namespace
{

// The longest facet: the fixed words and three spaces per line plus twelve floats.
constexpr size_t kLongestFacet = 128 + 12 * (kFloatTextSize + 1);

// Returns the new end of the text, so that calls chain. Nothing is checked here: the room comes
// from the resize in FormatFacets.
char* Put(char* out, const char* text, size_t size)
{
    std::memcpy(out, text, size);
    return out + size;
}

// For string literals: N counts the terminating null, which must not reach the text.
template <size_t N> char* Put(char* out, const char (&text)[N]) { return Put(out, text, N - 1); }

char* PutTriple(char* out, float x, float y, float z)
{
    out = WriteFloatText(out, x);
    *out++ = ' ';
    out = WriteFloatText(out, y);
    *out++ = ' ';
    out = WriteFloatText(out, z);
    *out++ = '\n';
    return out;
}

void FormatFacets(const _Triangle* triangles, int64_t begin, int64_t end, std::string& text)
{
    // Sized once for the worst case, so the loop writes through a plain pointer with no growth.
    // The fixed words take 92 of the 128 bytes allowed per facet, and each float has one more byte
    // for its separator; longer wording must still fit.
    text.resize(static_cast<size_t>(end - begin) * kLongestFacet);
    char* out = text.data();
    for (int64_t i = begin; i < end; ++i)
    {
        const _Triangle& t = triangles[i];
        const Vec3 n = FacetNormal(Vec3{t.v1.x, t.v1.y, t.v1.z}, Vec3{t.v2.x, t.v2.y, t.v2.z},
                                   Vec3{t.v3.x, t.v3.y, t.v3.z});
        out = Put(out, "  facet normal ");
        out = PutTriple(out, n.x, n.y, n.z);
        out = Put(out, "    outer loop\n      vertex ");
        out = PutTriple(out, t.v1.x, t.v1.y, t.v1.z);
        out = Put(out, "      vertex ");
        out = PutTriple(out, t.v2.x, t.v2.y, t.v2.z);
        out = Put(out, "      vertex ");
        out = PutTriple(out, t.v3.x, t.v3.y, t.v3.z);
        out = Put(out, "    endloop\n  endfacet\n");
    }
    // Cuts the unused tail, as most floats are shorter than the limit.
    text.resize(static_cast<size_t>(out - text.data()));
}

} // namespace

ApiError EncodeAsciiStl(const _Triangle* triangles, int64_t count, int threads, EncodedBytes& bytes)
{
    // Each piece depends only on its own facet range, so the split among threads cannot change the
    // text. An empty mesh has no facets to format between the two solid lines.
    return JoinTextPieces(
        count, threads, "solid utilspolygon\n", "endsolid utilspolygon\n",
        [&](int64_t begin, int64_t end, std::string& text) { FormatFacets(triangles, begin, end, text); },
        bytes);
}

} // namespace UtilsPolygon::detail
