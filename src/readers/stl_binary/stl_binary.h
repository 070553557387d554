// Binary STL layout, the fill with the choice of placement and the read-only bounds pass.
#pragma once

#include "geometry/geometry.h"
#include "threads/work_split.h"

#include <cstdint>
#include <cstring>

namespace UtilsPolygon::detail
{

// An 80-byte header, a signed 32-bit little-endian count at offset 80, then records 50 bytes apart.
constexpr int64_t kStlCountOffset = 80;
constexpr int64_t kStlHeaderSize = 84;
constexpr int64_t kStlRecordSize = 50;
// Only the stored normal and the three vertices of a record are read; the two attribute bytes of
// the last record may be missing from a buffer without losing anything.
constexpr int64_t kStlRecordDataSize = 48;

// The signed count of a buffer of at least kStlHeaderSize bytes.
inline int32_t StlHeaderCount(const char* buffer)
{
    int32_t count;
    std::memcpy(&count, buffer + kStlCountOffset, sizeof count);
    return count;
}

// The size of a file of `records` records, attribute bytes included.
constexpr int64_t StlFileSize(int64_t records) { return kStlHeaderSize + kStlRecordSize * records; }

// Records whose data bytes lie inside a buffer of `length` bytes: what the fill can read.
constexpr int64_t StlRecordsPresent(int64_t length)
{
    return length < kStlHeaderSize + kStlRecordDataSize
               ? 0
               : (length - kStlHeaderSize - kStlRecordDataSize) / kStlRecordSize + 1;
}

// As LibraryOpenGL::GetArray, which is this with Placement::Centered. Placement::AsRead runs the
// same normal and bounds steps and writes the same _MinMax; it only leaves out the final move.
int32_t FillStlBinary(const char* buffer, int64_t length, float* facets, _MinMax* bounds,
                      Placement placement);

// The bounds of vertices 1, 2 and 3 of each of `count` records, fed to ExtendBounds in file order.
RunningBounds GatherStlBounds(const char* records, int64_t count);

// The one-record-at-a-time form: the whole pass where SSE2 is missing, and the tests' yardstick.
RunningBounds GatherStlBoundsScalar(const char* records, int64_t count);

// FillStlBinary (LibraryOpenGL::GetArray with a placement) split as SplitWork says for the
// records the fill reads (kRecordSplit), with the same records, bounds and result for every input.
// A task's run of records (options.chunk) is rounded up to a multiple of four. Where the threads
// or the small table of run bounds cannot be had, it is the serial fill. Never fails.
int32_t FillStlBinaryParallel(const char* buffer, int64_t length, float* facets, _MinMax* bounds,
                              Placement placement, const ParallelOptions& options);

// The fill of both above without the header: exactly `count` records from `records` (the byte after
// the count), split as FillStlBinaryParallel. The high-level load reads the header
// once, sizes its array from that reading and hands the same number here, so that bytes which
// change during the call change the triangles but never how many records are read or written.
void FillStlBinaryRecords(const char* records, int64_t count, float* facets, _MinMax* bounds,
                          Placement placement, const ParallelOptions& options);

} // namespace UtilsPolygon::detail
