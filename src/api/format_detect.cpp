// Format detection: the binary STL size rule, the text's first words, then the name's extension.
#include "api/format_detect.h"

#include "readers/stl_binary/stl_binary.h"

#include <algorithm>

namespace UtilsPolygon::detail
{
namespace
{

constexpr int64_t kSniffSize = kDetectionPrefix;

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

// Text with a few stray control bytes (a NUL, a Ctrl-Z, a byte of a damaged transfer) is still
// text: at most one byte in 64 among the first kSniffSize. Binary records hold far more (the two
// attribute bytes of every 50-byte record alone are one in 25, and most floats hold some).
bool MostlyText(const char* data, int64_t size)
{
    const int64_t n = std::min(size, kSniffSize);
    int64_t control = 0;
    for (int64_t i = 0; i < n; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        control += (c < 0x20 && !IsBlank(static_cast<char>(c))) || c == 0x7F;
    }
    return control * 64 <= n;
}

bool StartsWithUtf16Mark(const char* data, int64_t size)
{
    if (size < 2)
        return false;
    const unsigned char a = static_cast<unsigned char>(data[0]), b = static_cast<unsigned char>(data[1]);
    return (a == 0xFE && b == 0xFF) || (a == 0xFF && b == 0xFE);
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
bool LooksLikeObj(const char* data, int64_t available, int64_t size)
{
    static constexpr std::string_view kKeywords[] = {
        "v",      "vt",     "vn",       "vp",       "f",      "l",     "p",          "g",
        "o",      "s",      "mg",       "mtllib",   "usemtl", "t",     "call",       "csh",
        "maplib", "usemap", "lod",      "cstype",   "deg",    "bmat",  "step",       "curv",
        "curv2",  "surf",   "parm",     "trim",     "hole",   "scrv",  "sp",         "end",
        "con",    "bevel",  "c_interp", "d_interp", "ctech",  "stech", "shadow_obj", "trace_obj"};
    const int64_t n = std::min(available, kSniffSize);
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
    return size < kStlHeaderSize ? 0 : StlHeaderCount(data);
}

Detection DetectFormat(const char* data, int64_t size, std::string_view nameHint)
{
    return DetectFormatOfPrefix(data, size, size, nameHint);
}

Detection DetectFormatOfPrefix(const char* data, int64_t available, int64_t size, std::string_view nameHint)
{
    const int32_t count = BinaryStlHeaderCount(data, available);
    const int64_t expectedSize = StlFileSize(count);
    // many exporters begin the header of a binary file with "solid", so the size comes first
    if (size >= kStlHeaderSize && count >= 0 && size == expectedSize)
        return {UTILSPOLYGON_FORMAT_BINARY_STL, "size is " + std::to_string(kStlHeaderSize) + " + " +
                                                    std::to_string(kStlRecordSize) + " x " +
                                                    std::to_string(count) + " bytes"};

    const bool text = LooksLikeText(data, available);
    // a stray byte in such a text is the ASCII reader's to report, with its line
    if (StartsWithSolid(data, available) && (text || MostlyText(data, available)))
        return {UTILSPOLYGON_FORMAT_ASCII_STL, text
                                                   ? "text starts with \"solid\""
                                                   : "text starts with \"solid\" (with stray control bytes)"};
    if (text && LooksLikeObj(data, available, size))
        return {UTILSPOLYGON_FORMAT_OBJ, "text reads as OBJ statements"};
    // a binary STL followed by other data; random bytes rarely hold a count that fits
    if (!text && size >= kStlHeaderSize && count >= 0 && expectedSize < size)
        return {UTILSPOLYGON_FORMAT_BINARY_STL,
                "not text; the header count fits, with bytes after the records"};

    // the bytes do not decide: the name may
    const std::string_view kind = text                                   ? "text"
                                  : StartsWithUtf16Mark(data, available) ? "UTF-16 text"
                                                                         : "not text";
    if (HasExtension(nameHint, ".obj"))
        return {UTILSPOLYGON_FORMAT_OBJ, ".obj name; the bytes (" + std::string(kind) + ") do not decide"};
    if (HasExtension(nameHint, ".stl"))
    {
        if (text)
            return {UTILSPOLYGON_FORMAT_ASCII_STL, ".stl name and text that does not start with \"solid\""};
        return {UTILSPOLYGON_FORMAT_BINARY_STL,
                ".stl name and not text, but the size does not match the header count"};
    }
    if (size == 0)
        return {UTILSPOLYGON_FORMAT_UNKNOWN, "no bytes"};
    if (text)
        return {UTILSPOLYGON_FORMAT_UNKNOWN, "text that neither starts with \"solid\" nor reads as OBJ"};
    if (kind == "UTF-16 text")
        return {UTILSPOLYGON_FORMAT_UNKNOWN, "UTF-16 text; the readers read 8-bit text"};
    return {UTILSPOLYGON_FORMAT_UNKNOWN, "neither text nor a binary STL whose header count fits the size"};
}

} // namespace UtilsPolygon::detail
