// Standard OBJ statements taken from a text source a window at a time: stretches of whole
// statements, each inside one window, the places where a task's piece may start, and the line of
// an offset; the same for a text in memory (one window) and for a file.
#pragma once

#include "readers/obj/standard_obj_scan.h"
#include "readers/text/byte_search.h"
#include "readers/text/text_source.h"
#include "threads/work_split.h"

#include <algorithm>
#include <cstdint>

namespace UtilsPolygon::detail::standard_obj
{

// How often the standard OBJ read of a text of `length` bytes reads each window: once on one thread,
// twice on threads (the vertices and counts, then the faces).
inline int WindowReadings(int64_t length, const ParallelOptions& options)
{
    return SplitWork(options, length, kTextSplit).Serial() ? 1 : 2;
}

// The offset in the text of `p`, a byte of `window`.
inline int64_t OffsetOf(const TextWindow& window, const char* p) { return window.begin + (p - window.data); }

// Whether the statement may go on past the line that ends just before s (at a CR or LF): the line
// ends in a "\" that blanks may follow (a continuation, or the last byte of a comment, which only
// the token by token reading tells apart). Judged by the bytes from `first` on; where they do not
// tell (the walk reaches `first` and `firstStartsLine` does not say that a line ends before it, or
// an LF at `first` may close a "\", CR, LF), the answer is that it may.
inline bool MayContinue(const char* first, const char* s, bool firstStartsLine)
{
    const char* q = s - 1;
    if (*q == '\n')
    {
        if (q == first)
            return true;
        if (q[-1] == '\r')
            --q;
    }
    while (q > first && IsSeparator(q[-1]))
        --q;
    if (q == first)
        return !firstStartsLine;
    return q[-1] == '\\';
}

// The last statement start in (at, window.end] by the window's bytes, or `at` for none; `at` is a
// statement start (so a line starts there).
inline int64_t LastStatementStart(const TextWindow& window, int64_t at)
{
    const char* const first = window.At(at);
    const char* s = window.End();
    while (s > first && !IsLineEnd(s[-1]))
        --s; // a window read to the byte may end inside a line
    while (s > first)
    {
        if (!MayContinue(first, s, true))
            return OffsetOf(window, s);
        // the start of the line that ends at s - 1
        const char* q = s - 1;
        while (q > first && !IsLineEnd(q[-1]))
            --q;
        s = q;
    }
    return at;
}

// read(window, from, stop) for stretches [from, stop) of whole statements that together make
// [begin, limit) (both statement starts), each inside one window of about the source's window
// bytes; a stretch that one statement makes longer is read in a larger window. Statements that
// start in a stretch end in its window, so reading them up to the window's end reads them as the
// whole text does. False where the source cannot be read.
template <class Read>
bool ForEachStretch(TextSource& source, WindowBuffer& buffer, int64_t begin, int64_t limit, Read&& read)
{
    int64_t want = source.WindowBytes();
    int64_t upTo = limit; // where the window may end
    for (int64_t at = begin; at < limit;)
    {
        TextWindow window;
        if (!source.Window(at, upTo, want, buffer, window))
            return false;
        const int64_t stop = window.end >= limit ? limit : LastStatementStart(window, at);
        if (stop <= at)
        {
            // a statement continued past the window: one twice as long, read to the byte (a window
            // cut at its last line end could end where this one did)
            upTo = std::min(limit, at + 2 * (window.end - at) + 1);
            want = upTo - at;
            continue;
        }
        read(window, at, stop);
        at = stop;
        want = source.WindowBytes();
        upTo = limit;
    }
    return true;
}

// The first statement start after `from` (a line start whose line before ends the statement, by
// MayContinue's judgement), or the text's size for none; -1 where the source cannot be read.
// `fromStartsLine`: a line ends just before `from`, or `from` is the text's start.
inline int64_t NextStatementStart(TextSource& source, WindowBuffer& buffer, int64_t from, bool fromStartsLine)
{
    constexpr int64_t kSearchBytes = 4096;
    const int64_t length = source.Size();
    for (;;)
    {
        TextWindow window;
        if (!source.Window(from, length, kSearchBytes, buffer, window))
            return -1;
        const char* const first = window.data;
        const char* const end = window.End();
        for (const char* p = first; (p = FindAny<'\r', '\n'>(p, end)) != end;)
        {
            ++p;
            if (OffsetOf(window, p) >= length)
                return length;
            if (!MayContinue(first, p, fromStartsLine))
                return OffsetOf(window, p);
        }
        if (window.end >= length)
            return length;
        // windows end just after a line end: the next one starts a line
        from = window.end;
        fromStartsLine = true;
    }
}

// The line (from 1) at `offset`, counted as the notes count them: LF, CR LF and a lone CR each end
// one. -1 where the source cannot be read.
inline int64_t LineOf(TextSource& source, WindowBuffer& buffer, int64_t offset)
{
    int64_t line = 1;
    bool afterCr = false;
    for (int64_t at = 0; at < offset;)
    {
        TextWindow window;
        if (!source.Window(at, offset, source.WindowBytes(), buffer, window))
            return -1;
        const int64_t stop = window.end < offset ? window.end : offset;
        for (const char *p = window.data, *end = window.At(stop); p != end; ++p)
        {
            line += *p == '\r' || (*p == '\n' && !afterCr);
            afterCr = *p == '\r';
        }
        at = stop;
    }
    return line;
}

} // namespace UtilsPolygon::detail::standard_obj
