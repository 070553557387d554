// ASCII STL read as its writers mean it: white space separated tokens, keywords in any case, any
// number of solids.
#pragma once

#include "geometry/geometry.h"

#include <cstdint>
#include <vector>

namespace UtilsPolygon::detail
{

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
    };
    Cause cause = Cause::None;
    StlExpect expected = StlExpect::Solid;
    int64_t offset = -1;
    int32_t vertexCount = 0;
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
// set and the scan stops. Records are written with zero normals, their vertices as read.
const char* ScanStandardStl(const char* buffer, const char* p, const char* stop, const char* end,
                            StandardStlState& state, const StandardStlOutput& out,
                            StandardStlRejection& rejection);

// The most records a standard read can produce from `length` bytes (a facet takes at least 80).
int64_t StandardStlCapacity(int64_t length);

struct StandardStlResult
{
    int64_t records = 0; // -1 for a rejected buffer
    StandardStlRejection rejection;
    std::vector<StlSolid> solids;
};

// The whole read: the records' normals computed, the vertices placed, `bounds` written (not on a
// rejection). `threads` as in the high-level options; the result is the same for every value.
StandardStlResult FillStandardStlAscii(const char* buffer, int64_t length, _Triangle* triangles,
                                       int64_t capacity, _MinMax* bounds, Placement placement, int threads,
                                       int64_t chunkSize = 0);

} // namespace UtilsPolygon::detail
