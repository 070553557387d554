// Wavefront OBJ output, every coordinate as the shortest text that reads back as the same float.
#pragma once

#include "writers/encoded_bytes.h"

namespace UtilsPolygon::detail
{

// A triangle soup has no shared vertex table: each facet gets its own three "v" lines, followed by
// one "f" line per facet with absolute 1-based indices, so that reading the file back gives every
// facet with its own corners, in order, whatever vertices are equal.
ApiError EncodeObj(const _Triangle* triangles, int64_t count, int threads, EncodedBytes& bytes);

// An indexed mesh: `vertexCount` vertices (three floats each) and `count` facets of three 0-based
// indices into them, written as one "v" line per vertex and one "f" line per facet. Fails for an
// index outside the table.
ApiError EncodeIndexedObj(const float* vertices, int64_t vertexCount, const uint32_t* indices, int64_t count,
                          int threads, EncodedBytes& bytes);

} // namespace UtilsPolygon::detail
