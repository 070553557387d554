// The OBJ reader on threads: the serial fill's records, bounds and results.
#pragma once

#include "geometry/geometry.h"
#include "threads/work_split.h"

#include <cstdint>
#include <functional>

namespace UtilsPolygon::detail
{

// What FillObj (GetArray_OBJ with 64-bit sizes) does: at most `capacity` records written (none
// when it is 0 or less), their normals computed and the vertices placed as `placement` says,
// `bounds` written; returns the number of records written. Throws std::bad_alloc when the vertex
// table cannot be allocated. `overran`, when not null, is set where the fill can tell that the
// bytes changed during the call (a task whose text, read again, gave other records than its count).
int64_t FillObjParallel(const char* buffer, int64_t length, _Triangle* triangles, int64_t capacity,
                        _MinMax* bounds, Placement placement, const ParallelOptions& options,
                        bool* overran = nullptr);

// Count, allocate and fill in one, on one pool of threads: `allocate(n)` is called once with the
// count (CountObjTriangles, at least what the fill writes), before anything is written, and returns
// an array of at least n records (or throws, which leaves the call). The records, bounds and
// result are those of CountObjTriangles, an array of that count and FillObj.
int64_t LoadObjParallel(const char* buffer, int64_t length,
                        const std::function<_Triangle*(int64_t)>& allocate, _MinMax* bounds,
                        Placement placement, const ParallelOptions& options);

// What CountObjTriangles counts (GetCountTriangles_OBJ without its 32-bit saturation).
int64_t CountObjParallel(const char* buffer, int64_t length, const ParallelOptions& options);

} // namespace UtilsPolygon::detail
