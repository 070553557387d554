// The readers' fill operations with the choice of placement, for the layers beside LibraryOpenGL.
#pragma once

#include "geometry/geometry.h"

#include <cstdint>

// LibraryOpenGL's fills are these with Placement::Centered. Placement::AsRead runs the same scan and
// the same normal and bounds steps and writes the same _MinMax; it only leaves out the final move.
namespace UtilsPolygon::detail
{

// Binary STL: as LibraryOpenGL::GetArray.
int32_t FillStlBinary(const char* buffer, int64_t length, float* facets, _MinMax* bounds,
                      Placement placement);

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
// -1 and is left alone otherwise.
int32_t FillStlAscii(const char* buffer, int64_t length, _Triangle* triangles, _MinMax* bounds,
                     Placement placement, StlAsciiRejection* rejection);

// OBJ: as LibraryOpenGL::GetCountTriangles_OBJ without the 32-bit saturation.
int64_t CountObjTriangles(const char* buffer, int64_t length);

// OBJ: as LibraryOpenGL::GetArray_OBJ with a 64-bit capacity (at least 0) and result. Throws
// std::bad_alloc when the vertex table cannot grow.
int64_t FillObj(const char* buffer, int64_t length, _Triangle* triangles, int64_t capacity, _MinMax* bounds,
                Placement placement);

} // namespace UtilsPolygon::detail
