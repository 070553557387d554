// The bytes of a text taken a window at a time: straight from memory, or read from a file into a
// buffer of the reading thread's own that every later window of that thread reuses, so that no
// reader needs the whole text in memory at once.
#pragma once

#include <cstdint>
#include <memory>

namespace UtilsPolygon::detail
{

// The bytes [begin, end) of a text, at `data`. A window ends at the text's end, at the limit its
// reader asked for, or just after a CR or LF: no token of the text formats runs across its end.
struct TextWindow
{
    const char* data = nullptr; // the byte at `begin`
    int64_t begin = 0, end = 0;

    const char* At(int64_t offset) const { return data + (offset - begin); }
    const char* End() const { return At(end); }
};

// The memory one reading thread keeps for the windows it reads; reused from window to window.
struct WindowBuffer
{
    std::unique_ptr<char[]> bytes;
    int64_t capacity = 0;
};

class TextSource
{
  public:
    virtual ~TextSource() = default;

    int64_t Size() const { return size; }
    // The bytes a reader asks for in one window: a few MB, or a few bytes where the tests cut
    // windows everywhere.
    int64_t WindowBytes() const { return windowBytes; }

    // The whole text where it is in memory, else null.
    virtual const char* Memory() const { return nullptr; }

    // A window from `offset` that holds about `want` bytes and ends at `limit` (at most Size()) or
    // before it, just after a line end; a line longer than `want` is taken whole. A text in memory
    // gives the rest of it, past `limit`. False when the bytes cannot be read (the source keeps
    // why); may be called from several threads at once, each with its own buffer.
    bool Window(int64_t offset, int64_t limit, int64_t want, WindowBuffer& buffer, TextWindow& window);

    // The `count` bytes at `offset` that a reading leaves out because an earlier reading took what
    // it needed of them: a source that reports how far its readings have come counts them as read.
    virtual void Skipped(int64_t offset, int64_t count)
    {
        (void)offset;
        (void)count;
    }

  protected:
    TextSource(int64_t bytes, int64_t window) : size(bytes), windowBytes(window > 0 ? window : 1) {}

    // Exactly `count` bytes at `offset` into `into`; false when they cannot be had. Thread safe.
    virtual bool ReadAt(int64_t offset, char* into, int64_t count) = 0;

  private:
    int64_t size;
    int64_t windowBytes;
};

// A text in memory: windows point into it, nothing is copied.
class MemoryTextSource final : public TextSource
{
  public:
    MemoryTextSource(const char* text, int64_t length) : TextSource(length, length), bytes(text) {}
    const char* Memory() const override { return bytes; }

  protected:
    bool ReadAt(int64_t, char*, int64_t) override { return false; } // never called

  private:
    const char* bytes;
};

} // namespace UtilsPolygon::detail
