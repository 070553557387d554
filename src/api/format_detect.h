// Format detection from the bytes, with the file name as a hint where the bytes do not decide.
#pragma once

#include "utilspolygon/utilspolygon.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace UtilsPolygon::detail
{

struct Detection
{
    utilspolygon_format format = UTILSPOLYGON_FORMAT_UNKNOWN;
    std::string reason;
};

// The bytes the rules read at most: enough text to see past a long comment block at the top of an
// OBJ file, and a binary STL's header.
constexpr int64_t kDetectionPrefix = 64 * 1024;

// The rules of utilspolygon_detect. Reads only [data, data + size).
Detection DetectFormat(const char* data, int64_t size, std::string_view nameHint);

// The same for bytes of which only the first `available` (at least min(size, kDetectionPrefix))
// are at hand, `size` in all (a file read from its start). Reads only [data, data + available).
Detection DetectFormatOfPrefix(const char* data, int64_t available, int64_t size, std::string_view nameHint);

// The signed count at byte 80 of a binary STL; 0 for a buffer shorter than the header.
int32_t BinaryStlHeaderCount(const char* data, int64_t size);

} // namespace UtilsPolygon::detail
