// The standard ASCII STL read on threads: the serial read's records, solids, bounds and rejection.
#pragma once

#include "readers/stl_ascii/standard_stl_ascii.h"
#include "readers/text/text_source.h"
#include "threads/work_split.h"

namespace UtilsPolygon::detail
{

// What FillStandardStlAsciiSerial gives, for every input and thread count. `capacity` is the room
// of `triangles`; StandardStlCapacity(length) holds every facet the bytes can form (a read that
// finds more, because the bytes changed during the call, is rejected with Cause::Full). On threads
// the pieces are read into storage of their own and copied into `triangles` once the text is
// accepted, so an array too small for the text is not written: the read is rejected with
// Cause::Full and `held` says how many records the text holds.
StandardStlResult FillStandardStlAscii(const char* buffer, int64_t length, _Triangle* triangles,
                                       int64_t capacity, _MinMax* bounds, Placement placement,
                                       const ParallelOptions& options);

// The same read from a source of windows (a file read a few MB at a time by each thread): the
// solids' names are copied into the result's `names`, their offsets are offsets in the text. A
// window the source cannot read stops the read with Cause::Unreadable.
StandardStlResult FillStandardStlAscii(TextSource& source, _Triangle* triangles, int64_t capacity,
                                       _MinMax* bounds, Placement placement, const ParallelOptions& options);

} // namespace UtilsPolygon::detail
