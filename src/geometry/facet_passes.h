// Passes over whole facet records: the binary STL reader's two passes over records that are known
// to lie inside the buffer, and the normal-and-centering pass of readers that place vertices first.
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

// The second pass in place over `count` 12-float facets, for a reader that has placed every vertex
// and fed it to `bounds`: each normal from the vertices as they stand, then the vertices centered.
// Bit for bit ComputeNormal on every facet followed by CenterModel, in one pass over memory.
void NormalizeAndCenterFacets(float* facets, int64_t count, const RunningBounds& bounds);

// The as-read forms of the second pass: the same normals, the vertices copied bit for bit.
void WriteStlFacetsAsRead(const char* records, int64_t count, float* facets);
void NormalizeFacets(float* facets, int64_t count);

// The one-record-at-a-time forms. They are the whole decoder where SSE2 is missing, they finish
// the records that do not fill a group of four, and the tests hold the fast forms to their bits.
RunningBounds GatherStlBoundsScalar(const char* records, int64_t count);
void WriteCenteredStlFacetsScalar(const char* records, int64_t count, const RunningBounds& bounds,
                                  float* facets);

} // namespace UtilsPolygon::detail
