// Task boundaries at line starts: a text buffer split into runs of whole lines.
#pragma once

#include "readers/text/byte_search.h"

#include <cstdint>
#include <vector>

namespace UtilsPolygon::detail
{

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
