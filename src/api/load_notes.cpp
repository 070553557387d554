// Explanations of the readers' results, for a person reading a report.
#include "api/load_notes.h"

#include "bit_count.h"
#include "planes/orientation.h"
#include "readers/stl_ascii/stl_ascii_scan.h"
#include "readers/text/byte_search.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string_view>

namespace UtilsPolygon::detail
{
namespace
{

bool MatchesAt(const char* data, int64_t size, int64_t p, std::string_view word)
{
    return size - p >= static_cast<int64_t>(word.size()) &&
           std::memcmp(data + p, word.data(), word.size()) == 0;
}

// One line rule for the line numbers and the quotes: LF, CRLF and a CR alone each end one line.
bool IsLineEndByte(char c) { return c == '\n' || c == '\r'; }

// The 1-based line of the byte at `offset`: one more than the line ends before it, a CR that an LF
// follows being one line end with that LF.
int64_t LineOf(const char* data, int64_t size, int64_t offset)
{
    int64_t line = 1 + std::count(data, data + offset, '\n');
    const char* const stop = data + offset;
    for (const char* p = data;
         (p = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(stop - p)))) != nullptr; ++p)
        line += p + 1 == data + size || p[1] != '\n';
    return line;
}

// The line around `offset`, trimmed and shortened, for quoting.
std::string LineText(const char* data, int64_t size, int64_t offset)
{
    int64_t begin = offset, end = offset;
    while (begin > 0 && !IsLineEndByte(data[begin - 1]))
        --begin;
    while (end < size && !IsLineEndByte(data[end]))
        ++end;
    while (begin < end && (data[begin] == ' ' || data[begin] == '\t'))
        ++begin;
    std::string text(data + begin, static_cast<size_t>(std::min<int64_t>(end - begin, 60)));
    // a quote shows printable ASCII only
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            c = '?';
    return text;
}

bool IsFacetPairAt(const char* data, int64_t size, int64_t p)
{
    return p + 1 < size && data[p] == kStlFacetByte && data[p + 1] == kStlFacetNextByte;
}

// An "o" followed by "u" that is not the start of "outer loop": the reader opens a record at
// every such pair, so a solid named "outlet" or "mouse" adds records without vertices.
struct StrayPairs
{
    int64_t total = 0;
    int64_t firstOffset = -1;
};

StrayPairs FindStrayPairs(const char* data, int64_t size)
{
    StrayPairs found;
    for (const char* p = data; (p = static_cast<const char*>(std::memchr(
                                    p, kStlFacetByte, static_cast<size_t>(data + size - p)))) != nullptr;
         ++p)
    {
        const int64_t at = p - data;
        if (!IsFacetPairAt(data, size, at) || MatchesAt(data, size, at, "outer loop"))
            continue;
        if (found.total++ == 0)
            found.firstOffset = at;
    }
    return found;
}

// Occurrences of `word` in the text, lower case as the reader reads it.
int64_t CountOccurrences(const char* data, int64_t size, std::string_view word)
{
    const std::string_view text(data, static_cast<size_t>(size));
    int64_t total = 0;
    for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + word.size()))
        ++total;
    return total;
}

std::string Quote(const char* data, int64_t size, int64_t offset)
{
    return "line " + std::to_string(LineOf(data, size, offset)) + " (\"" + LineText(data, size, offset) +
           "\")";
}

} // namespace

// Found 64 positions at a time with the readers' own pair search; only the pairs, one in about 50
// bytes of a typical file, are compared further.
FacetPairs CountFacetPairs(const char* data, int64_t size)
{
    return CountFacetPairs(data, size, size - 1); // a pair needs the byte after it
}

FacetPairs CountFacetPairs(const char* data, int64_t size, int64_t starts)
{
    FacetPairs found;
    const int64_t lastStart = starts;
    for (int64_t block = 0; block < lastStart; block += 64)
    {
        const int64_t count = lastStart - block < 64 ? lastStart - block : 64;
        uint64_t pairs = MatchMask<Pair<kStlFacetByte, kStlFacetNextByte>>(data + block, count);
        found.total += static_cast<int64_t>(CountBits(pairs));
        for (; pairs != 0; pairs &= pairs - 1)
            found.stray += !MatchesAt(data, size, block + std::countr_zero(pairs), "outer loop");
    }
    return found;
}

