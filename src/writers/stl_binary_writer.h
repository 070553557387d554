// Binary STL output: an 80-byte header naming the writer, the count, and one 50-byte record per facet.
#pragma once

#include "writers/encoded_bytes.h"

namespace UtilsPolygon::detail
{

// The header's text, padded with zero bytes to 80.
constexpr char kBinaryStlHeader[] = "binary STL written by utilspolygon";

// Every record carries the facet normal recomputed from its vertices (the rule every reader applies),
// the vertices' own bits and a zero attribute. Fails for more than 2^31 - 1 facets (the count
// readers take as signed) or when the memory cannot be had. The records are written on up to `threads`
// threads.
ApiError EncodeBinaryStl(const _Triangle* triangles, int64_t count, int threads, EncodedBytes& bytes);

} // namespace UtilsPolygon::detail
