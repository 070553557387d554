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

// The bytes decide; the name is a hint only where they leave a doubt. First match wins:
//  1. a file of exactly 84 + 50 x (the count at byte 80) bytes is binary STL, even when its header
//     begins with "solid" (many exporters write that), and so is one of 84 + 50 x n bytes whose
//     count is 0 (an exporter that left the count out);
//  2. text that starts with "solid" (any case) after an optional UTF-8 byte order mark and white
//     space is ASCII STL;
//  3. text whose first statements are OBJ keywords ("v ", "f ", "vn", "g", "mtllib", ...) is OBJ;
//  4. bytes that are not text, whose header count's records fit with bytes after them, are binary STL;
//  5. a name ending in ".obj" (any case) is OBJ (an OBJ in UTF-16, or with unusual statements);
//  6. bytes that are not text with a name ending in ".stl" are a binary STL cut short;
//  7. anything else is unknown.
Detection DetectFormat(std::string_view name, const char* data, int64_t size);

const char* FormatName(Format format);

// The signed count at byte 80 of a binary STL; 0 for a buffer shorter than the header.
int32_t BinaryStlHeaderCount(const char* data, int64_t size);

} // namespace meshinfo
