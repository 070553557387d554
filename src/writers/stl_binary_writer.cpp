// The binary STL records, written in place: each facet's 50 bytes lie at a fixed offset.
#include "writers/stl_binary_writer.h"

#include "geometry/geometry.h"
#include "readers/stl_binary/stl_binary.h"
#include "threads/task_pool.h"

#include <climits>
#include <cstring>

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

} // namespace

ApiError EncodeBinaryStl(const _Triangle* triangles, int64_t count, int threads, EncodedBytes& bytes)
{
    // readers take the count as signed, as this library's does: a larger one would read as negative
    if (count > int64_t{INT32_MAX})
        return Failure(UTILSPOLYGON_INVALID_ARGUMENT, "a binary STL holds at most 2,147,483,647 facets, and "
                                                      "the mesh has " +
                                                          std::to_string(count));
    if (!AllocateBytes(bytes, StlFileSize(count)))
        return Failure(UTILSPOLYGON_OUT_OF_MEMORY, "not enough memory for the written file");
    char* out = bytes.data.get();
    std::memset(out, 0, kStlCountOffset);
    std::memcpy(out, kBinaryStlHeader, sizeof kBinaryStlHeader - 1);
    const uint32_t stored = static_cast<uint32_t>(count);
    const unsigned char countBytes[4] = {
        static_cast<unsigned char>(stored), static_cast<unsigned char>(stored >> 8),
        static_cast<unsigned char>(stored >> 16), static_cast<unsigned char>(stored >> 24)};
    std::memcpy(out + kStlCountOffset, countBytes, 4);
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

} // namespace UtilsPolygon::detail
