// ASCII STL reader: one keyword check, then a single byte-triggered pass over the text.
#include "geometry/geometry.h"
#include "readers/fill_entry_points.h"
#include "readers/text_scan.h"
#include "simd.h"

#include <bit>
#include <cstring>
#include <limits>

namespace UtilsPolygon
{
namespace
{

struct StlKeyword
{
    const char* text;
    int32_t length;
};

// The format's keywords. The reader does not match them as words: the keyword check compares
// all of "facet normal ", and the scan reacts to single bytes taken from the others.
constexpr StlKeyword StlKeywords[7] = {
    {"facet normal ", 13}, {"outer loop", 10}, {"endsolid", 8}, {"endfacet", 8},
    {"endloop", 7},        {"vertex ", 7},     {"solid ", 6},
};

// Bytes that may stand before the accepted "facet normal ".
constexpr char StlDelimiters[4] = {'\r', '\n', '\t', ' '};

constexpr const StlKeyword& kFacetKeyword = StlKeywords[0];
constexpr char kFacetFirst = StlKeywords[1].text[0];  // "o" of "outer loop"
constexpr char kFacetSecond = StlKeywords[1].text[1]; // "u" of "outer loop"
constexpr char kLoopEnd = StlKeywords[4].text[2];     // "d" of "endloop"
constexpr char kVertexByte = StlKeywords[5].text[5];  // "x" of "vertex "
// Inside a vertex only a space arms a number; TAB, CR and LF do not.
constexpr char kNumberArm = ' ';

static_assert(kFacetFirst == 'o' && kFacetSecond == 'u' && kLoopEnd == 'd' && kVertexByte == 'x');

bool IsStlDelimiter(char c)
{
    for (const char d : StlDelimiters)
        if (c == d)
            return true;
    return false;
}

// Is "facet normal " anywhere after a delimiter? Only its presence matters: the scan starts
// again at byte 0. (A keyword at byte 0 has no byte before it and is not accepted.)
bool HasFacetKeyword(const char* buffer, int64_t length)
{
    const int64_t keywordSize = kFacetKeyword.length;
    if (length < keywordSize + 1)
        return false;
    const char* p = buffer + 1;
    const char* const lastStart = buffer + length - keywordSize;
    while (p <= lastStart)
    {
        const void* hit = std::memchr(p, kFacetKeyword.text[0], static_cast<size_t>(lastStart - p + 1));
        if (hit == nullptr)
            return false;
        p = static_cast<const char*>(hit);
        if (std::memcmp(p, kFacetKeyword.text, static_cast<size_t>(keywordSize)) == 0 &&
            IsStlDelimiter(p[-1]))
            return true;
        ++p;
    }
    return false;
}

bool IsFacetPair(const char* p) { return p[0] == kFacetFirst && p[1] == kFacetSecond; }

// Both pair searches take pair starts in [p, last) with last one before the buffer end, so the
// second byte of every pair they test lies inside the buffer.

// The first pair start in [p, last), or last.
const char* FindFacetPair(const char* p, const char* last)
{
#if UTILSPOLYGON_SSE2
    const __m128i first = _mm_set1_epi8(kFacetFirst), second = _mm_set1_epi8(kFacetSecond);
    for (; last - p >= 16; p += 16)
    {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
        const int mask =
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, second)));
        if (mask != 0)
            return p + std::countr_zero(static_cast<unsigned>(mask));
    }
#endif
    while (p != last && !IsFacetPair(p))
        ++p;
    return p;
}

// The number of pair starts in [p, last).
int64_t CountFacetPairs(const char* p, const char* last)
{
    int64_t count = 0;
#if UTILSPOLYGON_SSE2
    // each match subtracts -1 from a byte lane; the lanes are summed before any can pass 255
    const __m128i first = _mm_set1_epi8(kFacetFirst), second = _mm_set1_epi8(kFacetSecond);
    while (last - p >= 16)
    {
        __m128i lanes = _mm_setzero_si128();
        for (int block = 0; block < 255 && last - p >= 16; ++block, p += 16)
        {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
            lanes = _mm_sub_epi8(lanes, _mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, second)));
        }
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        count += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
    }
#endif
    for (; p != last; ++p)
        count += IsFacetPair(p) ? 1 : 0;
    return count;
}

// The first byte in [p, last) equal to a, b or c, or last.
const char* FindAnyOf(const char* p, const char* last, char a, char b, char c)
{
#if UTILSPOLYGON_SSE2
    const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c);
    for (; last - p >= 16; p += 16)
    {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb)), _mm_cmpeq_epi8(x, vc));
        const int mask = _mm_movemask_epi8(hit);
        if (mask != 0)
            return p + std::countr_zero(static_cast<unsigned>(mask));
    }
#endif
    while (p != last && *p != a && *p != b && *p != c)
        ++p;
    return p;
}

// A number that starts with a digit or point (after an optional sign) and is not hexadecimal
// consists of digits, points, exponent letters and signs only. None of these bytes triggers
// anything in the states that follow a number, so the scan may resume at the number's end.
bool IsPlainDecimal(const char* p, const char* end)
{
    if (*p == '+' || *p == '-')
        ++p;
    if (p == end || !(detail::IsDigit(*p) || *p == '.'))
        return false;
    return !(*p == '0' && end - p > 1 && (p[1] == 'x' || p[1] == 'X'));
}

} // namespace

