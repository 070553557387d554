// The plane finder on several threads: every step split so that its result is the serial one.
#include "planes/grouping.h"
#include "planes/orientation.h"
#include "planes/plane_finder.h"
#include "planes/plane_finder_table.h"
#include "threads/task_counts.h"
#include "threads/task_pool.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace UtilsPolygon::detail
{
namespace
{

// [0, count) in chunks of `size` items, the last one shorter.
struct Chunks
{
    size_t count;
    size_t size;

    size_t ChunkCount() const { return (count + size - 1) / size; }
    size_t Begin(int64_t chunk) const { return static_cast<size_t>(chunk) * size; }
    size_t End(int64_t chunk) const { return std::min(count, Begin(chunk) + size); }
};

// Runs fn(begin, end, chunk) for every chunk of `chunks` on the pool.
template <class Fn> void ForEachChunk(TaskPool& pool, Chunks chunks, Fn&& fn)
{
    pool.Run(static_cast<int64_t>(chunks.ChunkCount()),
             [&](int64_t chunk) { fn(chunks.Begin(chunk), chunks.End(chunk), static_cast<size_t>(chunk)); });
}

// The leading `limit` of `values` in descending order, when `limit` is a small share of them: the
// largest `limit` of the whole lie among the largest `limit` of each chunk.
uint64_t* SelectLeading(uint64_t* values, size_t count, size_t limit, size_t chunkSize, TaskPool& pool)
{
    const Chunks chunks{count, std::max(chunkSize, limit)};
    ForEachChunk(pool, chunks,
                 [&](size_t begin, size_t end, size_t)
                 {
                     if (end - begin > limit)
                         std::nth_element(values + begin, values + begin + limit, values + end,
                                          std::greater<uint64_t>());
                 });
    size_t kept = 0;
    for (size_t c = 0; c < chunks.ChunkCount(); ++c)
    {
        const size_t begin = chunks.Begin(static_cast<int64_t>(c));
        const size_t take = std::min(limit, chunks.End(static_cast<int64_t>(c)) - begin);
        std::copy(values + begin, values + begin + take, values + kept); // never forward of its source
        kept += take;
    }
    std::nth_element(values, values + limit, values + kept, std::greater<uint64_t>());
    std::sort(values, values + limit, std::greater<uint64_t>());
    return values;
}

// Sample sort of the candidates into descending order: splitters taken from evenly spaced
// candidates cut the range of values into buckets of about equal size, each chunk counts its
// candidates per bucket and then moves them there, in order, and each bucket is sorted on its own
// by the serial finder's radix sort. Three batches in all, whatever the values. The candidates are
// distinct (each packs its own index), so their descending order is one and the same whoever sorts
// them. The result is in `scratch`; `values` is overwritten.
constexpr size_t kMostBuckets = 256;
constexpr size_t kSamplesPerBucket = 16;

uint64_t* SortDescending(uint64_t* values, uint64_t* scratch, size_t count, size_t chunkSize, TaskPool& pool)
{
    const Chunks chunks{count, chunkSize};
    const size_t chunkCount = chunks.ChunkCount();
    const size_t bucketCount = std::bit_floor(std::clamp<size_t>(chunkCount, 1, kMostBuckets));
    std::vector<uint64_t> sample(bucketCount * kSamplesPerBucket);
    for (size_t s = 0; s < sample.size(); ++s)
        sample[s] = values[static_cast<uint64_t>(s) * count / sample.size()];
    std::sort(sample.begin(), sample.end(), std::greater<uint64_t>());
    // bucketCount - 1 splitters, descending; bucket b holds the values below splitter b - 1 and not
    // below splitter b
    std::vector<uint64_t> splitters(bucketCount, 0);
    for (size_t b = 1; b < bucketCount; ++b)
        splitters[b - 1] = sample[b * kSamplesPerBucket];
    // the number of splitters above v, without a branch: they are a leading run of the splitters
    const auto bucketOf = [&](uint64_t v)
    {
        size_t position = 0;
        for (size_t step = bucketCount / 2; step > 0; step /= 2)
            position += splitters[position + step - 1] > v ? step : 0;
        return position;
    };

    std::vector<size_t> offsets(chunkCount * bucketCount, 0);
    ForEachChunk(pool, chunks,
                 [&](size_t begin, size_t end, size_t chunk)
                 {
                     size_t* h = offsets.data() + chunk * bucketCount;
                     for (size_t i = begin; i < end; ++i)
                         ++h[bucketOf(values[i])];
                 });
    std::vector<size_t> bucketStart(bucketCount + 1);
    PlacesByBucketThenTask(offsets.data(), chunkCount, bucketCount, bucketStart.data());
    ForEachChunk(pool, chunks,
                 [&](size_t begin, size_t end, size_t chunk)
                 {
                     size_t* next = offsets.data() + chunk * bucketCount;
                     for (size_t i = begin; i < end; ++i)
                         scratch[next[bucketOf(values[i])]++] = values[i];
                 });
    pool.Run(static_cast<int64_t>(bucketCount),
             [&](int64_t bucket)
             {
                 // a bucket keeps the candidates' order, descending index, as the radix sort needs
                 const size_t b = static_cast<size_t>(bucket), start = bucketStart[b],
                              size = bucketStart[b + 1] - start;
                 const uint64_t* sorted = RadixSortByTotalDescending(scratch + start, values + start, size);
                 if (sorted != scratch + start)
                     std::copy_n(sorted, size, scratch + start);
             });
    return scratch;
}

// RankAndNumber of the serial finder, chunk by chunk: the candidates are the same set, and the
// order they are numbered in is a total order of distinct values, whoever sorts them and however.
// With a table, each numbered group's row is written as it is numbered.
void RankAndNumberInParallel(uint64_t* keys, std::unique_ptr<float[]>& totals, size_t count,
                             int32_t maxPlanes, const StageSink& stage, size_t chunkSize, TaskPool& pool,
                             PlaneTableWork* table)
{
    const Chunks facets{count, chunkSize};
    std::vector<size_t> chunkOffsets(facets.ChunkCount() + 1, 0);
    ForEachChunk(pool, facets,
                 [&](size_t begin, size_t end, size_t chunk)
                 {
                     size_t n = 0;
                     for (size_t i = begin; i < end; ++i)
                         n += totals[i] != 0.0f;
                     chunkOffsets[chunk + 1] = n;
                 });
    for (size_t c = 0; c < facets.ChunkCount(); ++c)
        chunkOffsets[c + 1] += chunkOffsets[c];
    const size_t candidateCount = chunkOffsets.back();
    const size_t limit = PlaneLimit(candidateCount, maxPlanes);

    std::unique_ptr<uint64_t[]> candidates, scratch;
    uint64_t* ranked = nullptr;
    if (limit > 0)
    {
        candidates.reset(new uint64_t[candidateCount]);
        ForEachChunk(pool, facets,
                     [&](size_t begin, size_t end, size_t chunk)
                     {
                         // descending index order, as in the serial finder, so that a stable sort by
                         // total alone breaks ties by index descending
                         size_t n = candidateCount - chunkOffsets[chunk];
                         for (size_t i = begin; i < end; ++i)
                             if (totals[i] != 0.0f)
                                 candidates[--n] = PackCandidate(totals[i], i);
                     });
        // freed before the scratch array exists, as in the serial finder (the peak memory counts on it)
        totals.reset();
        if (limit <= candidateCount / 16)
            ranked = SelectLeading(candidates.get(), candidateCount, limit, chunkSize, pool);
        else
        {
            scratch.reset(new uint64_t[candidateCount]);
            ranked = SortDescending(candidates.get(), scratch.get(), candidateCount, chunkSize, pool);
        }
    }
    stage.Reach(kStageRanked);

    if (table != nullptr)
    {
        table->table.rows.resize(limit);
        table->ranked = ranked;
    }
    ForEachChunk(pool, Chunks{limit, chunkSize},
                 [&](size_t begin, size_t end, size_t)
                 {
                     if (table != nullptr)
                         NumberPlaneRows(begin, end, keys, *table);
                     else
                         for (size_t r = begin; r < end; ++r)
                             keys[static_cast<uint32_t>(ranked[r])] = kPlaneMark | (r + 1);
                 });
    if (table != nullptr)
        table->ranked = nullptr;
    stage.Reach(kStageNumbered);
}

// The geometry pass, and with a table the areas summed in array order as the serial finder sums
// them: chunks finish in any order, and a task that finishes one adds, while its areas are still in
// a near cache, every finished chunk from where the sum stands, if no other task is adding. No task
// waits for another: the chunks left when the tasks are done are added here.
void MeasureFacets(const _Triangle* triangles, uint64_t* keys, float* areas, Chunks facets, TaskPool& pool,
                   PlaneTableWork* table)
{
    if (table == nullptr)
    {
        ForEachChunk(pool, facets,
                     [&](size_t begin, size_t end, size_t)
                     { ComputeKeysAndAreas(triangles + begin, end - begin, keys + begin, areas + begin); });
        return;
    }
    std::mutex sumLock;
    std::unique_ptr<std::atomic<bool>[]> measured(new std::atomic<bool>[facets.ChunkCount()]);
    for (size_t c = 0; c < facets.ChunkCount(); ++c)
        measured[c].store(false, std::memory_order_relaxed);
    size_t summedChunks = 0;
    float sum = 0.0f;
    const auto addFinishedChunks = [&]
    {
        for (; summedChunks < facets.ChunkCount() && measured[summedChunks].load(std::memory_order_acquire);
             ++summedChunks)
        {
            const size_t from = facets.Begin(static_cast<int64_t>(summedChunks));
            sum = SumInArrayOrder(areas + from, facets.End(static_cast<int64_t>(summedChunks)) - from, sum);
        }
    };
    ForEachChunk(pool, facets,
                 [&](size_t begin, size_t end, size_t chunk)
                 {
                     ComputeKeysAndAreas(triangles + begin, end - begin, keys + begin, areas + begin,
                                         table->readBack.get() + begin);
                     measured[chunk].store(true, std::memory_order_release);
                     const std::unique_lock<std::mutex> adding(sumLock, std::try_to_lock);
                     if (adding.owns_lock())
                         addFinishedChunks();
                 });
    addFinishedChunks();
    table->table.modelArea = sum;
}

int32_t FindPlanesOnPool(const _Triangle* triangles, size_t count, int32_t* planeIndex, int32_t maxPlanes,
                         const StageSink& stage, size_t chunkSize, TaskPool& pool, PlaneTable* table)
{
    std::unique_ptr<uint64_t[]> keys(new uint64_t[count]);
    std::unique_ptr<float[]> areas(new float[count]);
    std::optional<PlaneTableWork> work;
    if (table != nullptr)
        work.emplace(*table, triangles, count);
    stage.Reach(kStageAllocated);

    const Chunks facets{count, chunkSize};
    // every facet's key and area depend on its own vertices alone
    MeasureFacets(triangles, keys.get(), areas.get(), facets, pool, work ? &*work : nullptr);
    stage.Reach(kStageMeasured);

    const int32_t groupCount = GroupFacetsInParallel(keys.get(), areas.get(), count, chunkSize, pool);
    stage.Reach(kStageGrouped);

    RankAndNumberInParallel(keys.get(), areas, count, maxPlanes, stage, chunkSize, pool,
                            work ? &*work : nullptr);

    if (!work)
        ForEachChunk(pool, facets,
                     [&](size_t begin, size_t end, size_t)
                     { WritePlaneIndex(keys.get(), begin, end, planeIndex); });
    else
        ForEachChunk(pool, facets,
                     [&](size_t begin, size_t end, size_t)
                     { WritePlaneIndexAndCount(keys.get(), begin, end, planeIndex, *work, true); });
    stage.Reach(kStageWritten);
    return groupCount;
}

} // namespace

int32_t FindPlanesParallel(const _Triangle* triangles, int32_t triangleCount, int32_t* planeIndex,
                           int32_t maxPlanes, const StageSink& stage, const ParallelOptions& options,
                           PlaneTable* table)
{
    // one thread, or too few facets for a second chunk, is the serial finder
    const WorkSplit split = SplitWork(options, triangleCount, kRecordSplit);
    if (triangleCount < 0 || split.Serial())
        return FindPlanes(triangles, triangleCount, planeIndex, maxPlanes, stage, table);
    const size_t count = static_cast<size_t>(triangleCount);
    const auto chunkSize = static_cast<size_t>(split.chunk);
    try
    {
        PoolLease lease(split.threads);
        return FindPlanesOnPool(triangles, count, planeIndex, maxPlanes, stage, chunkSize, lease.Pool(),
                                table);
    }
    catch (...)
    {
        return -1;
    }
}

int32_t FindPlanesParallel(const _Triangle* triangles, int32_t triangleCount, int32_t* planeIndex,
                           int32_t maxPlanes, int32_t* stage, const ParallelOptions& options)
{
    int32_t unwatched = 0;
    return FindPlanesParallel(triangles, triangleCount, planeIndex, maxPlanes,
                              StageSink{stage != nullptr ? stage : &unwatched}, options);
}

} // namespace UtilsPolygon::detail
