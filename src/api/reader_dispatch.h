// The one place where a high-level load reaches a reader: count, then fill, for one format.
#pragma once

#include "geometry/geometry.h"
#include "readers/stl_ascii/stl_ascii.h"
#include "threads/work_split.h"
#include "utilspolygon/utilspolygon.h"

#include <cstdint>

// A parallel count or fill goes behind these two functions: each splits its work as SplitWork says
// for `parallel`, and whatever runs gives the bits of the serial readers.
namespace UtilsPolygon::detail
{

// The number of records to allocate: the count operation of a text format (64-bit, not saturated),
// or for binary STL the records the fill will write (the header count, at least 0, clamped to the
// records present).
int64_t CountRecords(utilspolygon_format format, const char* bytes, int64_t length,
                     const ParallelOptions& parallel);

// The binary STL part of it for a header count already read: at least 0, at most the records present.
int64_t BinaryStlRecordsToRead(int32_t headerCount, int64_t length);

struct FillResult
{
    int64_t records = 0;         // records written; -1 for a rejected ASCII STL
    StlAsciiRejection rejection; // ASCII STL: why -1
    bool bytesChanged = false;   // the fill saw bytes other than those the count saw
};

// Fills `triangles`, which has room for `capacity` = CountRecords(...) records, and `bounds`; no
// fill reads or writes past either, whatever the bytes do during the call (a host may rewrite them
// from another thread). For binary STL, exactly `capacity` records. Throws std::bad_alloc when the
// OBJ vertex table cannot grow.
FillResult FillRecords(utilspolygon_format format, const char* bytes, int64_t length, _Triangle* triangles,
                       int64_t capacity, _MinMax* bounds, Placement placement,
                       const ParallelOptions& parallel);

} // namespace UtilsPolygon::detail