std::string Plural(int64_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string AsciiRejectionMessage(const char* data, int64_t size, const StlAsciiRejection& rejection,
                                  int64_t& line)
{
    using Cause = StlAsciiRejection::Cause;
    line = 0;
    std::string why;
    switch (rejection.cause)
    {
    case Cause::None:
    case Cause::Empty: why = "the text is empty"; break;
    case Cause::NoFacetKeyword:
        why =
            std::string_view(data, static_cast<size_t>(size)).find("FACET NORMAL") != std::string_view::npos
                ? "it reads a lower-case \"facet normal \" after a line break or white space, and this text "
                  "writes its keywords in capitals (\"FACET NORMAL\")"
                : "it needs \"facet normal \" (lower case, then a space) after a line break or white space, "
                  "and "
                  "the text has none";
        break;
    case Cause::LoopVertices:
    {
        line = LineOf(data, size, rejection.offset);
        why = "a loop closed with " + Plural(rejection.vertexCount, "vertex", "vertices") +
              " instead of 3, at the \"d\" of " + Quote(data, size, rejection.offset);
        // the loop was opened by the last "ou" before that "d"
        int64_t opener = rejection.offset - 1;
        while (opener >= 0 && !IsFacetPairAt(data, size, opener))
            --opener;
        if (opener >= 0 && !MatchesAt(data, size, opener, "outer loop"))
            why += "; the reader opens a record at every \"o\" followed by \"u\", and the last one before "
                   "it, on " +
                   Quote(data, size, opener) + ", is not \"outer loop\"";
        else if (rejection.vertexCount != 3)
            why +=
                " (a facet with more or fewer vertex lines, or coordinates separated only by TABs, which the "
                "reader does not take as separators)";
        break;
    }
    }
    return "the ASCII STL reader rejected the text: " + why;
}

void AddAsciiNotes(const char* data, int64_t size, int64_t count, int64_t fill, int64_t strayPairs,
                   std::vector<std::string>& notes)
{
    if (fill != count)
        notes.push_back(
            "the count found " + std::to_string(count) + " records and the fill " + std::to_string(fill) +
            ": an \"o\" followed by \"u\" inside an unfinished vertex is counted but opens no record");
    // pairs other than "outer loop" open records of their own (the usual case ends here)
    const StrayPairs stray = (strayPairs >= 0 ? strayPairs : CountFacetPairs(data, size).stray) > 0
                                 ? FindStrayPairs(data, size)
                                 : StrayPairs{};
    // the search again finds none only where the bytes changed since the count
    if (stray.total > 0)
    {
        const int64_t keywords = CountOccurrences(data, size, "facet normal");
        notes.push_back(
            Plural(fill, "record", "records") + " for " +
            Plural(keywords, "\"facet normal\" keyword", "\"facet normal\" keywords") +
            ": the reader opens a record at every \"o\" followed by \"u\", and " +
            Quote(data, size, stray.firstOffset) + " holds one outside \"outer loop\"" +
            (stray.total > 1 ? " (" + std::to_string(stray.total) + " such pairs in the text)" : "") +
            ": a solid named \"outlet\" or \"mouse\" adds records that hold no vertices from the file");
    }
    if (fill == 0)
        notes.push_back("no \"o\" followed by \"u\" opened a record: the model is empty");
}

void AddObjNotes(int64_t count, int64_t fill, std::vector<std::string>& notes)
{
    if (fill != count)
        notes.push_back(
            "the count found " + std::to_string(count) + " triangles and the fill " + std::to_string(fill) +
            ": a corner token that starts with \"v\", or an \"f\" after the third coordinate of a "
            "vertex line, counts differently in the two scans");
    if (fill == 0)
        notes.push_back("no face line with three corners: the model is empty");
}

void AddGeometryNotes(const _Triangle* triangles, int64_t count, const _MinMax& bounds, Placement placement,
                      std::vector<std::string>& notes)
{
    if (count <= 0)
        return;
    // The running bounds never take a NaN, so only an infinite coordinate ("inf", or a number too
    // large for a float) makes them infinite, and only on its own axis.
    const float source[3][2] = {
        {bounds.srcMaxX, bounds.srcMinX}, {bounds.srcMaxY, bounds.srcMinY}, {bounds.srcMaxZ, bounds.srcMinZ}};
    std::string axes;
    int axisCount = 0;
    for (int axis = 0; axis < 3; ++axis)
        if (!std::isfinite(source[axis][0]) || !std::isfinite(source[axis][1]))
        {
            axes += std::string(axes.empty() ? "" : " and ") + "xyz"[axis];
            ++axisCount;
        }
    if (axisCount > 0)
    {
        std::string note = "the bounds as read are not finite on " + axes +
                           " (the file holds a coordinate \"inf\" or one too large for a float)";
        if (placement == Placement::Centered)
            note += axisCount == 1 ? ", so centering leaves no " + axes + " coordinate finite"
                                   : ", so centering leaves no coordinate on those axes finite";
        notes.push_back(note);
        return;
    }
    bool notANumber = false;
    for (int64_t t = 0; t < count; ++t)
    {
        const _Triangle& f = triangles[t];
        if (HeronArea(Vec3{f.v1.x, f.v1.y, f.v1.z}, Vec3{f.v2.x, f.v2.y, f.v2.z},
                      Vec3{f.v3.x, f.v3.y, f.v3.z}) > 0.0f)
            return;
        const float* v = &f.v1.x;
        notANumber = notANumber || std::any_of(v, v + 9, [](float c) { return c != c; });
    }
    // a NaN corner gives no area either, and is no line
    notes.push_back(notANumber
                        ? "no triangle has an area: the corners of each coincide, lie on a line or hold a "
                          "coordinate that is not a number (\"nan\")"
                        : "no triangle has an area: all corners of each coincide or lie on a line (in OBJ, a "
                          "corner that refers to no vertex read so far reads as (0, 0, 0))");
}

} // namespace UtilsPolygon::detail
