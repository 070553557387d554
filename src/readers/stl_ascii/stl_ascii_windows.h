// The ASCII STL passes over a text source a window at a time. The scan reacts to single bytes and
// looks one byte ahead (the "u" of a facet trigger), so a pass may stop anywhere and go on in the
// next window; only a number needs the bytes up to its end, which ScanStlSource looks after.
#pragma once

#include "readers/text/text_source.h"

#include <algorithm>
#include <cstdint>

namespace UtilsPolygon::detail::stl_ascii
{

// The offset in the text of `p`, a byte of `window`.
inline int64_t OffsetOf(const TextWindow& window, const char* p) { return window.begin + (p - window.data); }

// The bytes [at, at + want) of the text (fewer at its end), cut nowhere else; the rest of the text
// where it is in memory.
inline bool RawWindow(TextSource& source, WindowBuffer& buffer, int64_t at, int64_t want, TextWindow& window)
{
    return source.Window(at, std::min(source.Size(), at + want), want, buffer, window);
}

// A pass over [begin, stop) that reads `lookahead` bytes past each byte it examines (within the
// text): read(window, from, to) examines [from, to), whose lookahead bytes the window holds, and
// returns where the pass goes on (at least `to`; `stop` or more ends it). False where the source
// cannot be read.
template <class Read>
bool ForEachLookaheadRange(TextSource& source, WindowBuffer& buffer, int64_t begin, int64_t stop,
                           int64_t lookahead, Read&& read)
{
    const int64_t size = source.Size();
    const int64_t want = std::max(source.WindowBytes(), 4 * lookahead + 4);
    for (int64_t at = begin; at < stop;)
    {
        TextWindow window;
        if (!RawWindow(source, buffer, at, want, window))
            return false;
        const int64_t to = window.end >= size ? stop : std::min(stop, window.end - lookahead);
        at = read(window, at, to);
    }
    return true;
}

} // namespace UtilsPolygon::detail::stl_ascii
