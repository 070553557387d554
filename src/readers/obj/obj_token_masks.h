// The OBJ fill's token starts as bit masks, 64 bytes at a time: which bytes are the first, second
// and third coordinates of a vertex line and the first, second, third and later corners of a face.
#pragma once

#include "readers/text/bit_runs.h"
#include "simd.h"

#include <bit>
#include <cstdint>

namespace UtilsPolygon::detail
{

// The fill's rules, for each byte in order: "#" opens a comment, a CR or LF ends the line, in a
// comment nothing counts, after the third coordinate of a vertex line nothing counts, "f" makes a
// face line, "v" followed by a space makes a vertex line, and a byte that is neither a space nor one
// of those and follows a space starts a token: a corner on a face line, a coordinate (the first
// three) on a vertex line. Per line each flag is a run from the byte that sets it to the line end,
// and "the first k of these on the line" is a run too, so a whole block of bytes is a handful of
// carries and masks. Every pass of the parallel fill takes its tokens from here, so they all agree.
struct ObjTokens
{
    uint64_t coords[3];    // first, second and third coordinate of a vertex line
    uint64_t corners[3];   // first, second and third corner of a face line
    uint64_t laterCorners; // fourth corner and later
};

class ObjTokenMasks
{
  public:
    // The tokens of the `count` (1 to 64) bytes at p; `nextIsSpace` tells whether the byte after
    // them exists and is a space. Blocks are fed in order from a line start on.
    ObjTokens Next(const char* p, int64_t count, bool nextIsSpace)
    {
        const Bytes m = Classify(p, count);
        const uint64_t valid = count == 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
        const uint64_t starts = ~m.spaces & ((m.spaces << 1) | spaceCarry) & valid;
        spaceCarry = m.spaces >> 63;

        const uint64_t comment = RunsUntilReset(m.hashes, m.lineEnds, commentCarry);
        const uint64_t spaceAfter = (m.spaces >> 1) | (nextIsSpace && count == 64 ? uint64_t{1} << 63 : 0);
        const uint64_t vertexRegion = RunsUntilReset(m.vs & spaceAfter & ~comment, m.lineEnds, vertexCarry);
        const uint64_t tokens = starts & ~(m.hashes | m.lineEnds | m.fs | m.vs) & ~comment;

        ObjTokens t;
        uint64_t rest = tokens & vertexRegion;
        for (int i = 0; i < 3; ++i)
        {
            t.coords[i] = rest & RunsUntilReset(rest, m.lineEnds, coordCarry[i]);
            rest &= ~t.coords[i];
        }
        // after the third coordinate only the line end counts: no "f" and no corner
        const uint64_t off = RunsUntilReset(t.coords[2], m.lineEnds, offCarry) & ~t.coords[2];
        const uint64_t faceRegion = RunsUntilReset(m.fs & ~comment & ~off, m.lineEnds, faceCarry);
        rest = tokens & faceRegion & ~off;
        for (int i = 0; i < 3; ++i)
        {
            t.corners[i] = rest & RunsUntilReset(rest, m.lineEnds, cornerCarry[i]);
            rest &= ~t.corners[i];
        }
        t.laterCorners = rest;
        return t;
    }

  private:
    struct Bytes
    {
        uint64_t spaces = 0, hashes = 0, lineEnds = 0, fs = 0, vs = 0;
    };

    // The bits of bytes past `count` stay clear.
    static Bytes Classify(const char* p, int64_t count)
    {
        Bytes m;
#if UTILSPOLYGON_SSE2
        if (count == 64)
        {
            for (int i = 0; i < 4; ++i)
            {
                const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
                auto bits = [&chunk, i](char c)
                {
                    const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(c)));
                    return uint64_t{static_cast<uint16_t>(mask)} << (16 * i);
                };
                m.spaces |= bits(' ');
                m.hashes |= bits('#');
                m.lineEnds |= bits('\r') | bits('\n');
                m.fs |= bits('f');
                m.vs |= bits('v');
            }
            return m;
        }
#endif
        for (int64_t i = 0; i < count; ++i)
        {
            const uint64_t bit = uint64_t{1} << i;
            m.spaces |= p[i] == ' ' ? bit : 0;
            m.hashes |= p[i] == '#' ? bit : 0;
            m.lineEnds |= p[i] == '\r' || p[i] == '\n' ? bit : 0;
            m.fs |= p[i] == 'f' ? bit : 0;
            m.vs |= p[i] == 'v' ? bit : 0;
        }
        return m;
    }

    uint64_t spaceCarry = 0, commentCarry = 0, vertexCarry = 0, offCarry = 0, faceCarry = 0;
    uint64_t coordCarry[3] = {0, 0, 0};
    uint64_t cornerCarry[3] = {0, 0, 0};
};

// Calls fn(blockStart, tokens) for the blocks of [p, taskEnd), a task of whole lines.
template <class Fn> inline void ForEachObjBlock(const char* p, const char* taskEnd, const char* end, Fn&& fn)
{
    ObjTokenMasks masks;
    while (p < taskEnd)
    {
        const int64_t count = taskEnd - p < 64 ? taskEnd - p : 64;
        const bool nextIsSpace = end - p > 64 && p[64] == ' ';
        if (!fn(p, masks.Next(p, count, nextIsSpace)))
            return;
        p += count;
    }
}

} // namespace UtilsPolygon::detail
