// Binary STL reader: the read-only bounds pass, then the shared record writer over the 50-byte records.
#include "readers/stl_binary/stl_binary.h"

#include "geometry/facet_passes.h"
#include "simd.h"
#include "threads/task_pool.h"
#include "threads/work_split.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace UtilsPolygon
{
namespace detail
{
namespace
{

Vec3 LoadVertex(const char* p)
{
    float v[3];
    std::memcpy(v, p, sizeof v);
    return Vec3{v[0], v[1], v[2]};
}

} // namespace

RunningBounds GatherStlBoundsScalar(const char* records, int64_t count)
{
    RunningBounds bounds;
    for (int64_t t = 0; t < count; ++t)
    {
        const char* record = records + kStlRecordSize * t;
        for (int corner = 1; corner <= 3; ++corner)
        {
            const Vec3 v = LoadVertex(record + 12 * corner);
            ExtendBounds(bounds, v.x, v.y, v.z);
        }
    }
    return bounds;
}

#if UTILSPOLYGON_SSE2

namespace
{

// The 48 data bytes of a record as three unaligned vectors, never touching the attribute bytes:
// [n.x n.y n.z a.x] [a.y a.z b.x b.y] [b.z c.x c.y c.z].
struct RecordVectors
{
    __m128 first, second, third;
};

RecordVectors LoadRecord(const char* record)
{
    return RecordVectors{_mm_loadu_ps(reinterpret_cast<const float*>(record)),
                         _mm_loadu_ps(reinterpret_cast<const float*>(record + 16)),
                         _mm_loadu_ps(reinterpret_cast<const float*>(record + 32))};
}

float Lane(__m128 v, int lane)
{
    float lanes[4];
    _mm_storeu_ps(lanes, v);
    return lanes[lane];
}

// Folds the lane extremes of one axis with the scalar rule.
float FoldMin(float a, float b, float c)
{
    float m = 3.4028235e38f;
    m = a < m ? a : m;
    m = b < m ? b : m;
    m = c < m ? c : m;
    return m;
}

float FoldMax(float a, float b, float c)
{
    float m = -3.4028235e38f;
    m = a > m ? a : m;
    m = b > m ? b : m;
    m = c > m ? c : m;
    return m;
}

// The first zero coordinate on `axis` among `count` records.
float FirstZero(const char* records, int64_t count, int axis)
{
    for (int64_t t = 0; t < count; ++t)
        for (int corner = 1; corner <= 3; ++corner)
        {
            float p;
            std::memcpy(&p, records + kStlRecordSize * t + 12 * corner + 4 * axis, sizeof p);
            if (p == 0.0f)
                return p;
        }
    return 0.0f; // not reached: a zero bound of a block comes from a zero coordinate in it
}

// Blocks small enough to stay in the first-level caches, so that looking up a first zero in one
// costs next to nothing.
constexpr int64_t kBoundsBlockRecords = 256;

} // namespace

// _mm_min_ps(p, m) is exactly p < m ? p : m per lane (m when p is NaN or both are zeros), and
// likewise _mm_max_ps, so each lane position of the record vectors runs the scalar rule over the
// coordinates that fall into it. Apart from the sign of a zero, the smallest value of a set
// without its NaNs does not depend on the order, so the lanes of a block are folded per axis and
// the blocks are merged in file order. A zero is where order matters: the scalar rule keeps the
// first zero seen, and a running minimum can only move from above zero to zero once, in the block
// that holds the file's first zero on that axis (no earlier block held a zero or anything below).
// The lanes saw different zeros first, so that block is searched for it.
RunningBounds GatherStlBounds(const char* records, int64_t count)
{
    RunningBounds bounds;
    for (int64_t start = 0; start < count; start += kBoundsBlockRecords)
    {
        const char* block = records + kStlRecordSize * start;
        const int64_t blockCount = count - start < kBoundsBlockRecords ? count - start : kBoundsBlockRecords;
        const __m128 minStart = _mm_set1_ps(3.4028235e38f), maxStart = _mm_set1_ps(-3.4028235e38f);
        __m128 min0 = minStart, min1 = minStart, min2 = minStart;
        __m128 max0 = maxStart, max1 = maxStart, max2 = maxStart;
        for (int64_t t = 0; t < blockCount; ++t)
        {
            const RecordVectors r = LoadRecord(block + kStlRecordSize * t);
            min0 = _mm_min_ps(r.first, min0);
            min1 = _mm_min_ps(r.second, min1);
            min2 = _mm_min_ps(r.third, min2);
            max0 = _mm_max_ps(r.first, max0);
            max1 = _mm_max_ps(r.second, max1);
            max2 = _mm_max_ps(r.third, max2);
        }
        // axis of each lane: first [- - - x], second [y z x y], third [z x y z]
        const float blockMin[3] = {FoldMin(Lane(min0, 3), Lane(min1, 2), Lane(min2, 1)),
                                   FoldMin(Lane(min1, 0), Lane(min1, 3), Lane(min2, 2)),
                                   FoldMin(Lane(min1, 1), Lane(min2, 0), Lane(min2, 3))};
        const float blockMax[3] = {FoldMax(Lane(max0, 3), Lane(max1, 2), Lane(max2, 1)),
                                   FoldMax(Lane(max1, 0), Lane(max1, 3), Lane(max2, 2)),
                                   FoldMax(Lane(max1, 1), Lane(max2, 0), Lane(max2, 3))};
        float* const smallest[3] = {&bounds.minX, &bounds.minY, &bounds.minZ};
        float* const largest[3] = {&bounds.maxX, &bounds.maxY, &bounds.maxZ};
        for (int axis = 0; axis < 3; ++axis)
        {
            if (blockMin[axis] < *smallest[axis])
                *smallest[axis] =
                    blockMin[axis] == 0.0f ? FirstZero(block, blockCount, axis) : blockMin[axis];
            if (blockMax[axis] > *largest[axis])
                *largest[axis] = blockMax[axis] == 0.0f ? FirstZero(block, blockCount, axis) : blockMax[axis];
        }
    }
    return bounds;
}

#else

RunningBounds GatherStlBounds(const char* records, int64_t count)
{
    return GatherStlBoundsScalar(records, count);
}

#endif

} // namespace detail

namespace
{

using detail::kStlHeaderSize;
using detail::kStlRecordSize;
using namespace detail;

// a multiple of four, so that the blocks of a run keep its groups of four records
constexpr int64_t kWriteBlockRecords = 1024;

// The records the fill reads, and the result it returns.
struct RecordsToRead
{
    int64_t count;
    int32_t result;
};

// A buffer shorter than the header reads as an empty model; a count beyond the complete records of a
// buffer of known length reads those; a negative count reads nothing and is returned as it stands.
RecordsToRead Records(const char* buffer, int64_t length)
{
    if (length > 0 && length < kStlHeaderSize)
        return RecordsToRead{0, 0};
    const int32_t headerCount = StlHeaderCount(buffer);
    int64_t count = headerCount > 0 ? headerCount : 0;
    if (length > 0 && count > StlRecordsPresent(length))
        count = StlRecordsPresent(length);
    return RecordsToRead{count, headerCount > 0 ? static_cast<int32_t>(count) : headerCount};
}

} // namespace

namespace
{

void FillRecordsSerial(const char* records, int64_t count, float* facets, _MinMax* bounds,
                       Placement placement)
{
    // the bounds first, read-only, so that the facets are written once, already centered
    const RunningBounds running = GatherStlBounds(records, count);
    WriteFacets(records, kStlRecordSize, count, running, placement, facets);
    WriteBounds(running, bounds);
}

} // namespace

int32_t detail::FillStlBinary(const char* buffer, int64_t length, float* facets, _MinMax* bounds,
                              Placement placement)
{
    const RecordsToRead read = Records(buffer, length);
    FillRecordsSerial(buffer + kStlHeaderSize, read.count, facets, bounds, placement);
    return read.result;
}

int32_t detail::FillStlBinaryParallel(const char* buffer, int64_t length, float* facets, _MinMax* bounds,
                                      Placement placement, const ParallelOptions& options)
{
    const RecordsToRead read = Records(buffer, length);
    FillStlBinaryRecords(buffer + kStlHeaderSize, read.count, facets, bounds, placement, options);
    return read.result;
}

// Both passes split into runs of records: each run's bounds, merged in file order, are the bounds of
// the serial pass (MergeBounds says why), and each run's facets depend on its records and those
// bounds alone. Only `count` decides how far either pass goes, so the records' bytes may change
// under the call without moving a read or a write past the arrays.
void detail::FillStlBinaryRecords(const char* records, int64_t count, float* facets, _MinMax* bounds,
                                  Placement placement, const ParallelOptions& options)
{
    // one thread, or too few records for a second run, is the serial fill
    const WorkSplit split = SplitWork(options, count, kRecordSplit);
    if (split.Serial())
        return FillRecordsSerial(records, count, facets, bounds, placement);
    // Runs start at multiples of four records, so that every record takes the path it takes in the
    // serial fill (the four-record kernel, or the one-record tail). The two give the same numbers,
    // but where a NaN meets a NaN, which payload survives follows the operand order, and a compiler
    // may swap the operands of a scalar product.
    const int64_t chunkSize = (split.chunk + 3) / 4 * 4;
    const int64_t chunkCount = (count + chunkSize - 1) / chunkSize;
    auto begin = [&](int64_t chunk) { return chunk * chunkSize; };
    auto size = [&](int64_t chunk) { return std::min(count - begin(chunk), chunkSize); };

    // the threads and the table of run bounds are all that can fail, before anything is written
    std::optional<PoolLease> pool;
    std::vector<RunningBounds> chunkBounds;
    try
    {
        pool.emplace(split.threads);
        chunkBounds.resize(static_cast<size_t>(chunkCount));
    }
    catch (...)
    {
        return FillRecordsSerial(records, count, facets, bounds, placement);
    }
    pool->Run(chunkCount,
              [&](int64_t chunk)
              {
                  chunkBounds[static_cast<size_t>(chunk)] =
                      GatherStlBounds(records + kStlRecordSize * begin(chunk), size(chunk));
              });
    RunningBounds running;
    for (const RunningBounds& later : chunkBounds)
        MergeBounds(running, later);
    // The second pass goes backwards, runs and blocks within a run from the last: the records the
    // bounds pass read last are the ones still in the shared cache, and the facets are streamed
    // around the caches so that they do not push those records out.
    pool->Run(chunkCount,
              [&](int64_t task)
              {
                  const int64_t chunk = chunkCount - 1 - task;
                  for (int64_t end = size(chunk); end > 0; end -= kWriteBlockRecords)
                  {
                      const int64_t first = begin(chunk) + std::max<int64_t>(0, end - kWriteBlockRecords);
                      const int64_t blockCount = begin(chunk) + end - first;
                      WriteFacets(records + kStlRecordSize * first, kStlRecordSize, blockCount, running,
                                  placement, facets + 12 * first, FacetStores::Streaming);
                  }
              });
    WriteBounds(running, bounds);
}

int32_t LibraryOpenGL::GetArray(const char* buffer, int64_t length, float* facets, _MinMax* bounds)
{
    return detail::FillStlBinary(buffer, length, facets, bounds, detail::Placement::Centered);
}

} // namespace UtilsPolygon
