// The ASCII STL reader on threads: the serial fill's records, bounds and results.
#pragma once

#include "geometry/geometry.h"
#include "readers/stl_ascii/stl_ascii.h"
#include "threads/work_split.h"

#include <cstdint>
#include <limits>

namespace UtilsPolygon::detail
{

// What FillStlAscii does: the number of records, or -1 for a rejected buffer (bounds then
// untouched, the records written so far not centered, `rejection` filled when not null). Like the
// serial scan it opens no record beyond INT32_MAX, the count operation's saturation, nor at or
// past `capacity`. `overran`, when not null, is set where the fill can tell that the bytes changed
// during the call: more "o" "u" pairs than the array holds, or threads that met other records than
// the plan they shared.
int64_t FillStlAsciiParallel(const char* buffer, int64_t length, _Triangle* triangles, _MinMax* bounds,
                             Placement placement, StlAsciiRejection* rejection,
                             const ParallelOptions& options,
                             int64_t capacity = std::numeric_limits<int64_t>::max(), bool* overran = nullptr);

// The same over the text of `source`, each thread reading the windows of its own tasks: -1 as well
// where a window cannot be read (the source says why).
int64_t FillStlAsciiParallel(TextSource& source, _Triangle* triangles, _MinMax* bounds, Placement placement,
                             StlAsciiRejection* rejection, const ParallelOptions& options,
                             int64_t capacity = std::numeric_limits<int64_t>::max(), bool* overran = nullptr);

// What GetCountTriangles_ASCII counts ("o" "u" pairs), without its 32-bit saturation.
int64_t CountStlAsciiParallel(const char* buffer, int64_t length, const ParallelOptions& options);

} // namespace UtilsPolygon::detail
