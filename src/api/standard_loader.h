// The high-level load of a text by the standard grammar: records, bounds, notes and parts.
#pragma once

#include "api/api_types.h"
#include "api/mesh_loader.h"

namespace UtilsPolygon::detail
{

// Fills `mesh` (triangles, bounds, info counts, notes, parts) from an ASCII STL or OBJ text.
ApiError LoadStandardText(utilspolygon_format format, const char* bytes, int64_t length,
                          const LoadRequest& request, utilspolygon_mesh& mesh);

} // namespace UtilsPolygon::detail
