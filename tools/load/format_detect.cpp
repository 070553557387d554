// Format detection: by extension, by the binary STL size rule, then by the text's first words.
#include "load/format_detect.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace meshinfo
{
namespace
{

constexpr int64_t kBinaryHeaderSize = 84;
constexpr int64_t kBinaryRecordSize = 50;
// Enough text to see past a long comment block at the top of an OBJ file.
constexpr int64_t kSniffSize = 64 * 1024;

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool HasExtension(std::string_view name, std::string_view extension)
{
    if (name.size() < extension.size())
        return false;
    const std::string_view tail = name.substr(name.size() - extension.size());
    return std::equal(tail.begin(), tail.end(), extension.begin(),
                      [](char a, char b) { return LowerAscii(a) == b; });
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Text has no NUL and no control bytes other than white space; the floats of binary records
// almost always contain some. Bytes of 0x80 and above are allowed (UTF-8 names).
bool LooksLikeText(const char* data, int64_t size)
{
    const int64_t n = std::min(size, kSniffSize);
    for (int64_t i = 0; i < n; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if ((c < 0x20 && !IsBlank(static_cast<char>(c))) || c == 0x7F)
            return false;
    }
    return true;
}

int64_t SkipBomAndBlanks(const char* data, int64_t size)
{
    int64_t p = 0;
    if (size >= 3 && static_cast<unsigned char>(data[0]) == 0xEF &&
        static_cast<unsigned char>(data[1]) == 0xBB && static_cast<unsigned char>(data[2]) == 0xBF)
        p = 3;
    while (p < size && IsBlank(data[p]))
        ++p;
    return p;
}

bool StartsWithSolid(const char* data, int64_t size)
{
    const int64_t p = SkipBomAndBlanks(data, size);
    constexpr std::string_view kSolid = "solid";
    if (size - p < static_cast<int64_t>(kSolid.size()))
        return false;
    for (size_t i = 0; i < kSolid.size(); ++i)
        if (LowerAscii(data[p + static_cast<int64_t>(i)]) != kSolid[i])
            return false;
    return true;
}

// Nearly every statement (line) among the first kSniffSize bytes begins with an OBJ keyword or is
// a comment, and there is at least one vertex ("v"). A few strangers are allowed: exporters add
// their own statements, and lines continued with a backslash begin with whatever follows.
bool LooksLikeObj(const char* data, int64_t size)
{
    static constexpr std::string_view kKeywords[] = {
        "v",      "vt",     "vn",       "vp",       "f",      "l",     "p",          "g",
        "o",      "s",      "mg",       "mtllib",   "usemtl", "t",     "call",       "csh",
        "maplib", "usemap", "lod",      "cstype",   "deg",    "bmat",  "step",       "curv",
        "curv2",  "surf",   "parm",     "trim",     "hole",   "scrv",  "sp",         "end",
        "con",    "bevel",  "c_interp", "d_interp", "ctech",  "stech", "shadow_obj", "trace_obj"};
    const int64_t n = std::min(size, kSniffSize);
    const bool truncatedSniff = n < size;
    int64_t statements = 0, strangers = 0;
    bool sawVertex = false;
    bool continued = false;
    int64_t p = SkipBomAndBlanks(data, n);
    while (p < n)
    {
        int64_t lineEnd = p;
        while (lineEnd < n && data[lineEnd] != '\n' && data[lineEnd] != '\r')
            ++lineEnd;
        if (lineEnd == n && truncatedSniff)
            break; // the last line may be cut off by the sniff window
        int64_t wordEnd = p;
        while (wordEnd < lineEnd && !IsBlank(data[wordEnd]))
            ++wordEnd;
        const std::string_view word(data + p, static_cast<size_t>(wordEnd - p));
        if (!continued && !word.empty() && word[0] != '#')
        {
            ++statements;
            if (std::find(std::begin(kKeywords), std::end(kKeywords), word) == std::end(kKeywords))
                ++strangers;
            sawVertex = sawVertex || word == "v";
        }
        int64_t last = lineEnd;
        while (last > p && IsBlank(data[last - 1]))
            --last;
        continued = last > p && data[last - 1] == '\\';
        p = lineEnd;
        while (p < n && IsBlank(data[p]))
            ++p;
    }
    return sawVertex && strangers * 20 <= statements;
}

} // namespace

int32_t BinaryStlHeaderCount(const char* data, int64_t size)
{
    if (size < kBinaryHeaderSize)
        return 0;
    int32_t count;
    std::memcpy(&count, data + 80, sizeof count);
    return count;
}

Detection DetectFormat(std::string_view name, const char* data, int64_t size)
{
    // the bytes first: a binary STL named .obj is a binary STL
    const int32_t count = BinaryStlHeaderCount(data, size);
    const int64_t records = size >= kBinaryHeaderSize ? (size - kBinaryHeaderSize) / kBinaryRecordSize : 0;
    const bool wholeRecords =
        size >= kBinaryHeaderSize && (size - kBinaryHeaderSize) % kBinaryRecordSize == 0;
    if (wholeRecords && count >= 0 && records == count)
        return {Format::BinaryStl, "size is 84 + 50 x " + std::to_string(count) + " bytes"};
    // a zero count cannot begin text, so records after it are a binary STL whose exporter left the
    // count out
    if (wholeRecords && count == 0 && records > 0)
        return {Format::BinaryStl,
                "size is 84 + 50 x " + std::to_string(records) + " bytes, though the header counts 0"};

    const bool text = LooksLikeText(data, size);
    if (text && StartsWithSolid(data, size))
        return {Format::AsciiStl, "text starts with \"solid\""};
    if (text && LooksLikeObj(data, size))
        return {Format::Obj, "text reads as OBJ statements"};
    if (!text && size >= kBinaryHeaderSize && count >= 0 &&
        kBinaryHeaderSize + kBinaryRecordSize * static_cast<int64_t>(count) <= size)
        return {Format::BinaryStl, "not text; the header count fits, with bytes after the records"};

    // the bytes leave a doubt: the name decides
    if (HasExtension(name, ".obj"))
        return {Format::Obj, text ? "text that reads as no known format, named .obj"
                                  : "not text and not a binary STL whose count fits, named .obj"};
    if (!text && HasExtension(name, ".stl"))
        return {Format::BinaryStl,
                ".stl extension and not text, but the size does not match the header count"};
    if (text)
        return {Format::Unknown, "text that neither starts with \"solid\" nor reads as OBJ"};
    return {Format::Unknown, "neither text nor a binary STL whose header count fits the size"};
}

const char* FormatName(Format format)
{
    switch (format)
    {
    case Format::BinaryStl: return "binary STL";
    case Format::AsciiStl: return "ASCII STL";
    case Format::Obj: return "OBJ";
    case Format::Unknown: break;
    }
    return "unknown";
}

} // namespace meshinfo
