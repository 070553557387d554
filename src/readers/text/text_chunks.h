// Splitting a text buffer into tasks of whole lines.
#pragma once

#include "readers/text/byte_search.h"

#include <cstdint>
#include <vector>

namespace UtilsPolygon::detail
{

// Bytes per task: the requested size, or enough tasks for about eight per thread, each between
// 64 KiB and 4 MiB, so that threads that finish early take over the rest.
inline int64_t TextChunkSize(int64_t length, int threads, int64_t requested)
{
    if (requested > 0)
        return requested;
    int64_t size = length / (8 * int64_t{threads > 0 ? threads : 1});
    size = size < (int64_t{64} << 10) ? int64_t{64} << 10 : size;
    return size > (int64_t{4} << 20) ? int64_t{4} << 20 : size;
}

// Task boundaries 0 = b[0] < b[1] < ... < b[n] = length, each after the first CR or LF at or past a
// multiple of chunkSize: every task starts at a line start.
inline std::vector<int64_t> LineStarts(const char* buffer, int64_t length, int64_t chunkSize)
{
    std::vector<int64_t> starts{0};
    const char* const end = buffer + length;
    for (int64_t raw = chunkSize; raw < length; raw += chunkSize)
    {
        const int64_t from = raw - 1 > starts.back() ? raw - 1 : starts.back();
        const char* lineEnd = FindAny<'\r', '\n'>(buffer + from, end);
        if (lineEnd == end)
            break;
        const int64_t start = lineEnd - buffer + 1;
        if (start > starts.back() && start < length)
            starts.push_back(start);
        // a line longer than a chunk: go on from its end
        if (start > raw)
            raw = start - start % chunkSize;
    }
    starts.push_back(length);
    return starts;
}

} // namespace UtilsPolygon::detail
