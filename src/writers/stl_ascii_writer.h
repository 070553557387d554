// ASCII STL output, every coordinate as the shortest text that reads back as the same float.
#pragma once

#include "writers/encoded_bytes.h"

namespace UtilsPolygon::detail
{

// "solid utilspolygon", a facet per triangle with its recomputed normal, "endsolid utilspolygon".
// Formatted on up to `threads` threads, in pieces that join to the one-thread text byte for byte.
ApiError EncodeAsciiStl(const _Triangle* triangles, int64_t count, int threads, EncodedBytes& bytes);

} // namespace UtilsPolygon::detail
