// The indexed OBJ read of a file, its statements read a window at a time.
#pragma once

#include "api/api_types.h"
#include "mesh/indexed_mesh.h"
#include "utilspolygon/utilspolygon.h"

#include <cstdint>

namespace UtilsPolygon::detail
{

// The indexed read of the OBJ file at `path` (not null) with the options `o`, checked as the read of
// bytes checks them; the file is read `window` bytes at a time (0 for the default) by each pass, so
// that no copy of it is made. The errors of the read of bytes, of opening the file, and
// CHANGED_WHILE_READ where it shrinks or grows meanwhile.
ApiError ReadIndexedObjFile(const char* path, const utilspolygon_load_options& o, int64_t window,
                            IndexedMesh& out);

} // namespace UtilsPolygon::detail
