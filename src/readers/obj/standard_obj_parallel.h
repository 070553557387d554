// The standard OBJ read on threads: the serial count and fill's records, parts, notes and bounds.
#pragma once

#include "readers/obj/standard_obj.h"
#include "threads/work_split.h"

namespace UtilsPolygon::detail
{

// What CountStandardObj (the result's count), an array of that count and FillStandardObj give, for
// every input and thread count, in storage that `grow` provides (on one thread it starts at a
// guess and grows; on several it is asked once for the count). Throws std::bad_alloc when the
// working tables cannot be had, and whatever `grow` throws.
StandardObjResult LoadStandardObj(const char* buffer, int64_t length, const RecordGrower& grow,
                                  _MinMax* bounds, Placement placement, const ParallelOptions& options);

// The same, its statements taken from `source`: each thread reads the windows of its own pieces,
// once for their vertices and counts and once for their faces.
StandardObjResult LoadStandardObj(TextSource& source, const RecordGrower& grow, _MinMax* bounds,
                                  Placement placement, const ParallelOptions& options);

} // namespace UtilsPolygon::detail
