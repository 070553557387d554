// The OBJ fill scan as token readers over whole lines: it starts at any line start, stops at the
// first line start at or after a chosen byte and leaves its state, so a pass may be cut into pieces.
#pragma once

#include "geometry/geometry.h"
#include "readers/text/byte_search.h"
#include "readers/text/text_scan.h"

#include <bit>
#include <cstdint>

// The scan does not split lines into words. A few bytes switch per-line flags wherever they stand:
// "#" opens a comment, "f" makes a face line, "v" followed by a space makes a vertex line. On such
// a line every byte that follows a space and is not one starts a token (a corner or a coordinate).
// Only those bytes matter, so the scan jumps from one to the next and over the text of numbers.
namespace UtilsPolygon::detail
{

constexpr char kObjComment = '#';    // "#": the rest of the line is a comment
constexpr char kObjFaceByte = 'f';   // "f": the line is a face line, wherever the byte stands
constexpr char kObjVertexByte = 'v'; // "v ": with a space behind it, a vertex line
constexpr char kObjSeparator = ' ';  // the only byte that separates tokens

// What one line has seen so far; every line starts with these values.
struct ObjLineState
{
    bool inFace = false;
    bool inVertexLine = false;
    int coordCount = 0;
    float coords[3] = {0.0f, 0.0f, 0.0f};
};

// A corner that starts with white space (a TAB after a space) reads the reference behind the whole
// run of white space, possibly across line ends, and so does every later corner inside the same
// run: the run is read once, not once per corner, which would be quadratic in a line of
// " \t \t \t ...".
struct ObjBlankRun
{
    const char* end = nullptr; // the first byte after the run last read; null before any
    int64_t reference = 0;     // what that run's corners read

