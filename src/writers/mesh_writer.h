// A mesh written in one of the three formats, to bytes or to a file that replaces its destination.
#pragma once

#include "writers/encoded_bytes.h"

#include <string>

namespace UtilsPolygon::detail
{

// The format a path's extension asks for: ".stl" (any case) binary STL, ".obj" OBJ; else unknown.
utilspolygon_format FormatForPath(const std::string& path);

// The triangles in `format` (binary STL, ASCII STL or OBJ).
ApiError EncodeMesh(const _Triangle* triangles, int64_t count, utilspolygon_format format, int threads,
                    EncodedBytes& bytes);

} // namespace UtilsPolygon::detail
