// Picks the reader for a file from its name, its size and its first bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace meshinfo
{

enum class Format
{
    Unknown,
    BinaryStl,
    AsciiStl,
    Obj,
};

struct Detection
{
    Format format = Format::Unknown;
    // Why this format was chosen, for the report ("size is 84 + 50 x 12", ".obj extension", ...).
    std::string reason;
};

// Rules, first match wins:
//  1. a name ending in ".obj" (any case) is OBJ;
//  2. a file of exactly 84 + 50 x (the count at byte 80) bytes is binary STL, even when its header
//     begins with "solid" (many exporters write that);
//  3. text that starts with "solid" (any case) after an optional UTF-8 byte order mark and white
//     space is ASCII STL;
//  4. text whose first statements are OBJ keywords ("v ", "f ", "vn", "g", "mtllib", ...) is OBJ;
//  5. bytes that are not text are a binary STL whose size does not match its count: with a name
//     ending in ".stl" whatever the count (a file cut short), otherwise only when the records the
//     count promises fit, with bytes after them;
//  6. anything else is unknown.
Detection DetectFormat(std::string_view name, const char* data, int64_t size);

const char* FormatName(Format format);

// The signed count at byte 80 of a binary STL; 0 for a buffer shorter than the header.
int32_t BinaryStlHeaderCount(const char* data, int64_t size);

} // namespace meshinfo
