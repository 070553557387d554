// The high-level load of a text by the standard grammar: records, bounds, notes and parts.
#pragma once

#include "api/api_types.h"
#include "api/mesh_loader.h"
#include "readers/text/text_source.h"

namespace UtilsPolygon::detail
{

// Fills `mesh` (triangles, bounds, info counts, notes, parts) from an ASCII STL or OBJ text.
ApiError LoadStandardText(utilspolygon_format format, const char* bytes, int64_t length,
                          const LoadRequest& request, utilspolygon_mesh& mesh);

// The standard ASCII STL part of it, from a source of windows (the bytes in memory, or a file read
// by each thread a window at a time). A text that is rejected from a source with no bytes in memory
// sets `needsBytes` (the caller loads the bytes whole for the message, which names the place).
ApiError LoadStandardStl(TextSource& source, const LoadRequest& request, utilspolygon_mesh& mesh,
                         bool& needsBytes);

// The standard OBJ part of it, from a source of windows. OBJ has no rejection: a face that names
// no vertex is left out, with a note that names the line of the first.
ApiError LoadStandardObjFrom(TextSource& source, const LoadRequest& request, utilspolygon_mesh& mesh);

} // namespace UtilsPolygon::detail
