// ASCII STL reader: one keyword check, then a single byte-triggered pass over the text.
#include "readers/stl_ascii/stl_ascii.h"

#include "geometry/geometry.h"
#include "readers/stl_ascii/stl_ascii_scan.h"
#include "readers/stl_ascii/stl_ascii_windows.h"
#include "readers/text/byte_search.h"
#include "readers/text/text_scan.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace UtilsPolygon
{
namespace detail
{
namespace
{

// The one keyword the reader compares whole, once, before the scan.
constexpr char kFacetKeyword[] = "facet normal ";
constexpr int64_t kFacetKeywordSize = sizeof kFacetKeyword - 1;

// Bytes that may stand before the accepted "facet normal ".
constexpr char StlDelimiters[4] = {'\r', '\n', '\t', ' '};

bool IsStlDelimiter(char c)
{
    for (const char d : StlDelimiters)
        if (c == d)
            return true;
    return false;
}

using FacetTrigger = Pair<kStlFacetByte, kStlFacetNextByte>;

// Bytes that a number's text may hold and that do something in some state after it.
inline const char* ResumeAfterStlNumber(const char* p, const char* numberEnd)
{
    return ResumeAfterNumber<kStlNumberArm, kStlLoopEndByte, kStlVertexByte, kStlFacetByte>(p, numberEnd);
}

// The next byte in [p, stop) that can change something in state s, or stop.
inline const char* NextByteWithRole(const char* p, const char* stop, const StlScanState& s)
{
    if (!s.inLoop)
        return FindFirst<FacetTrigger>(p, stop);
    if (!s.inVertex)
        return FindAny<kStlLoopEndByte, kStlVertexByte, kStlFacetByte>(p, stop);
    if (!s.afterSpace)
        return FindAny<kStlLoopEndByte, kStlNumberArm>(p, stop);
    return p; // every byte after the space matters: it starts a number or is another space
}

// "o" "u": the next record opens, as +0, so that what the scan does not write never hands back the
// host's old memory. A loop still open is abandoned without its vertex test; coordNumber stays.
inline void OpenFacet(StlScanState& s, float* facets)
{
    ++s.facetIndex;
    std::memset(facets + 12 * s.facetIndex, 0, 12 * sizeof(float));
    s.inLoop = true;
    s.vertexNumber = 0;
}

inline void OpenVertex(StlScanState& s)
{
    s.inVertex = true;
    ++s.vertexNumber;
}

// "d" inside a loop; false rejects the buffer.
inline bool CloseLoop(StlScanState& s)
{
    s.inLoop = s.inVertex = s.afterSpace = false;
    if (s.vertexNumber != 3)
        return false;
    s.vertexNumber = 0;
    return true;
}

// The third number of the third vertex: the record's vertices enter the bounds and give its normal.
inline void CompleteFacet(StlScanState& s, float* facet)
{
    ExtendBounds(s.running, facet[3], facet[4], facet[5]);
    ExtendBounds(s.running, facet[6], facet[7], facet[8]);
    ExtendBounds(s.running, facet[9], facet[10], facet[11]);
    ComputeNormal(facet);
}

// The literal rule for one number, which begins at p whatever its byte (TAB, CR and LF are skipped
// by the conversion, a letter reads as 0). Returns where the scan resumes.
inline const char* ReadCoordinate(const char* p, const char* end, float* facets, StlScanState& s)
{
    ++s.coordNumber;
    float value;
    const char* numberEnd = ScanFloat(p, end, value);
    float* facet = facets + 12 * s.facetIndex;
    facet[3 * (s.vertexNumber < 3 ? s.vertexNumber : 3) + s.coordNumber - 1] = value;
    s.afterSpace = false;
    if (s.coordNumber == 3)
    {
        s.inVertex = false;
        s.coordNumber = 0;
        if (s.vertexNumber == 3)
            CompleteFacet(s, facet);
    }
    return ResumeAfterStlNumber(p, numberEnd);
}

// Inside a vertex after a space: a number begins at p. Short path: the numbers of one vertex line,
// one space apart ("1.5 -2 3e1"), read without a trip through the dispatcher; the rule is the same
// one the dispatcher applies (one space arms, the next byte that is neither a space nor "d" starts).
inline const char* ReadCoordinates(const char* p, const char* stop, const char* end, float* facets,
                                   StlScanState& s)
{
    for (;;)
    {
        p = ReadCoordinate(p, end, facets, s);
        if (!s.inVertex || stop - p < 2 || p[0] != kStlNumberArm || p[1] == kStlNumberArm ||
            p[1] == kStlLoopEndByte)
            return p;
        ++p;
    }
}

// The last offset in (from, window.end) whose byte is white space after another byte, or -1.
int64_t LastNumberCut(const TextWindow& window, int64_t from)
{
    const char* const first = window.At(from);
    for (const char* p = window.End() - 1; p > first; --p)
        if (IsCSpace(*p) && !IsCSpace(p[-1]))
            return stl_ascii::OffsetOf(window, p);
    return -1;
}

} // namespace

StlScanResult ScanStlText(const char* p, const char* stop, const char* end, float* facets,
                          StlScanState& state)
{
    // a local copy, so that the stores into the records cannot alias the state
    StlScanState s = state;
    bool rejected = false;
    while (p < stop)
    {
        p = NextByteWithRole(p, stop, s);
        if (p == stop)
            break;
        const char b = *p;
        if (s.inLoop && b == kStlLoopEndByte) // "endloop"
        {
            if (!CloseLoop(s))
            {
                rejected = true;
                break;
            }
            ++p;
        }
        else if (s.inVertex)
        {
            if (b == kStlNumberArm)
            {
                s.afterSpace = true;
                ++p;
            }
            else // afterSpace is set: NextByteWithRole stops elsewhere only at a space or "d"
                p = ReadCoordinates(p, stop, end, facets, s);
        }
        else if (b == kStlVertexByte) // "vertex ", inside a loop
        {
            OpenVertex(s);
            ++p;
        }
        else if (b == kStlFacetByte && p[1] == kStlFacetNextByte) // "outer loop"
        {
            if (s.facetIndex < s.lastFacetIndex)
                OpenFacet(s, facets);
            else
                ++s.refusedOpenings;
            p += 2; // the "u" triggers nothing
        }
        else
            ++p;
    }
    state = s;
    return StlScanResult{p, rejected};
}

bool HasFacetKeyword(const char* buffer, int64_t length)
{
    // only the presence matters: the scan starts again at byte 0; a keyword at byte 0 has no
    // byte before it and is not accepted
    if (length < kFacetKeywordSize + 1)
        return false;
    const char* p = buffer + 1;
    const char* const lastStart = buffer + length - kFacetKeywordSize;
    while (p <= lastStart)
    {
        const void* hit = std::memchr(p, kFacetKeyword[0], static_cast<size_t>(lastStart - p + 1));
        if (hit == nullptr)
            return false;
        p = static_cast<const char*>(hit);
        if (std::memcmp(p, kFacetKeyword, static_cast<size_t>(kFacetKeywordSize)) == 0 &&
            IsStlDelimiter(p[-1]))
            return true;
        ++p;
    }
    return false;
}

int64_t CountFacetTriggers(const char* p, const char* last) { return CountMatches<FacetTrigger>(p, last); }

StlSourceScan ScanStlSource(TextSource& source, WindowBuffer& buffer, int64_t begin, int64_t stop,
                            float* facets, StlScanState& state)
{
    const int64_t size = source.Size();
    int64_t want = source.WindowBytes();
    for (int64_t at = begin; at < stop;)
    {
        TextWindow window;
        if (!stl_ascii::RawWindow(source, buffer, at, want, window))
            return StlSourceScan{at, false, false};
        int64_t to = stop;
        if (window.end < size)
        {
            const int64_t cut = LastNumberCut(window, at);
            if (cut < 0)
            {
                // one token, or white space alone, fills the window: twice the bytes
                want = 2 * (window.end - at);
                continue;
            }
            to = std::min(stop, cut);
        }
        const StlScanResult scan = ScanStlText(window.At(at), window.At(to), window.End(), facets, state);
        at = stl_ascii::OffsetOf(window, scan.resume);
        if (scan.rejected)
            return StlSourceScan{at, true, true};
        want = source.WindowBytes();
    }
    return StlSourceScan{stop, false, true};
}

bool HasFacetKeyword(TextSource& source, WindowBuffer& buffer, bool& readable)
{
    readable = true;
    const int64_t size = source.Size();
    const int64_t want = std::max(source.WindowBytes(), 4 * kFacetKeywordSize);
    for (int64_t at = 0;;)
    {
        TextWindow window;
        if (!stl_ascii::RawWindow(source, buffer, at, want, window))
        {
            readable = false;
            return false;
        }
        if (HasFacetKeyword(window.data, window.end - window.begin))
            return true;
        if (window.end >= size)
            return false;
        // the window looked at keywords starting up to kFacetKeywordSize bytes before its end; the
        // next one starts with the byte before the first it did not look at
        at = window.end - kFacetKeywordSize;
    }
}

int64_t CountFacetTriggers(TextSource& source, WindowBuffer& buffer, int64_t begin, int64_t last)
{
    int64_t total = 0;
    const bool readable =
        stl_ascii::ForEachLookaheadRange(source, buffer, begin, last, 1,
                                         [&](const TextWindow& window, int64_t from, int64_t to)
                                         {
                                             total += CountFacetTriggers(window.At(from), window.At(to));
                                             return to;
                                         });
    return readable ? total : -1;
}

} // namespace detail

int32_t LibraryOpenGL::GetCountTriangles_ASCII(const char* buffer, int64_t length)
{
    if (length <= 1)
        return 0;
    const int64_t count = detail::CountFacetTriggers(buffer, buffer + length - 1);
    return count > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                       : static_cast<int32_t>(count);
}

int64_t detail::FillStlAscii(TextSource& source, _Triangle* triangles, _MinMax* bounds, Placement placement,
                             StlAsciiRejection* rejection, int64_t capacity, bool* overran)
{
    using Cause = StlAsciiRejection::Cause;
    const int64_t length = source.Size();
    WindowBuffer buffer;
    bool readable = true;
    if (length < 1 || !HasFacetKeyword(source, buffer, readable))
    {
        if (rejection != nullptr && readable)
            *rejection = StlAsciiRejection{length < 1 ? Cause::Empty : Cause::NoFacetKeyword};
        return -1;
    }
    float* const facets = reinterpret_cast<float*>(triangles);
    StlScanState state;
    state.lastFacetIndex = std::min(state.lastFacetIndex, capacity - 1);
    // the last byte is never examined on its own, only as the second byte of a pair or inside a
    // number that starts before it
    const StlSourceScan scan = ScanStlSource(source, buffer, 0, length - 1, facets, state);
    if (!scan.readable)
        return -1;
    if (scan.rejected)
    {
        if (rejection != nullptr)
            *rejection = StlAsciiRejection{Cause::LoopVertices, scan.resume, state.vertexNumber};
        return -1;
    }
    // a record refused below the count operation's own limit: more than the array's records
    if (overran != nullptr && state.refusedOpenings > 0 && capacity < std::numeric_limits<int32_t>::max())
        *overran = true;
    const int64_t recordCount = state.facetIndex + 1;
    if (placement == Placement::Centered)
        CenterModel(facets, recordCount, state.running, bounds);
    else
        WriteBounds(state.running, bounds);
    return recordCount;
}

int32_t detail::FillStlAscii(const char* buffer, int64_t length, _Triangle* triangles, _MinMax* bounds,
                             Placement placement, StlAsciiRejection* rejection, int64_t capacity,
                             bool* overran)
{
    MemoryTextSource source(buffer, length);
    // at most INT32_MAX records: the scan opens none beyond
    return static_cast<int32_t>(
        FillStlAscii(source, triangles, bounds, placement, rejection, capacity, overran));
}

int32_t LibraryOpenGL::GetArray_ASCII(const char* buffer, int64_t length, _Triangle* triangles,
                                      _MinMax* bounds)
{
    return detail::FillStlAscii(buffer, length, triangles, bounds, detail::Placement::Centered, nullptr);
}

} // namespace UtilsPolygon
