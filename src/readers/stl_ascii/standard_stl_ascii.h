// ASCII STL read as its writers mean it: white space separated tokens, keywords in any case, any
// number of solids.
#pragma once

#include "geometry/geometry.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace UtilsPolygon::detail
{

// Space, TAB, LF, VT, FF and CR: the bytes 9 to 13 and 32.
inline bool IsStlSpace(char c) { return c == ' ' || static_cast<unsigned char>(c - '\t') < 5; }

// The first N - 1 (at most 8) bytes of a keyword as a little-endian word.
template <size_t N> constexpr uint64_t KeywordWord(const char (&lower)[N])
{
    uint64_t word = 0;
    for (size_t i = 0; i + 1 < N; ++i)
        word |= uint64_t{static_cast<unsigned char>(lower[i])} << (8 * i);
    return word;
}

// Is the token at p the keyword `lower` (lower-case letters), in any letter case? Setting bit 5
// maps only the two cases of a letter onto its lower case, so no other byte matches. Where eight
// bytes can be read, the keyword is compared as one word.
template <size_t N> inline bool IsStlKeyword(const char* p, const char* end, const char (&lower)[N])
{
    constexpr int64_t size = N - 1;
    static_assert(size <= 8, "keywords of up to eight letters");
    if (end - p < size)
        return false;
    if (std::endian::native == std::endian::little && end - p >= 8)
    {
        constexpr uint64_t mask = size == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * size)) - 1;
        uint64_t word;
        std::memcpy(&word, p, sizeof word);
        if (((word | 0x2020202020202020u) & mask) != KeywordWord(lower))
            return false;
    }
    else
        for (int64_t i = 0; i < size; ++i)
            if ((p[i] | 0x20) != lower[i])
                return false;
    return p + size == end || IsStlSpace(p[size]);
}

// Past the white space at p. Runs of spaces (indentation) are skipped eight bytes at a time.
inline const char* SkipStlSpace(const char* p, const char* end)
{
    while (p != end && IsStlSpace(*p))
    {
        if (std::endian::native == std::endian::little && *p == ' ' && end - p >= 8)
        {
            uint64_t word;
            std::memcpy(&word, p, sizeof word);
            const uint64_t other = word ^ 0x2020202020202020u; // 0 where a byte is a space
            p += other == 0 ? 8 : std::countr_zero(other) / 8;
            continue;
        }
        ++p;
    }
    return p;
}

// The end of the token at p: the first white space byte, or end. Eight bytes at a time: a byte
// below 0x21 sets its high bit in (w - 0x21...) & ~w, and the lowest such bit is exact (a borrow
// only disturbs the bytes above it); control bytes, which are below 0x21 too, belong to the token.
inline const char* StlTokenEnd(const char* p, const char* end)
{
    if constexpr (std::endian::native == std::endian::little)
        while (end - p >= 8)
        {
            uint64_t word;
            std::memcpy(&word, p, sizeof word);
            const uint64_t low = (word - 0x2121212121212121u) & ~word & 0x8080808080808080u;
            if (low == 0)
            {
                p += 8;
                continue;
            }
            p += std::countr_zero(low) / 8;
            if (IsStlSpace(*p))
                return p;
            ++p; // a control byte inside the token
        }
    while (p != end && !IsStlSpace(*p))
        ++p;
    return p;
}

// One solid of the file: its name (the rest of the "solid" line, trimmed, as byte offsets into the
// buffer) and the records it holds.
struct StlSolid
{
    int64_t nameBegin = 0, nameEnd = 0;
    int64_t firstRecord = 0, recordCount = 0;
    bool closed = false; // an "endsolid" closed it
};

// What the grammar expects next. The facet's tokens come in this order.
enum class StlExpect : uint8_t
{
    Solid,      // "solid", or the end of the file once a solid was read
    FacetOrEnd, // "facet" or "endsolid" (or the end: a missing last "endsolid")
    Normal,     // "normal"
    NormalValue,
    Outer,
    Loop,
    Vertex,
    Coordinate,
    EndLoop,
    EndFacet,
};

// Why a standard read gave up, and where: the offset of the token (or of the end of the file).
struct StandardStlRejection
{
    enum class Cause : uint8_t
    {
        None,
        UnexpectedToken, // a token other than the one `expected` names
        UnexpectedEnd,   // the file ends where `expected` should stand
        NotANumber,      // a coordinate token that is not entirely a number
        ShortLoop,       // "endloop" after fewer than three vertices (vertexCount of them)
        LongLoop,        // a fourth "vertex" in one loop
        SolidInSolid,    // "solid" before the previous solid's "endsolid"
        Full,            // more records than the array has room for (the bytes changed while read)
        Unreadable,      // the bytes could not be read (the text source says why)
    };
    Cause cause = Cause::None;
    StlExpect expected = StlExpect::Solid;
    int64_t offset = -1;
    int32_t vertexCount = 0; // ShortLoop only
};

// Everything the grammar carries from one token to the next, so that a read may be cut into pieces
// at any token and resumed.
struct StandardStlState
{
    StlExpect expect = StlExpect::Solid;
    int8_t count = 0;    // values of the normal, or coordinates of the current vertex
    int8_t vertex = 0;   // vertices of the current loop
    int64_t records = 0; // records written
    float corners[9] = {};
    RunningBounds running; // the vertices of every written record, in order
};

// The output of a read: records go to `triangles` (room for `capacity`), solids to `solids`.
struct StandardStlOutput
{
    _Triangle* triangles = nullptr;
    int64_t capacity = 0;
    std::vector<StlSolid>* solids = nullptr;
};

// Reads the tokens that start in [p, stop) (a token that starts before stop is read whole, up to
// `end`, the buffer's end; so is the name of a solid), from `buffer` on, with `state`. Returns
// where it stopped: the first token start at or after stop, or end; on a rejection `rejection` is
// set and the scan stops. Records are written with their normals, their vertices as read.
const char* ScanStandardStl(const char* buffer, const char* p, const char* stop, const char* end,
                            StandardStlState& state, const StandardStlOutput& out,
                            StandardStlRejection& rejection);

// The most records a standard read can produce from `length` bytes (a facet takes at least 80).
int64_t StandardStlCapacity(int64_t length);

struct StandardStlResult
{
    int64_t records = 0; // -1 for a rejected buffer
    StandardStlRejection rejection;
    // The records of a text that was read to its end without a rejection but holds more than the
    // array has room for (Cause::Full from the threaded read); -1 where it is not known.
    int64_t held = -1;
    std::vector<StlSolid> solids;
    std::vector<std::string> names; // each solid's name, where the read copied them (the windowed read)
};

// The end of a read at `state`, after ScanStandardStl over the whole buffer: the file may end
// between solids or inside its last solid; anywhere else it ends inside a facet (a rejection).
// Sets result.records and the last solid's count.
void FinishStandardStl(int64_t length, const StandardStlState& state, StandardStlResult& result);

// The end of a read that was not rejected: `bounds` from the records' vertices, and the records
// moved to the centre of their bounds where the placement asks for it.
void PlaceStandardStl(_Triangle* triangles, int64_t records, const RunningBounds& running, _MinMax* bounds,
                      Placement placement);

// The whole read on the calling thread: the records' normals computed, the vertices placed,
// `bounds` written (not on a rejection).
StandardStlResult FillStandardStlAsciiSerial(const char* buffer, int64_t length, _Triangle* triangles,
                                             int64_t capacity, _MinMax* bounds, Placement placement);

} // namespace UtilsPolygon::detail
