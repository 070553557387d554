// Parallel fills of the two text formats: the serial fills' records, bounds and results, on threads.
#pragma once

#include "utilspolygon/LibraryOpenGL.h"

#include <cstdint>
#include <functional>

namespace UtilsPolygon::detail
{

struct ParallelTextOptions
{
    // 0 = every hardware thread; 1 = the serial fill on the caller's thread, unless chunkSize is set
    int threads = 0;
    // Bytes of text per task; 0 picks a size from the buffer and the thread count. When set, the
    // chunked path runs even on one thread: the tests force tiny chunks so that chunk boundaries
    // fall between every pair of lines and inside every state of the ASCII STL scan.
    int64_t chunkSize = 0;
};

// What GetArray_OBJ does, with 64-bit sizes: at most `capacity` records written (none when it is 0
// or less), their normals computed and the model centered, `bounds` written; returns the number of
// records written.
int64_t FillObjParallel(const char* buffer, int64_t length, _Triangle* triangles, int64_t capacity,
                        _MinMax* bounds, const ParallelTextOptions& options);

// Count, allocate and fill in one: `allocate(n)` is called once, before anything is written, with
// the number of records the fill writes, and returns an array of at least that many (or throws,
// which leaves the call). The records, bounds and result are those of GetCountTriangles_OBJ, an
// array of its count and GetArray_OBJ: the fill's face lines never have more corners than the
// count's, so an array of the count is never cut short, and the fill writes exactly this number.
int64_t LoadObjParallel(const char* buffer, int64_t length,
                        const std::function<_Triangle*(int64_t)>& allocate, _MinMax* bounds,
                        const ParallelTextOptions& options);

// What GetArray_ASCII does, with 64-bit sizes: returns the number of records, or -1 for a rejected
// buffer (bounds then untouched, records written so far not centered). No record is opened beyond
// `recordLimit` (GetArray_ASCII's limit is INT32_MAX, the count's saturation).
int64_t FillStlAsciiParallel(const char* buffer, int64_t length, _Triangle* triangles, int64_t recordLimit,
                             _MinMax* bounds, const ParallelTextOptions& options);

// What GetCountTriangles_OBJ counts, without its 32-bit saturation.
int64_t CountObjParallel(const char* buffer, int64_t length, const ParallelTextOptions& options);

// What GetCountTriangles_ASCII counts ("o" "u" pairs), without its 32-bit saturation.
int64_t CountStlAsciiParallel(const char* buffer, int64_t length, const ParallelTextOptions& options);

} // namespace UtilsPolygon::detail
