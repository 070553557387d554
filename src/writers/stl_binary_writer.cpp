// The binary STL records, written in place: each facet's 50 bytes lie at a fixed offset.
#include "writers/stl_binary_writer.h"

#include "geometry/geometry.h"
#include "readers/stl_binary/stl_binary.h"
#include "threads/task_pool.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

namespace UtilsPolygon::detail
{
namespace
{

constexpr int64_t kRecordsPerTask = 1 << 16;

void EncodeRecords(const _Triangle* triangles, int64_t begin, int64_t end, char* records)
{
    for (int64_t i = begin; i < end; ++i)
    {
        const _Triangle& t = triangles[i];
        const Vec3 n = FacetNormal(Vec3{t.v1.x, t.v1.y, t.v1.z}, Vec3{t.v2.x, t.v2.y, t.v2.z},
                                   Vec3{t.v3.x, t.v3.y, t.v3.z});
        char* out = records + i * kStlRecordSize;
        const float record[12] = {n.x,    n.y,    n.z,    t.v1.x, t.v1.y, t.v1.z,
                                  t.v2.x, t.v2.y, t.v2.z, t.v3.x, t.v3.y, t.v3.z};
        std::memcpy(out, record, sizeof record); // little-endian, as every supported target
        out[kStlRecordDataSize] = 0;             // the attribute
        out[kStlRecordDataSize + 1] = 0;
    }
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

// Records per task within a block of a stream: enough tasks for every core.
constexpr int64_t kStreamTaskRecords = 1 << 12;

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

ApiError StreamBinaryStl(const _Triangle* triangles, int64_t count, int threads,
                         const std::function<bool(const char* bytes, int64_t size)>& sink)
{
    ApiError checked = CheckCount(count);
    if (checked.code != UTILSPOLYGON_OK)
        return checked;
    char header[kStlHeaderSize];
    EncodeHeader(count, header);
    if (!sink(header, kStlHeaderSize))
        return Failure(UTILSPOLYGON_NOT_WRITTEN, std::string());
    // two blocks: one is encoded while the other is written
    const int64_t blockRecords = count < kBinaryStlBlockRecords ? count : kBinaryStlBlockRecords;
    const size_t blockBytes = static_cast<size_t>(blockRecords * kStlRecordSize);
    const std::unique_ptr<char[]> blocks[2] = {std::unique_ptr<char[]>(new (std::nothrow) char[blockBytes]),
                                               std::unique_ptr<char[]>(new (std::nothrow) char[blockBytes])};
    if (blocks[0] == nullptr || blocks[1] == nullptr)
        return Failure(UTILSPOLYGON_OUT_OF_MEMORY, "not enough memory for the written file");
    const int64_t blockCount = (count + kBinaryStlBlockRecords - 1) / kBinaryStlBlockRecords;
    const auto recordsOf = [&](int64_t block)
    { return block + 1 < blockCount ? kBinaryStlBlockRecords : count - block * kBinaryStlBlockRecords; };
    bool written = true;
    TaskPool pool(threads);
    // round b encodes block b and writes block b - 1; the last round only writes
    for (int64_t round = 0; round <= blockCount && written; ++round)
    {
        const int64_t records = round < blockCount ? recordsOf(round) : 0;
        const int64_t tasks = (records + kStreamTaskRecords - 1) / kStreamTaskRecords;
        char* encoding = blocks[round % 2].get();
        const char* writing = blocks[(round + 1) % 2].get();
        pool.Run(tasks + (round > 0 ? 1 : 0),
                 [&](int64_t task)
                 {
                     if (task == tasks)
                     {
                         written = sink(writing, recordsOf(round - 1) * kStlRecordSize);
                         return;
                     }
                     const int64_t first = round * kBinaryStlBlockRecords + task * kStreamTaskRecords;
                     const int64_t end =
                         std::min(first + kStreamTaskRecords, round * kBinaryStlBlockRecords + records);
                     EncodeRecords(triangles + round * kBinaryStlBlockRecords,
                                   first - round * kBinaryStlBlockRecords,
                                   end - round * kBinaryStlBlockRecords, encoding);
                 });
    }
    return written ? ApiError{} : Failure(UTILSPOLYGON_NOT_WRITTEN, std::string());
}

} // namespace UtilsPolygon::detail
