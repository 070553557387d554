// The standard OBJ grammar's statements: tokens, continuation lines, comments, keywords, and the
// arguments of vertex, face and part statements, shared by the serial read and the threaded one.
#pragma once

#include "bit_count.h"
#include "geometry/geometry.h"
#include "readers/obj/obj_vertex_table.h"
#include "readers/text/byte_search.h"
#include "readers/text/text_scan.h"

#include <array>
#include <bit>
#include <cstdint>
#include <vector>

namespace UtilsPolygon::detail::standard_obj
{

// Space, TAB, FF and VT separate tokens; CR and LF end the line; a "\\" may continue it. Every
// other byte belongs to a token: one table lookup per byte tells the two apart.
enum ByteKind : uint8_t
{
    kTokenByte,
    kSeparator,
    kLineEnd,
    kBackslash,
};

constexpr std::array<uint8_t, 256> kByteKinds = []
{
    std::array<uint8_t, 256> kinds{};
    for (const char c : {' ', '\t', '\f', '\v'})
        kinds[static_cast<unsigned char>(c)] = kSeparator;
    kinds['\n'] = kinds['\r'] = kLineEnd;
    kinds['\\'] = kBackslash;
    return kinds;
}();

inline uint8_t KindOf(char c) { return kByteKinds[static_cast<unsigned char>(c)]; }
inline bool IsSeparator(char c) { return KindOf(c) == kSeparator; }
inline bool IsLineEnd(char c) { return KindOf(c) == kLineEnd; }

// A "\" whose line ends after it (blanks may stand between): the next line continues this one.
// Returns the start of the next line, or nullptr.
inline const char* ContinuedLine(const char* p, const char* end)
{
    const char* q = p + 1;
    while (q != end && IsSeparator(*q))
        ++q;
    if (q == end)
        return q;
    if (!IsLineEnd(*q))
        return nullptr;
    return q + (*q == '\r' && q + 1 != end && q[1] == '\n' ? 2 : 1);
}

// To the next token start, or to the statement's end: a line end, a "#" or the end.
inline const char* SkipSeparators(const char* p, const char* end)
{
    // the common case: one space, then a token
    if (end - p >= 2 && *p == ' ' && KindOf(p[1]) == kTokenByte)
        return p + 1;
    for (;;)
    {
        while (p != end && IsSeparator(*p))
            ++p;
        if (p == end || *p != '\\')
            return p;
        const char* next = ContinuedLine(p, end);
        if (next == nullptr)
            return p;
        p = next;
    }
}

// CR, LF and "#" where a token would start: one lookup.
constexpr std::array<bool, 256> kStatementEnds = []
{
    std::array<bool, 256> ends{};
    ends['\n'] = ends['\r'] = ends['#'] = true;
    return ends;
}();

inline bool EndsStatement(const char* p, const char* end)
{
    return p == end || kStatementEnds[static_cast<unsigned char>(*p)];
}

// A "#" opens a comment where a token would start; inside a token ("1.#IND") it is a byte of it.
inline const char* TokenEnd(const char* p, const char* end)
{
    for (; p != end; ++p)
    {
        const uint8_t kind = KindOf(*p);
        if (kind == kTokenByte)
            continue;
        if (kind != kBackslash || ContinuedLine(p, end) != nullptr)
            break;
    }
    return p;
}

// After a statement's last token: past its comment, if any, to its line end, token by token.
inline const char* FinishStatementByTokens(const char* p, const char* end)
{
    for (;;)
    {
        p = SkipSeparators(p, end);
        if (p == end || IsLineEnd(*p))
            return p;
        if (*p == '#')
        {
            while (p != end && !IsLineEnd(*p))
                ++p;
            return p;
        }
        p = TokenEnd(p, end);
    }
}

// The same, found with the byte search: the line end, unless blanks and a "\\" stand before it,
// where only the token by token reading tells a continuation from a comment's last byte.
inline const char* FinishStatement(const char* p, const char* end)
{
    const char* lineEnd = FindAny<'\r', '\n'>(p, end);
    const char* last = lineEnd;
    while (last != p && IsSeparator(last[-1]))
        --last;
    if (last != p && last[-1] == '\\')
        return FinishStatementByTokens(p, end);
    return lineEnd;
}

// The tokens of a statement from p (after its keyword) to its end, and where it ends: what the
// token loop and FinishStatement give. Where the line holds no "\\" and no "#" (so no
// continuation and no comment), the statement is the line and its tokens are the token bytes that
// follow a separator (or p), found sixteen bytes at a time, each block classified once; any other
// line, and a line that ends within sixteen bytes of the end, takes the loop.
inline const char* CountTokens(const char* p, const char* end, int64_t& tokens)
{
#if UTILSPOLYGON_SSE2
    int64_t found = 0;
    unsigned before = 1; // the byte before p counts as a separator
    for (const char* q = p; end - q >= 16; q += 16)
    {
        const unsigned lineEnds = static_cast<unsigned>(_mm_movemask_epi8(AnyOf<'\r', '\n'>::Lanes(q)));
        const unsigned inLine = (lineEnds & (0u - lineEnds)) - 1u; // the bytes before the first line end
        if ((static_cast<unsigned>(_mm_movemask_epi8(AnyOf<'\\', '#'>::Lanes(q))) & inLine & 0xFFFFu) != 0)
            break;
        const unsigned separators =
            static_cast<unsigned>(_mm_movemask_epi8(AnyOf<' ', '\t', '\f', '\v'>::Lanes(q)));
        found +=
            static_cast<int64_t>(CountBits(~separators & ((separators << 1) | before) & inLine & 0xFFFFu));
        if (lineEnds != 0)
        {
            tokens = found;
            return q + std::countr_zero(lineEnds);
        }
        before = (separators >> 15) & 1u;
    }
#endif
    int64_t count = 0;
    for (p = SkipSeparators(p, end); !EndsStatement(p, end); p = SkipSeparators(p, end))
    {
        ++count;
        p = TokenEnd(p, end);
    }
    tokens = count;
    return FinishStatement(p, end);
}

enum class Statement
{
    Vertex,
    Face,
    Part,
    Other,
};

// Calls onStatement(kind, argumentsStart) for each statement that starts before `stop` (a line
// start that no "\\" continues, or the end), which returns where the statement ends (at its line
// end or the end).
template <class OnStatement>
void ForEachStatement(const char* p, const char* stop, const char* end, OnStatement&& onStatement)
{
    while (p < stop)
    {
        // most lines start with their keyword, right after the line end before them
        const uint8_t first = KindOf(*p);
        if (first == kLineEnd)
        {
            ++p;
            continue;
        }
        if (first != kTokenByte)
        {
            p = SkipSeparators(p, end);
            if (p == end)
                return;
            if (IsLineEnd(*p))
            {
                ++p;
                continue;
            }
        }
        const char* keywordEnd = TokenEnd(p, end);
        Statement kind = Statement::Other;
        if (keywordEnd - p == 1)
        {
            switch (*p)
            {
            case 'v': kind = Statement::Vertex; break; // "v x y z"
            case 'f': kind = Statement::Face; break;   // "f c1 c2 c3 ..."
            case 'g':                                  // "g name", "o name"
            case 'o': kind = Statement::Part; break;
            default: break;
            }
        }
        p = onStatement(kind, keywordEnd);
    }
}

// An OBJ reference: 1 to count names a vertex, -1 the last one read, -count the first.
inline bool NamesVertex(int64_t reference, int64_t count)
{
    return (reference >= 1 && reference <= count) || (reference < 0 && reference + count >= 0);
}

// The arguments of "v x y z": true with the vertex when three values stand there (a fourth is
// ignored). `p` moves to the end of the last value read.
inline bool ReadVertex(const char*& p, const char* end, Vec3& vertex)
{
    float c[3];
    int n = 0;
    for (p = SkipSeparators(p, end); n < 3 && !EndsStatement(p, end); p = SkipSeparators(p, end))
        p = TokenEnd(ScanFloat(p, end, c[n++]), end);
    vertex = Vec3{c[0], c[1], c[2]};
    return n == 3;
}

// fn(reference) for each corner of "f c1 c2 ...", read as atol reads the token (7/3/2 is 7).
// `p` moves to the statement's end.
template <class Fn> inline void ForEachCorner(const char*& p, const char* end, Fn&& fn)
{
    for (p = SkipSeparators(p, end); !EndsStatement(p, end); p = SkipSeparators(p, end))
    {
        int64_t reference;
        const char* digitsEnd = nullptr;
        if (std::endian::native == std::endian::little && end - p >= 8 && IsDigit(*p))
        {
            // the common corner, up to seven digits read at once: all that ScanLong would read
            uint64_t value;
            const int digits = ReadEightDigits(p, value);
            if (digits < 8)
            {
                reference = static_cast<int64_t>(value);
                digitsEnd = p + digits;
            }
        }
        if (digitsEnd == nullptr)
            digitsEnd = ScanLong(p, end, reference);
        p = TokenEnd(digitsEnd, end);
        fn(reference);
    }
}

// The vertex indices (ReferenceIndex against the first `defined` vertices) of "f c1 c2 ...", in
// `indices` (grown as needed). Returns the corner count; `valid` is false when a corner names no
// vertex. `p` moves to the statement's end.
inline int64_t ReadFaceIndices(const char*& p, const char* end, int64_t defined,
                               std::vector<int64_t>& indices, bool& valid)
{
    int64_t cornerCount = 0;
    valid = true;
    ForEachCorner(p, end,
                  [&](int64_t reference)
                  {
                      const int64_t index = ReferenceIndex(reference, defined);
                      valid = valid && index >= 0;
                      if (static_cast<size_t>(cornerCount) == indices.size())
                          indices.resize(2 * indices.size() + 16);
                      indices[static_cast<size_t>(cornerCount++)] = index;
                  });
    return cornerCount;
}

// Whether the arguments of "v ..." make a vertex (ReadVertex's answer, without converting them).
// `p` moves to the statement's end.
inline bool IsVertex(const char*& p, const char* end)
{
    int64_t tokens;
    p = CountTokens(p, end, tokens);
    return tokens >= 3;
}

// The name of "g name" or "o name": the rest of the line, trimmed, up to a comment.
inline void ReadPartName(const char* p, const char* end, const char*& first, const char*& last)
{
    first = SkipSeparators(p, end);
    last = first;
    while (last != end && !IsLineEnd(*last) && !(*last == '#' && IsSeparator(last[-1])))
        ++last;
    while (last != first && IsSeparator(last[-1]))
        --last;
}

} // namespace UtilsPolygon::detail::standard_obj
