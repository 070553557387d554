// Parallel fills of the two text formats: the serial fills' records, bounds and results, on threads.
#pragma once

#include "geometry/geometry.h"
#include "readers/fill_entry_points.h"
#include "utilspolygon/LibraryOpenGL.h"

#include <cstdint>
#include <functional>

namespace UtilsPolygon::detail
{

struct ParallelTextOptions
{
    // 0 = every hardware thread; 1 = the serial reader on the caller's thread, unless chunkSize is set
    int threads = 0;
    // Bytes of text per task; 0 picks a size from the buffer and the thread count. When set, the
    // chunked path runs even on one thread and on small buffers: the tests force tiny tasks so
    // that task boundaries fall between every pair of lines and inside every state of the scan.
    int64_t chunkSize = 0;
    // ASCII STL only, for the tests: tasks start exactly at multiples of chunkSize instead of at
    // the next "o" "u" pair, so that they start in every state of the scan.
    bool exactBoundaries = false;
    // ASCII STL only, for the tests: open no record beyond this many, in place of the serial scan's
    // INT32_MAX (0 keeps that), so that the limit can be reached inside a task.
    int64_t stlRecordLimit = 0;
};

// Buffers shorter than this are read by the serial readers, unless a chunk size is forced:
// starting threads would cost more than it saves.
constexpr int64_t kSerialBelow = int64_t{1} << 20;

// What FillObj (GetArray_OBJ with 64-bit sizes) does: at most `capacity` records written (none
// when it is 0 or less), their normals computed and the vertices placed as `placement` says,
// `bounds` written; returns the number of records written. Throws std::bad_alloc when the vertex
// table cannot be allocated.
int64_t FillObjParallel(const char* buffer, int64_t length, _Triangle* triangles, int64_t capacity,
                        _MinMax* bounds, Placement placement, const ParallelTextOptions& options);

// Count, allocate and fill in one, on one pool of threads: `allocate(n)` is called once with the
// count (CountObjTriangles, at least what the fill writes), before anything is written, and returns
// an array of at least n records (or throws, which leaves the call). The records, bounds and
// result are those of CountObjTriangles, an array of that count and FillObj.
int64_t LoadObjParallel(const char* buffer, int64_t length,
                        const std::function<_Triangle*(int64_t)>& allocate, _MinMax* bounds,
                        Placement placement, const ParallelTextOptions& options);

// What FillStlAscii does: the number of records, or -1 for a rejected buffer (bounds then
// untouched, the records written so far not centered, `rejection` filled when not null). Like the
// serial scan it opens no record beyond INT32_MAX, the count operation's saturation.
int64_t FillStlAsciiParallel(const char* buffer, int64_t length, _Triangle* triangles, _MinMax* bounds,
                             Placement placement, StlAsciiRejection* rejection,
                             const ParallelTextOptions& options);

// What CountObjTriangles counts (GetCountTriangles_OBJ without its 32-bit saturation).
int64_t CountObjParallel(const char* buffer, int64_t length, const ParallelTextOptions& options);

// What GetCountTriangles_ASCII counts ("o" "u" pairs), without its 32-bit saturation.
int64_t CountStlAsciiParallel(const char* buffer, int64_t length, const ParallelTextOptions& options);

} // namespace UtilsPolygon::detail
