// Bounded byte searches for the text readers: one 16-byte compare-and-mask loop for all of them.
#pragma once

#include "simd.h"

#include <bit>
#include <cstdint>

namespace UtilsPolygon::detail
{

template <char... Bytes> constexpr bool IsAnyOf(char c) { return ((c == Bytes) || ...); }

// A matcher says whether a position matches, one at a time (At) and, with SSE2, sixteen at a time
// (Lanes: byte i is 0xFF exactly where At(p + i) holds, else 0). Both read the bytes from p up to
// kLookAhead bytes past the position(s) they test, so the searches below read up to kLookAhead
// bytes past `last`: the caller keeps them inside its buffer (last = end - kLookAhead).
template <char... Bytes> struct AnyOf
{
    static constexpr int kLookAhead = 0;
    static bool At(const char* p) { return IsAnyOf<Bytes...>(*p); }
#if UTILSPOLYGON_SSE2
    static __m128i Lanes(const char* p)
    {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i hits = _mm_setzero_si128();
        ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(chunk, _mm_set1_epi8(Bytes)))), ...);
        return hits;
    }
#endif
};

// A position whose byte is First and whose next byte is Second.
template <char First, char Second> struct Pair
{
    static constexpr int kLookAhead = 1;
    static bool At(const char* p) { return p[0] == First && p[1] == Second; }
#if UTILSPOLYGON_SSE2
    static __m128i Lanes(const char* p)
    {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
        return _mm_and_si128(_mm_cmpeq_epi8(a, _mm_set1_epi8(First)),
                             _mm_cmpeq_epi8(b, _mm_set1_epi8(Second)));
    }
#endif
};

// The first matching position in [p, last), or last. The vector loop stops at the first block of
// sixteen with a set lane and returns its lowest one, so both halves return the same position.
template <class Matcher> const char* FindFirst(const char* p, const char* last)
{
#if UTILSPOLYGON_SSE2
    for (; last - p >= 16; p += 16)
    {
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(Matcher::Lanes(p)));
        if (mask != 0)
            return p + std::countr_zero(mask);
    }
#endif
    while (p != last && !Matcher::At(p))
        ++p;
    return p;
}

// The number of matching positions in [p, last).
template <class Matcher> int64_t CountMatches(const char* p, const char* last)
{
    int64_t count = 0;
#if UTILSPOLYGON_SSE2
    // each match subtracts -1 from a byte lane; the lanes are summed before any can pass 255
    while (last - p >= 16)
    {
        __m128i lanes = _mm_setzero_si128();
        for (int block = 0; block < 255 && last - p >= 16; ++block, p += 16)
            lanes = _mm_sub_epi8(lanes, Matcher::Lanes(p));
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        count += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
    }
#endif
    for (; p != last; ++p)
        count += Matcher::At(p) ? 1 : 0;
    return count;
}

// One bit per position of the `count` (at most 64) positions from p, bit i for p + i; the bits
// past them stay clear. Sixteen lanes at a time when all 64 are asked for.
template <class Matcher> uint64_t MatchMask(const char* p, int64_t count)
{
    uint64_t mask = 0;
#if UTILSPOLYGON_SSE2
    if (count == 64)
    {
        for (int i = 0; i < 4; ++i)
            mask |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(Matcher::Lanes(p + 16 * i)))}
                    << (16 * i);
        return mask;
    }
#endif
    for (int64_t i = 0; i < count; ++i)
        mask |= Matcher::At(p + i) ? uint64_t{1} << i : 0;
    return mask;
}

// The first byte in [p, end) that is one of `Bytes`, or end. The scans mostly stand on the byte
// they look for already (the space after a number, a line end), where a 16-byte search costs more
// than it saves, so the first byte is tested alone.
template <char... Bytes> const char* FindAny(const char* p, const char* end)
{
    if (p == end || IsAnyOf<Bytes...>(*p))
        return p;
    return FindFirst<AnyOf<Bytes...>>(p, end);
}

} // namespace UtilsPolygon::detail
