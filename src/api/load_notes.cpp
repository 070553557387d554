// Explanations of the readers' results, for a person reading a report.
#include "api/load_notes.h"

#include "bit_count.h"
#include "planes/orientation.h"
#include "readers/stl_ascii/stl_ascii_scan.h"
#include "readers/stl_ascii/stl_ascii_windows.h"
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

// The same for a text read from `source`; -1 where it cannot be read.
int64_t LineOf(TextSource& source, WindowBuffer& buffer, int64_t offset)
{
    int64_t line = 1;
    // a CR is judged by the byte after it
    const bool readable =
        stl_ascii::ForEachLookaheadRange(source, buffer, 0, offset, 1,
                                         [&](const TextWindow& window, int64_t from, int64_t to)
                                         {
                                             line +=
                                                 LineOf(window.At(from), window.end - from, to - from) - 1;
                                             return to;
                                         });
    return readable ? line : -1;
}

// The line around `offset`, trimmed and shortened, for quoting; empty where it cannot be read.
std::string LineText(TextSource& source, WindowBuffer& buffer, int64_t offset)
{
    constexpr int64_t kStep = 4096;
    constexpr size_t kShown = 60;
    TextWindow window;
    // the line's start: back a window at a time to the byte after a line end, or the text's start
    int64_t begin = offset;
    while (begin > 0)
    {
        const int64_t from = std::max<int64_t>(0, begin - kStep);
        if (!stl_ascii::RawWindow(source, buffer, from, begin - from, window))
            return std::string();
        const char* p = window.At(begin);
        while (p > window.At(from) && !IsLineEndByte(p[-1]))
            --p;
        begin = stl_ascii::OffsetOf(window, p);
        if (begin > from)
            break;
    }
    // then its bytes up to its end, white space at its start left out
    std::string text;
    bool leading = true, ended = false;
    for (int64_t at = begin; !ended && at < source.Size() && text.size() < kShown;)
    {
        if (!stl_ascii::RawWindow(source, buffer, at, kStep, window))
            return std::string();
        for (const char* p = window.At(at); p != window.End() && text.size() < kShown; ++p)
        {
            if (IsLineEndByte(*p))
            {
                ended = true;
                break;
            }
            if (!leading || (*p != ' ' && *p != '\t'))
                text += *p;
            leading = leading && text.empty();
        }
        at = window.end;
    }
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

StrayPairs FindStrayPairs(const char* data, int64_t size, int64_t starts)
{
    StrayPairs found;
    for (const char* p = data; (p = static_cast<const char*>(std::memchr(
                                    p, kStlFacetByte, static_cast<size_t>(data + starts - p)))) != nullptr;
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

// The same over a text read from `source`; total -1 where it cannot be read.
StrayPairs FindStrayPairs(TextSource& source, WindowBuffer& buffer)
{
    StrayPairs found;
    const bool readable = stl_ascii::ForEachLookaheadRange(
        source, buffer, 0, source.Size(), kFacetPairLookahead,
        [&](const TextWindow& window, int64_t from, int64_t to)
        {
            const StrayPairs part = FindStrayPairs(window.At(from), window.end - from, to - from);
            if (found.total == 0 && part.total > 0)
                found.firstOffset = from + part.firstOffset;
            found.total += part.total;
            return to;
        });
    if (!readable)
        found.total = -1;
    return found;
}

// Occurrences of `word` starting in [0, starts) of `size` bytes, lower case as the reader reads it.
int64_t CountOccurrences(const char* data, int64_t size, int64_t starts, std::string_view word)
{
    const std::string_view text(data, static_cast<size_t>(size));
    int64_t total = 0;
    for (size_t at = text.find(word); at != std::string_view::npos && static_cast<int64_t>(at) < starts;
         at = text.find(word, at + word.size()))
        ++total;
    return total;
}

// The same over a text read from `source` (a word that cannot overlap itself); -1 where it cannot
// be read.
int64_t CountOccurrences(TextSource& source, WindowBuffer& buffer, std::string_view word)
{
    int64_t total = 0;
    const auto lookahead = static_cast<int64_t>(word.size());
    const bool readable = stl_ascii::ForEachLookaheadRange(
        source, buffer, 0, source.Size(), lookahead,
        [&](const TextWindow& window, int64_t from, int64_t to)
        {
            total += CountOccurrences(window.At(from), window.end - from, to - from, word);
            return to;
        });
    return readable ? total : -1;
}

// "line N (\"...\")" for the byte at `offset`; empty where the text cannot be read.
std::string Quote(TextSource& source, WindowBuffer& buffer, int64_t offset)
{
    const int64_t line = LineOf(source, buffer, offset);
    if (line < 0)
        return std::string();
    return "line " + std::to_string(line) + " (\"" + LineText(source, buffer, offset) + "\")";
}

std::string Quote(const char* data, int64_t size, int64_t offset)
{
    MemoryTextSource source(data, size);
    WindowBuffer buffer;
    return Quote(source, buffer, offset);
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
    MemoryTextSource source(data, size);
    AddAsciiNotes(source, count, fill, strayPairs >= 0 ? strayPairs : CountFacetPairs(data, size).stray,
                  notes);
}

bool AddAsciiNotes(TextSource& source, int64_t count, int64_t fill, int64_t strayPairs,
                   std::vector<std::string>& notes)
{
    if (fill != count)
        notes.push_back(
            "the count found " + std::to_string(count) + " records and the fill " + std::to_string(fill) +
            ": an \"o\" followed by \"u\" inside an unfinished vertex is counted but opens no record");
    // pairs other than "outer loop" open records of their own (the usual case ends here)
    WindowBuffer buffer;
    const StrayPairs stray = strayPairs > 0 ? FindStrayPairs(source, buffer) : StrayPairs{};
    if (stray.total < 0)
        return false;
    // the search again finds none only where the bytes changed since the count
    if (stray.total > 0)
    {
        const int64_t keywords = CountOccurrences(source, buffer, "facet normal");
        const std::string quote = Quote(source, buffer, stray.firstOffset);
        if (keywords < 0 || quote.empty())
            return false;
        notes.push_back(
            Plural(fill, "record", "records") + " for " +
            Plural(keywords, "\"facet normal\" keyword", "\"facet normal\" keywords") +
            ": the reader opens a record at every \"o\" followed by \"u\", and " + quote +
            " holds one outside \"outer loop\"" +
            (stray.total > 1 ? " (" + std::to_string(stray.total) + " such pairs in the text)" : "") +
            ": a solid named \"outlet\" or \"mouse\" adds records that hold no vertices from the file");
    }
    if (fill == 0)
        notes.push_back("no \"o\" followed by \"u\" opened a record: the model is empty");
    return true;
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
