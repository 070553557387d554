// The binary STL records, written in place: each facet's 50 bytes lie at a fixed offset.
#include "writers/stl_binary_writer.h"

#include "threads/task_pool.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>

namespace UtilsPolygon::detail
{
namespace
{

constexpr int64_t kRecordsPerTask = 1 << 16;

void EncodeRecords(const _Triangle* triangles, int64_t begin, int64_t end, char* records)
{
    for (int64_t i = begin; i < end; ++i)
        EncodeRecord(triangles[i], records + i * kStlRecordSize);
}

// Readers take the count as signed, as this library's does: a larger one would read as negative.
ApiError CheckCount(int64_t count)
{
    if (count > int64_t{INT32_MAX})
        return Failure(UTILSPOLYGON_INVALID_ARGUMENT, "a binary STL holds at most 2,147,483,647 facets, and "
                                                      "the mesh has " +
                                                          std::to_string(count));
    return ApiError{};
}

void EncodeHeader(int64_t count, char* out)
{
    std::memset(out, 0, kStlCountOffset);
    std::memcpy(out, kBinaryStlHeader, sizeof kBinaryStlHeader - 1);
    const uint32_t stored = static_cast<uint32_t>(count);
    const unsigned char countBytes[4] = {
        static_cast<unsigned char>(stored), static_cast<unsigned char>(stored >> 8),
        static_cast<unsigned char>(stored >> 16), static_cast<unsigned char>(stored >> 24)};
    std::memcpy(out + kStlCountOffset, countBytes, 4);
}

// Blocks in a stream's ring: one being written while the others are encoded ahead of it. Writing a
// block into the page cache takes longer than encoding it on one thread, so a few threads keep the
// writing busy, and the ring (13 MB) stays within the last-level cache between its encoding and its
// copy into the page cache.
constexpr int64_t kStreamSlots = 4;

// What the threads of a stream share, under `mutex`. Blocks [0, written) went to the sink; blocks
// [written, claimed) are being encoded or are encoded (`ready`), in slot block % kStreamSlots, at
// most kStreamSlots of them. Each thread takes whatever is there to do, the next write first, so
// that any number of threads, one included, gets through the stream: a thread waits only while
// another one writes or encodes, and so will wake it.
struct StreamRing
{
    std::mutex mutex;
    std::condition_variable changed;
    int64_t written = 0;
    int64_t claimed = 0;
    bool writing = false;
    bool ready[kStreamSlots] = {};
    bool stopped = false;
    bool refused = false;
    std::exception_ptr error;
};

} // namespace

ApiError EncodeBinaryStl(const _Triangle* triangles, int64_t count, int threads, EncodedBytes& bytes)
{
    ApiError checked = CheckCount(count);
    if (checked.code != UTILSPOLYGON_OK)
        return checked;
    if (!AllocateBytes(bytes, StlFileSize(count)))
        return Failure(UTILSPOLYGON_OUT_OF_MEMORY, "not enough memory for the written file");
    char* out = bytes.data.get();
    EncodeHeader(count, out);
    const int64_t tasks = (count + kRecordsPerTask - 1) / kRecordsPerTask;
    ParallelFor(tasks > 1 ? threads : 1, tasks,
                [&](int64_t task)
                {
                    const int64_t begin = task * kRecordsPerTask;
                    const int64_t end = begin + kRecordsPerTask < count ? begin + kRecordsPerTask : count;
                    EncodeRecords(triangles, begin, end, out + kStlHeaderSize);
                });
    return ApiError{};
}

RecordSource RecordsOf(const _Triangle* triangles)
{
    return [triangles](int64_t begin, int64_t end, char* records)
    { EncodeRecords(triangles + begin, 0, end - begin, records); };
}

ApiError StreamBinaryStl(const _Triangle* triangles, int64_t count, int threads, const ByteSink& sink)
{
    return StreamBinaryStl(count, threads, RecordsOf(triangles), sink);
}

ApiError StreamBinaryStl(int64_t count, int threads, const RecordSource& source, const ByteSink& sink)
{
    ApiError checked = CheckCount(count);
    if (checked.code != UTILSPOLYGON_OK)
        return checked;
    char header[kStlHeaderSize];
    EncodeHeader(count, header);
    if (!sink(header, kStlHeaderSize))
        return Failure(UTILSPOLYGON_NOT_WRITTEN, std::string());
    const int64_t blockCount = (count + kBinaryStlBlockRecords - 1) / kBinaryStlBlockRecords;
    if (blockCount == 0)
        return ApiError{};
    const int64_t slots = std::min(blockCount, kStreamSlots);
    const int64_t blockRecords = std::min(count, kBinaryStlBlockRecords);
    const size_t blockBytes = static_cast<size_t>(blockRecords * kStlRecordSize);
    const std::unique_ptr<char[]> ring(new (std::nothrow) char[blockBytes * static_cast<size_t>(slots)]);
    if (ring == nullptr)
        return Failure(UTILSPOLYGON_OUT_OF_MEMORY, "not enough memory for the written file");
    const auto slotOf = [&](int64_t block)
    { return ring.get() + static_cast<size_t>(block % slots) * blockBytes; };
    const auto recordsOf = [&](int64_t block)
    { return std::min(kBinaryStlBlockRecords, count - block * kBinaryStlBlockRecords); };

    StreamRing state;
    const auto work = [&]
    {
        std::unique_lock<std::mutex> lock(state.mutex);
        while (!state.stopped && state.written < blockCount)
        {
            const int64_t block = state.written;
            if (!state.writing && block < state.claimed && state.ready[block % slots])
            {
                state.writing = true;
                lock.unlock();
                bool accepted = false;
                std::exception_ptr error;
                try
                {
                    accepted = sink(slotOf(block), recordsOf(block) * kStlRecordSize);
                }
                catch (...)
                {
                    error = std::current_exception();
                }
                lock.lock();
                state.writing = false;
                state.ready[block % slots] = false;
                if (accepted)
                    ++state.written;
                else
                {
                    state.stopped = true;
                    state.refused = error == nullptr;
                    if (state.error == nullptr)
                        state.error = error;
                }
                state.changed.notify_all();
            }
            else if (state.claimed < blockCount && state.claimed - state.written < slots)
            {
                const int64_t encoding = state.claimed++;
                lock.unlock();
                std::exception_ptr error;
                try
                {
                    const int64_t first = encoding * kBinaryStlBlockRecords;
                    source(first, first + recordsOf(encoding), slotOf(encoding));
                }
                catch (...)
                {
                    error = std::current_exception();
                }
                lock.lock();
                state.ready[encoding % slots] = true;
                if (error != nullptr)
                {
                    state.stopped = true;
                    if (state.error == nullptr)
                        state.error = error;
                }
                state.changed.notify_all();
            }
            else
                state.changed.wait(lock);
        }
    };
    PoolLease pool(static_cast<int>(std::min<int64_t>(ResolveThreadCount(threads), slots)));
    pool.Run(pool.ThreadCount(), [&](int64_t) { work(); });
    if (state.error != nullptr)
        std::rethrow_exception(state.error);
    return state.refused ? Failure(UTILSPOLYGON_NOT_WRITTEN, std::string()) : ApiError{};
}

} // namespace UtilsPolygon::detail
