// Windows of a text: cut just after their last line end, so that a reader that stops at a window's
// end stops between two tokens, and grown where one line is longer than the bytes wanted.
#include "readers/text/text_source.h"

#include <algorithm>
#include <cstring>

namespace UtilsPolygon::detail
{
namespace
{

// Room for `count` bytes, the first `keep` of the old ones kept.
void Reserve(WindowBuffer& buffer, int64_t count, int64_t keep)
{
    if (count <= buffer.capacity)
        return;
    std::unique_ptr<char[]> grown(new char[static_cast<size_t>(count)]);
    if (keep > 0)
        std::memcpy(grown.get(), buffer.bytes.get(), static_cast<size_t>(keep));
    buffer.bytes = std::move(grown);
    buffer.capacity = count;
}

// The offset just after the last CR or LF of [bytes, bytes + count), or 0 for none.
int64_t AfterLastLineEnd(const char* bytes, int64_t count)
{
    for (int64_t i = count; i > 0; --i)
        if (bytes[i - 1] == '\n' || bytes[i - 1] == '\r')
            return i;
    return 0;
}

} // namespace

bool TextSource::Window(int64_t offset, int64_t limit, int64_t want, WindowBuffer& buffer, TextWindow& window)
{
    if (const char* memory = Memory())
    {
        window = TextWindow{memory + offset, offset, size};
        return true;
    }
    limit = std::min(limit, size);
    int64_t got = std::min(std::max<int64_t>(want, 1), std::max<int64_t>(limit - offset, 0));
    Reserve(buffer, got, 0);
    if (got > 0 && !ReadAt(offset, buffer.bytes.get(), got))
        return false;
    for (;;)
    {
        window.data = buffer.bytes.get();
        window.begin = offset;
        if (offset + got >= limit)
        {
            window.end = offset + got;
            return true;
        }
        if (const int64_t cut = AfterLastLineEnd(buffer.bytes.get(), got); cut > 0)
        {
            window.end = offset + cut;
            return true;
        }
        // one line longer than the window: twice the bytes, until its end or the limit
        const int64_t more = std::min(std::max<int64_t>(got, 1), limit - offset - got);
        if (got + more > buffer.capacity)
            Reserve(buffer, std::max(got + more, 2 * buffer.capacity), got);
        if (!ReadAt(offset + got, buffer.bytes.get() + got, more))
            return false;
        got += more;
    }
}

} // namespace UtilsPolygon::detail
