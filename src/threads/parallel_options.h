// How a parallel text reader is asked to run: threads, task size and the tests' forcing knobs.
#pragma once

#include <cstdint>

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

} // namespace UtilsPolygon::detail
