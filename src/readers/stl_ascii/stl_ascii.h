// The ASCII STL fill with the choice of placement, for the layers beside LibraryOpenGL.
#pragma once

#include "geometry/geometry.h"
#include "readers/text/text_source.h"

#include <cstdint>
#include <limits>

// LibraryOpenGL's fill is this with Placement::Centered. Placement::AsRead runs the same scan and
// the same normal and bounds steps and writes the same _MinMax; it only leaves out the final move.
namespace UtilsPolygon::detail
{

// Why the ASCII STL fill returned -1.
struct StlAsciiRejection
{
    enum class Cause
    {
        None,
        Empty,          // length < 1
        NoFacetKeyword, // no "facet normal " after a CR, LF, TAB or space
        LoopVertices,   // a loop closed with other than three vertices
    };
    Cause cause = Cause::None;
    int64_t offset = -1;     // LoopVertices: the byte that closed the loop (the "d")
    int64_t vertexCount = 0; // LoopVertices: the vertices the loop had
};

// ASCII STL: as LibraryOpenGL::GetArray_ASCII; `rejection`, when not null, receives the cause of a
// -1 and is left alone otherwise. No record is opened at or past `capacity` (the array's records);
// `overran`, when not null, is set when an "o" "u" pair found the array full below the count
// operation's own limit of INT32_MAX: the bytes held more pairs than the sizing count saw.
int32_t FillStlAscii(const char* buffer, int64_t length, _Triangle* triangles, _MinMax* bounds,
                     Placement placement, StlAsciiRejection* rejection,
                     int64_t capacity = std::numeric_limits<int64_t>::max(), bool* overran = nullptr);

// The same over the text of `source`, read a window at a time: -1 as well where a window cannot be
// read (the source says why; nothing is centered).
int64_t FillStlAscii(TextSource& source, _Triangle* triangles, _MinMax* bounds, Placement placement,
                     StlAsciiRejection* rejection, int64_t capacity = std::numeric_limits<int64_t>::max(),
                     bool* overran = nullptr);

} // namespace UtilsPolygon::detail
