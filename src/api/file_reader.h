// Files read with positional reads, refusing without blocking what is not a regular file.
#pragma once

#include "api/api_types.h"
#include "api/progress.h"
#include "readers/text/text_source.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace UtilsPolygon::detail
{

// An open regular file of known size. Reads at offsets leave no position behind, so the threads of
// a load may read their own ranges at once.
class OpenedFile
{
  public:
    OpenedFile() = default;
    ~OpenedFile();
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;

    // OK, or UNREADABLE (cannot be opened, not a regular file, a size of 0 with content) or EMPTY.
    ApiError Open(const char* path);
    int64_t Size() const { return size; }

    // Exactly `count` bytes at `offset` into `into`: OK, UNREADABLE for a read error, or
    // CHANGED_WHILE_READ when the file ends first (it shrank since it was opened).
    ApiError ReadAt(int64_t offset, char* into, int64_t count) const;

    // CHANGED_WHILE_READ when the file now holds bytes past Size() (it grew).
    ApiError CheckNotGrown() const;

  private:
    int fd = -1;
    int64_t size = 0;
};

// The bytes a text reader's thread reads from a file at a time, into a buffer of its own: small
// enough that the buffers of all threads stay in the caches and cost few fresh pages.
constexpr int64_t kTextWindowBytes = int64_t{256} << 10;

// A file read a window at a time with positional reads, for the text readers: each of a load's
// threads reads its own windows into a buffer it reuses, so no copy of the whole file is made. The
// first failure in file order (the file shrank, a read error) is kept for the load to report; the
// bytes read are reported as the READ stage, on the calling thread, out of `readings` times the
// file's size (a reader that reads every window twice says 2), and its end only by ReportEnd.
class FileTextSource final : public TextSource
{
  public:
    FileTextSource(const OpenedFile& file, int64_t window, Progress* progress, int readings = 1);

    // The READ stage's first and last reports, on the calling thread.
    void ReportStart();
    void ReportEnd();
    // Whether a read failed, and why.
    bool Failed() const { return failed.load(std::memory_order_relaxed); }
    ApiError TakeError();
    void Skipped(int64_t, int64_t count) override { CountRead(count); }

  protected:
    bool ReadAt(int64_t offset, char* into, int64_t count) override;

  private:
    void CountRead(int64_t count);

    const OpenedFile& file;
    Progress* progress;
    int64_t readTotal; // the READ stage's total
    std::thread::id caller;
    std::atomic<bool> failed{false};
    std::mutex mutex; // guards the two below
    ApiError error;
    int64_t errorOffset = INT64_MAX;
};

struct FileBytes
{
    RecordArray<char> data;
    int64_t size = 0;
};

// Files below this are read by the calling thread in one piece; larger ones in pieces of
// kReadPiece bytes, read by up to `threads` threads (the load's option).
constexpr int64_t kParallelReadBelow = int64_t{8} << 20;
constexpr int64_t kReadPiece = int64_t{4} << 20;

// The whole file in memory of the library's own: unlike a mapping, it cannot vanish when another
// process shortens the file, so no read can raise SIGBUS. OK, UNREADABLE, OUT_OF_MEMORY or
// CHANGED_WHILE_READ (the file shrank or grew while it was read). `progress` (may be null) hears
// of the bytes read after each piece the calling thread reads.
ApiError ReadWholeFile(const OpenedFile& file, FileBytes& bytes, int threads, Progress* progress = nullptr);

} // namespace UtilsPolygon::detail
