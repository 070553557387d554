// Binary STL output: an 80-byte header naming the writer, the count, and one 50-byte record per facet.
#pragma once

#include "geometry/geometry.h"
#include "readers/stl_binary/stl_binary.h"
#include "writers/encoded_bytes.h"

#include <cstring>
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

// One facet's 50 bytes: the normal recomputed from the vertices (the rule every reader applies), the
// vertices' own bits, a zero attribute.
inline void EncodeRecord(const _Triangle& t, char* out)
{
    const Vec3 n =
        FacetNormal(Vec3{t.v1.x, t.v1.y, t.v1.z}, Vec3{t.v2.x, t.v2.y, t.v2.z}, Vec3{t.v3.x, t.v3.y, t.v3.z});
    const float record[12] = {n.x,    n.y,    n.z,    t.v1.x, t.v1.y, t.v1.z,
                              t.v2.x, t.v2.y, t.v2.z, t.v3.x, t.v3.y, t.v3.z};
    std::memcpy(out, record, sizeof record); // little-endian, as every supported target
    out[kStlRecordDataSize] = 0;             // the attribute
    out[kStlRecordDataSize + 1] = 0;
}

// Fills the records of facets [begin, end) of the written mesh into `records` (the first at
// records[0]), with EncodeRecord. Called from several threads at once, on disjoint ranges.
using RecordSource = std::function<void(int64_t begin, int64_t end, char* records)>;

// The records of the facets `triangles` points to.
RecordSource RecordsOf(const _Triangle* triangles);

// Takes the bytes of a stream; false to stop it.
using ByteSink = std::function<bool(const char* bytes, int64_t size)>;

// The same bytes handed to `sink` block by block (a few megabytes each, the last one shorter), so
// that a file is written without the whole of it in memory: blocks are encoded on up to `threads`
// threads, a few ahead, while `sink` takes the earlier ones in order, one call at a time. Stops at
// the first block `sink` refuses (returns false), with UTILSPOLYGON_NOT_WRITTEN and `sink`'s own
// message kept.
ApiError StreamBinaryStl(const _Triangle* triangles, int64_t count, int threads, const ByteSink& sink);

// The same for the `count` facets that `source` makes.
ApiError StreamBinaryStl(int64_t count, int threads, const RecordSource& source, const ByteSink& sink);

} // namespace UtilsPolygon::detail
