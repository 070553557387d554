// An OBJ file's own vertex table and face indices, read without merging anything.
#pragma once

#include "api/api_types.h"
#include "mesh/indexed_mesh.h"
#include "readers/text/text_source.h"

#include <cstdint>

namespace UtilsPolygon::detail
{

struct ObjIndicesResult
{
    int64_t skippedFaces = 0;        // faces left out for a corner that names no vertex
    int64_t firstSkippedOffset = -1; // the statement of the first of them
};

// The standard grammar's reading of the text as an indexed mesh: every "v" with three values in file
// order (the coordinates as read), and each face that names only vertices defined before it, split
// as the standard load splits it (c1 c2 c3, c4 c1 c3, c5 c4 c3, ...), so that the soup of the result
// is the standard load's triangles with the vertices as read. The numbers are 32-bit while the
// vertices number fewer than 2^32 - 1. One thread: a count pass sizes the tables, a fill pass writes
// them. OK, OUT_OF_MEMORY, or CHANGED_WHILE_READ when the two passes saw other bytes.
ApiError ReadObjIndices(const char* buffer, int64_t length, IndexedMesh& out, ObjIndicesResult& result);

// The same, the statements taken from `source` a window at a time (each pass reads every window);
// UNREADABLE where a window cannot be read (the source says why).
ApiError ReadObjIndices(TextSource& source, IndexedMesh& out, ObjIndicesResult& result);

} // namespace UtilsPolygon::detail
