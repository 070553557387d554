// The two passes of the binary STL reader over records that are known to lie inside the buffer.
#pragma once

#include "geometry/geometry.h"

#include <cstdint>

namespace UtilsPolygon::detail
{

// Records are 50 bytes apart; only their first 48 bytes (stored normal, three vertices) are read.
constexpr int64_t kStlRecordSize = 50;

// First pass, read-only: the bounds of vertices 1, 2 and 3 of each of `count` records, fed to
// ExtendBounds in file order.
RunningBounds GatherStlBounds(const char* records, int64_t count);

// Second pass: 12 floats per record into `facets`, the normal recomputed from the vertices as read
// and the vertices already centered on `bounds`.
void WriteCenteredStlFacets(const char* records, int64_t count, const RunningBounds& bounds, float* facets);

// The one-record-at-a-time forms. They are the whole decoder where SSE2 is missing, they finish
// the records that do not fill a group of four, and the tests hold the fast forms to their bits.
RunningBounds GatherStlBoundsScalar(const char* records, int64_t count);
void WriteCenteredStlFacetsScalar(const char* records, int64_t count, const RunningBounds& bounds,
                                  float* facets);

} // namespace UtilsPolygon::detail