    int64_t ReferenceAt(const char* p, const char* last)
    {
        if (end == nullptr || p >= end)
        {
            const char* q = p;
            while (q != last && IsCSpace(*q))
                ++q;
            end = q;
            ScanLong(q, last, reference);
        }
        return reference;
    }
};

// The reference of the corner that starts at p (a token start: after a space, not a space), as
// atol reads it. Returns the end of its digits, or p where the reference is read behind a blank
// run or no digit stands.
[[gnu::always_inline]] inline const char* ReadCornerReference(const char* p, const char* end,
                                                              ObjBlankRun& blankRun, int64_t& reference)
{
    if (std::endian::native == std::endian::little && end - p >= 8 && IsDigit(*p))
    {
        // the common corner: up to seven digits, read at once; ScanLong's prelude and digit loop
        // would find nothing more to do
        uint64_t value;
        const int digits = ReadEightDigits(p, value);
        if (digits < 8)
        {
            reference = static_cast<int64_t>(value);
            return p + digits;
        }
    }
    if (IsCSpace(*p))
    {
        reference = blankRun.ReferenceAt(p, end);
        return p;
    }
    return ScanLong(p, end, reference);
}

// What the scan carries from line to line besides the vertex table and the records.
struct ObjScanState
{
    ObjBlankRun blankRun;
    // the writer took its last record: nothing later can be written or bounded
    bool full = false;
};

namespace obj
{

inline const char* SkipSeparators(const char* p, const char* end)
{
    while (p != end && *p == kObjSeparator)
        ++p;
    return p;
}

// Bytes that a number's text may hold and that have a rule on a face or vertex line.
inline const char* ResumeAfterObjNumber(const char* p, const char* numberEnd)
{
    return ResumeAfterNumber<kObjSeparator, kObjComment, '\r', '\n', kObjFaceByte, kObjVertexByte>(p,
                                                                                                   numberEnd);
}

// Before the line is a face or a vertex line, token starts do nothing: only the keyword bytes,
// "#" and the line end matter. Returns the byte after the keyword, or the "#", line end or end.
[[gnu::always_inline]] inline const char* ReadKeywords(const char* p, const char* end, ObjLineState& line)
{
    // most lines start with their keyword and a space
    if (end - p >= 2 && p[1] == kObjSeparator && IsAnyOf<kObjFaceByte, kObjVertexByte>(*p))
    {
        line.inFace = *p == kObjFaceByte;
        line.inVertexLine = !line.inFace;
        return p + 1;
    }
    for (;;)
    {
        p = FindAny<kObjComment, '\r', '\n', kObjFaceByte, kObjVertexByte>(p, end);
        if (p == end || !IsAnyOf<kObjFaceByte, kObjVertexByte>(*p))
            return p;
        if (*p == kObjFaceByte)
            line.inFace = true;
        else if (end - p >= 2 && p[1] == kObjSeparator)
            line.inVertexLine = true;
        ++p;
        if (line.inFace || line.inVertexLine)
            return p;
    }
}

// The short path of a face line: a corner that starts with a digit at `start`. What ScanLong reads,
// and the "/" and digits behind it (7/3/2, 7//2) are bytes without a role.
template <class Table, class Writer>
[[gnu::always_inline]] inline const char*
ReadDigitCorner(const char* start, const char* end, ObjScanState& scan, const Table& table, Writer& writer)
{
    int64_t reference;
    const char* p = ReadCornerReference(start, end, scan.blankRun, reference);
    if (!writer.Place(table.Resolve(reference)))
        scan.full = true;
    while (p != end && (*p == '/' || IsDigit(*p)))
        ++p;
    return p;
}

// The short path of a vertex line: a plain decimal at `start`, whose text holds no byte with a
// role. Returns its end, or nullptr (nothing read) for any other text.
[[gnu::always_inline]] inline const char* ReadPlainCoordinate(const char* start, const char* end,
                                                              ObjLineState& line)
{
    double value;
    const char* numberEnd = ScanPlainDecimal(start, end, value);
    if (numberEnd != nullptr)
        line.coords[line.coordCount++] = static_cast<float>(value);
    return numberEnd;
}

// The literal rule at a token start p: a corner if the line is a face line, a coordinate if it is
// a vertex line, or both. The conversions skip leading white space, possibly across line ends, so
// the scan resumes inside such text at its first byte with a role. Returns where it resumes.
template <class Table, class Writer>
inline const char* ReadToken(const char* p, const char* end, ObjLineState& line, ObjScanState& scan,
                             const Table& table, Writer& writer)
{
    const char* next = p + 1;
    if (line.inFace)
    {
        int64_t reference;
        const char* digitsEnd = ReadCornerReference(p, end, scan.blankRun, reference);
        next = digitsEnd > next ? digitsEnd : next; // a sign and digits: no byte with a role
        if (!writer.Place(table.Resolve(reference)))
        {
            scan.full = true;
            return p;
        }
    }
    if (line.inVertexLine)
    {
        float value;
        const char* numberEnd = ScanFloat(p, end, value);
        line.coords[line.coordCount++] = value;
        const char* resume = ResumeAfterObjNumber(p, numberEnd);
        next = resume > next ? resume : next;
    }
    return next;
}

// One line from p: its keywords, then its tokens, each by its short path or else the literal rule.
// Returns the line end (a CR or LF) or end; a vertex line's vertex enters the table there.
template <class Table, class Writer>
[[gnu::always_inline]] inline const char* ReadLine(const char* p, const char* end, ObjScanState& scan,
                                                   Table& table, Writer& writer)
{
    ObjLineState line;
    writer.StartLine();
    p = ReadKeywords(p, end, line);
    while (line.inFace || line.inVertexLine)
    {
        // the common token: a space, then a corner of digits on a face line or a plain decimal on
        // a vertex line
        if (p != end && *p == kObjSeparator && line.inFace != line.inVertexLine)
        {
            const char* start = SkipSeparators(p + 1, end);
            if (start != end && line.inFace && IsDigit(*start))
            {
                p = ReadDigitCorner(start, end, scan, table, writer);
                if (scan.full)
                    return p;
                continue;
            }
            if (start != end && line.inVertexLine)
                if (const char* numberEnd = ReadPlainCoordinate(start, end, line))
                {
                    p = numberEnd;
                    if (line.coordCount == 3)
                        break;
                    continue;
                }
        }
        p = FindAny<kObjSeparator, kObjComment, '\r', '\n', kObjFaceByte, kObjVertexByte>(p, end);
        if (p == end || IsAnyOf<kObjComment, '\r', '\n'>(*p))
            break;
        if (*p == kObjFaceByte) // "f"
        {
            line.inFace = true;
            ++p;
            continue;
        }
        if (*p == kObjVertexByte) // "v", when a space follows
        {
            line.inVertexLine = line.inVertexLine || (end - p >= 2 && p[1] == kObjSeparator);
            ++p;
            continue;
        }
        p = SkipSeparators(p, end);
        if (p == end || IsAnyOf<kObjComment, '\r', '\n', kObjFaceByte, kObjVertexByte>(*p))
            continue; // not a token start: the byte's own rule applies
        p = ReadToken(p, end, line, scan, table, writer);
        if (scan.full)
            return p;
        if (line.coordCount == 3)
            break;
    }
    // after a vertex line's third coordinate, and in a comment, only the line end counts
    if (line.coordCount == 3 || (p != end && *p == kObjComment))
        p = FindAny<'\r', '\n'>(p, end);
    if (line.inVertexLine && line.coordCount == 3)
        table.Append(Vec3{line.coords[0], line.coords[1], line.coords[2]});
    return p;
}

} // namespace obj

// Reads the lines from p, a line start (or the buffer's start), until the first line start at or
// after `stop`, or to `end`, the buffer's end, which also ends the last line. Vertex lines go into
// `table` (Append; Resolve reads a corner's reference), corners into `writer` (StartLine at each
// line, Place per corner, false when full). Returns where it stopped: a line start, end, or (with
// scan.full set) the corner that filled the writer; with scan.full set it reads nothing more.
// Reads nothing at or past `end`.
template <class Table, class Writer>
const char* ScanObjText(const char* p, const char* stop, const char* end, ObjScanState& state, Table& table,
                        Writer& writer)
{
    ObjScanState scan = state;
    if (scan.full)
        return p; // a full writer may not be handed another corner
    for (;;)
    {
        p = obj::ReadLine(p, end, scan, table, writer);
        if (scan.full || p == end)
            break;
        ++p; // the line end
        if (p >= stop)
            break;
    }
    state = scan;
    return p;
}

} // namespace UtilsPolygon::detail
