// Binary STL output: an 80-byte header naming the writer, the count, and one 50-byte record per facet.
#pragma once

#include "writers/encoded_bytes.h"

#include <functional>

namespace UtilsPolygon::detail
{

// The header's text, padded with zero bytes to 80.
constexpr char kBinaryStlHeader[] = "binary STL written by utilspolygon";

// Every record carries the facet normal recomputed from its vertices (the rule every reader applies),
// the vertices' own bits and a zero attribute. Fails for more than 2^31 - 1 facets (the count
// readers take as signed) or when the memory cannot be had. The records are written on up to `threads`
// threads.
ApiError EncodeBinaryStl(const _Triangle* triangles, int64_t count, int threads, EncodedBytes& bytes);

// Records per block of StreamBinaryStl: a block fits in the caches' reach.
constexpr int64_t kBinaryStlBlockRecords = 1 << 16;

// The same bytes handed to `sink` block by block (a few megabytes each, the last one shorter), so
// that a file is written without the whole of it in memory: each block is encoded on up to
// `threads` threads while one of them hands the block before it to `sink`. Stops at the first block
// `sink` refuses (returns false), with UTILSPOLYGON_NOT_WRITTEN and `sink`'s own message kept.
ApiError StreamBinaryStl(const _Triangle* triangles, int64_t count, int threads,
                         const std::function<bool(const char* bytes, int64_t size)>& sink);

} // namespace UtilsPolygon::detail
