// The OBJ count and fill with the choice of placement, for the layers beside LibraryOpenGL.
#pragma once

#include "geometry/geometry.h"

#include <cstdint>

// LibraryOpenGL's fill is this with Placement::Centered. Placement::AsRead runs the same scan and
// the same normal and bounds steps and writes the same _MinMax; it only leaves out the final move.
namespace UtilsPolygon::detail
{

// OBJ: as LibraryOpenGL::GetCountTriangles_OBJ without the 32-bit saturation.
int64_t CountObjTriangles(const char* buffer, int64_t length);

// OBJ: as LibraryOpenGL::GetArray_OBJ with a 64-bit capacity (at least 0) and result. Throws
// std::bad_alloc when the vertex table cannot grow.
int64_t FillObj(const char* buffer, int64_t length, _Triangle* triangles, int64_t capacity, _MinMax* bounds,
                Placement placement);

} // namespace UtilsPolygon::detail