int32_t LibraryOpenGL::GetCountTriangles_ASCII(const char* buffer, int64_t length)
{
    if (length <= 1)
        return 0;
    const int64_t count = CountFacetPairs(buffer, buffer + length - 1);
    return count > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                       : static_cast<int32_t>(count);
}

int32_t detail::FillStlAscii(const char* buffer, int64_t length, _Triangle* triangles, _MinMax* bounds,
                             Placement placement, StlAsciiRejection* rejection)
{
    using Cause = StlAsciiRejection::Cause;
    if (length < 1 || !HasFacetKeyword(buffer, length))
    {
        if (rejection != nullptr)
            *rejection = StlAsciiRejection{length < 1 ? Cause::Empty : Cause::NoFacetKeyword};
        return -1;
    }

    float* const facets = reinterpret_cast<float*>(triangles);
    const char* const end = buffer + length;
    // the last byte is never examined on its own, only as the second byte of a pair or inside a
    // number that starts before it
    const char* const last = end - 1;
    // the count saturates at INT32_MAX records, so the fill opens no record beyond that
    constexpr int64_t kLastFacetIndex = std::numeric_limits<int32_t>::max() - 1;

    int64_t facetIndex = -1;
    bool inLoop = false;
    bool inVertex = false;
    bool afterSpace = false;
    int64_t vertexNumber = 0;
    int32_t coordNumber = 0;
    float* vertexSlot = nullptr;
    detail::RunningBounds running;

    const char* p = buffer;
    while (p < last)
    {
        // jump to the next byte that can change something in the current state
        if (!inLoop)
            p = FindFacetPair(p, last);
        else if (!inVertex)
            p = FindAnyOf(p, last, kLoopEnd, kVertexByte, kFacetFirst);
        else if (!afterSpace)
            p = FindAnyOf(p, last, kLoopEnd, kNumberArm, kNumberArm);
        if (p == last)
            break;
        const char b = *p;

        if (inLoop && b == kLoopEnd)
        {
            inLoop = inVertex = afterSpace = false;
            if (vertexNumber != 3)
            {
                if (rejection != nullptr)
                    *rejection = StlAsciiRejection{Cause::LoopVertices, p - buffer, vertexNumber};
                return -1;
            }
            vertexNumber = 0;
            ++p;
            continue;
        }
        if (inVertex)
        {
            if (b == kNumberArm)
                afterSpace = true;
            else if (afterSpace)
            {
                // a number starts here, whatever the byte: TAB, CR and LF are skipped by the
                // conversion, a letter reads as 0
                for (;;)
                {
                    ++coordNumber;
                    double value;
                    const char* numberEnd = detail::ScanDouble(p, end, value);
                    if (vertexNumber <= 3)
                        vertexSlot = facets + 12 * facetIndex + 3 * vertexNumber;
                    vertexSlot[coordNumber - 1] = static_cast<float>(value);
                    afterSpace = false;
                    const bool plain = IsPlainDecimal(p, end) && numberEnd > p;
                    p = plain ? numberEnd : p + 1;
                    if (coordNumber == 3)
                    {
                        inVertex = false;
                        coordNumber = 0;
                        if (vertexNumber == 3)
                        {
                            float* facet = facets + 12 * facetIndex;
                            detail::ExtendBounds(running, facet[3], facet[4], facet[5]);
                            detail::ExtendBounds(running, facet[6], facet[7], facet[8]);
                            detail::ExtendBounds(running, facet[9], facet[10], facet[11]);
                            detail::ComputeNormal(facet);
                        }
                        break;
                    }
                    // one space, then a byte that is neither a space nor "d": the next number
                    // starts there, without a trip through the dispatch
                    if (!plain || last - p < 2 || p[0] != kNumberArm || p[1] == kNumberArm ||
                        p[1] == kLoopEnd)
                        break;
                    ++p;
                }
                continue;
            }
            ++p;
            continue;
        }
        switch (b)
        {
        case kVertexByte: // "vertex "
            inVertex = true;
            ++vertexNumber;
            break;
        case kFacetFirst: // "outer loop"
            if (p[1] == kFacetSecond && facetIndex < kLastFacetIndex)
            {
                // a loop still open is abandoned without its vertex test; the record starts as
                // +0, so what the scan does not write never hands back the host's old memory
                ++facetIndex;
                std::memset(facets + 12 * facetIndex, 0, 12 * sizeof(float));
                inLoop = true;
                vertexNumber = 0;
                ++p; // the "u" triggers nothing
            }
            break;
        default: break;
        }
        ++p;
    }

    const int64_t recordCount = facetIndex + 1;
    if (placement == Placement::Centered)
        detail::CenterModel(facets, recordCount, running, bounds);
    else
        detail::WriteBounds(running, bounds);
    return static_cast<int32_t>(recordCount);
}

int32_t LibraryOpenGL::GetArray_ASCII(const char* buffer, int64_t length, _Triangle* triangles,
                                      _MinMax* bounds)
{
    return detail::FillStlAscii(buffer, length, triangles, bounds, detail::Placement::Centered, nullptr);
}

} // namespace UtilsPolygon
