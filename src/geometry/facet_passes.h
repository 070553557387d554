// The record writer that every reader ends with: each facet's normal from its vertices, and the
// vertices moved to center the model (or left as read), in one pass over memory.
#pragma once

#include "geometry/geometry.h"

#include <cstdint>

namespace UtilsPolygon::detail
{

// Records of 48 data bytes, `recordSize` (48 or more) bytes apart at any alignment: stored normal,
// v1, v2, v3, twelve little-endian floats. Writes 12 floats per record into `facets`: the normal
// recomputed from the vertices as read, then the vertices placed as `placement` says on `bounds`.
// Bit for bit ComputeNormal on every facet followed by CenterModel (for Placement::Centered).
// How the writer stores the facets: through the caches, or with streaming stores that go around
// them, which is faster when several threads write an output much larger than the caches and slower
// on one thread. The bits are the same; streaming falls back to cached stores where `facets` is not
// 16-byte aligned or SSE2 is missing.
enum class FacetStores
{
    Cached,
    Streaming,
};

void WriteFacets(const char* records, int64_t recordSize, int64_t count, const RunningBounds& bounds,
                 Placement placement, float* facets, FacetStores stores = FacetStores::Cached);

// The same over `count` 12-float facets in place, for a reader that has placed every vertex and fed
// it to `bounds`.
void WriteFacetsInPlace(float* facets, int64_t count, const RunningBounds& bounds, Placement placement);

// The one-record-at-a-time form of WriteFacets. It is the whole writer where SSE2 is missing, it
// finishes the records that do not fill a group of four, and the tests hold the fast form to its bits.
void WriteFacetsScalar(const char* records, int64_t recordSize, int64_t count, const RunningBounds& bounds,
                       Placement placement, float* facets);

} // namespace UtilsPolygon::detail
