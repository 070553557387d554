// The standard OBJ read on threads: the serial count and fill's records, parts, notes and bounds.
#pragma once

#include "readers/obj/standard_obj.h"
#include "threads/parallel_options.h"

#include <functional>

namespace UtilsPolygon::detail
{

// What CountStandardObj, an array of that count and FillStandardObj give, for every input and
// thread count: `allocate(n)` is called once with the count (`count` receives it) before anything
// is written and returns an array of at least n records (or throws, which leaves the call). Throws
// std::bad_alloc when the working tables cannot be had.
StandardObjResult LoadStandardObj(const char* buffer, int64_t length,
                                  const std::function<_Triangle*(int64_t)>& allocate, _MinMax* bounds,
                                  Placement placement, const ParallelTextOptions& options, int64_t& count);

} // namespace UtilsPolygon::detail
