// Plane finder: groups facets by truncated orientation, ranks the groups by total area, numbers the largest.
#include "planes/plane_finder.h"

#include "planes/grouping.h"
#include "planes/orientation.h"
#include "planes/plane_finder_table.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

namespace UtilsPolygon
{
namespace
{

using detail::kGroupMark;
using detail::kPlaneMark;
using detail::kStageAllocated;
using detail::kStageGrouped;
using detail::kStageMeasured;
using detail::kStageNumbered;
using detail::kStageRanked;
using detail::kStageWritten;
using detail::StageSink;

// Only representatives with a nonzero total can be numbered; every other entry has a total of 0.
// Each candidate packs (total bits, index): totals are >= 0 and never NaN, so their bit patterns
// order like the floats, and the descending order of the packed values is total descending, then
// representative index descending. The leading `limit` of that order get 1, 2, 3, ...
// With a table, each numbered group's row is written as it is numbered.
void RankAndNumber(uint64_t* keys, std::unique_ptr<float[]>& totals, size_t count, int32_t maxPlanes,
                   const StageSink& stage, detail::PlaneTableWork* table)
{
    size_t candidateCount = 0;
    for (size_t i = 0; i < count; ++i)
        candidateCount += totals[i] != 0.0f;
    const size_t limit = detail::PlaneLimit(candidateCount, maxPlanes);

    std::unique_ptr<uint64_t[]> candidates;
    uint64_t* ranked = nullptr;
    if (limit > 0)
    {
        candidates.reset(new uint64_t[candidateCount]);
        // descending index order, so that a stable sort by total alone breaks ties by index descending
        size_t n = 0;
        for (size_t i = count; i-- > 0;)
            if (totals[i] != 0.0f)
                candidates[n++] = detail::PackCandidate(totals[i], i);
        // The totals are all in the candidates now. The caller's area array is freed here, before
        // the sort's scratch array is allocated, so that the peak is the keys and two candidate
        // arrays, not those and the areas: the peak-memory figure of the benchmark counts on it.
        totals.reset();
        ranked = candidates.get();
        if (limit <= candidateCount / 16)
        {
            std::nth_element(ranked, ranked + limit, ranked + candidateCount, std::greater<uint64_t>());
            std::sort(ranked, ranked + limit, std::greater<uint64_t>());
        }
        else
        {
            std::unique_ptr<uint64_t[]> scratch(new uint64_t[candidateCount]);
            ranked = detail::RadixSortByTotalDescending(ranked, scratch.get(), candidateCount);
            if (ranked != candidates.get())
                std::copy_n(ranked, limit, candidates.get());
            ranked = candidates.get();
        }
    }
    stage.Reach(kStageRanked);

    // numbering: the representative's key is no longer needed once the groups are formed
    if (table != nullptr)
    {
        table->table.rows.resize(limit);
        table->ranked = ranked;
        detail::NumberPlaneRows(0, limit, keys, *table);
        table->ranked = nullptr;
    }
    else
        for (size_t r = 0; r < limit; ++r)
            keys[static_cast<uint32_t>(ranked[r])] = kPlaneMark | (r + 1);
    stage.Reach(kStageNumbered);
}

int32_t FindPlanesOrThrow(const _Triangle* triangles, size_t count, int32_t* planeIndex, int32_t maxPlanes,
                          const StageSink& stage, detail::PlaneTable* table)
{
    // temporaries
    std::unique_ptr<uint64_t[]> keys(new uint64_t[count]);
    std::unique_ptr<float[]> areas(new float[count]);
    std::optional<detail::PlaneTableWork> work;
    if (table != nullptr)
        work.emplace(*table, triangles, count);
    stage.Reach(kStageAllocated);

    float modelArea = 0.0f;
    detail::ComputeKeysAndAreas(triangles, count, keys.get(), areas.get(),
                                work ? work->readBack.get() : nullptr,
                                table != nullptr ? &modelArea : nullptr);
    if (table != nullptr)
        table->modelArea = modelArea;
    stage.Reach(kStageMeasured);

    const int32_t groupCount = detail::GroupFacets(keys.get(), areas.get(), count).groupCount;
    stage.Reach(kStageGrouped);

    RankAndNumber(keys.get(), areas, count, maxPlanes, stage, work ? &*work : nullptr);

    if (work)
        detail::WritePlaneIndexAndCount(keys.get(), 0, count, planeIndex, *work, false);
    else
        detail::WritePlaneIndex(keys.get(), 0, count, planeIndex);
    stage.Reach(kStageWritten);
    return groupCount;
}

} // namespace

uint64_t* detail::RadixSortByTotalDescending(uint64_t* data, uint64_t* scratch, size_t count)
{
    size_t histogram[4][256] = {};
    for (size_t i = 0; i < count; ++i)
        for (int pass = 0; pass < 4; ++pass)
            ++histogram[pass][(data[i] >> (32 + 8 * pass)) & 0xFF];
    for (int pass = 0; pass < 4; ++pass)
    {
        size_t* buckets = histogram[pass];
        if (std::find(buckets, buckets + 256, count) != buckets + 256)
            continue;
        size_t offset = 0;
        for (int b = 255; b >= 0; --b)
        {
            const size_t size = buckets[b];
            buckets[b] = offset;
            offset += size;
        }
        const int shift = 32 + 8 * pass;
        for (size_t i = 0; i < count; ++i)
            scratch[buckets[(data[i] >> shift) & 0xFF]++] = data[i];
        std::swap(data, scratch);
    }
    return data;
}

void detail::WritePlaneIndex(const uint64_t* keys, size_t begin, size_t end, int32_t* planeIndex)
{
    for (size_t i = begin; i < end; ++i)
    {
        uint64_t entry = keys[i];
        if (entry & kGroupMark)
            entry = keys[static_cast<uint32_t>(entry)];
        if (entry & kPlaneMark)
            planeIndex[i] = static_cast<int32_t>(static_cast<uint32_t>(entry));
    }
}

int32_t detail::FindPlanes(const _Triangle* triangles, int32_t triangleCount, int32_t* planeIndex,
                           int32_t maxPlanes, const StageSink& stage, PlaneTable* table)
{
    if (triangleCount < 0)
        return -1;
    try
    {
        return FindPlanesOrThrow(triangles, static_cast<size_t>(triangleCount), planeIndex, maxPlanes, stage,
                                 table);
    }
    catch (...)
    {
        // the working arrays have already been released by unwinding
        return -1;
    }
}

int32_t detail::FindPlanes(const _Triangle* triangles, int32_t triangleCount, int32_t* planeIndex,
                           int32_t maxPlanes, int32_t* stage)
{
    // a host that passes no stage wants no progress
    int32_t unwatched = 0;
    return FindPlanes(triangles, triangleCount, planeIndex, maxPlanes,
                      StageSink{stage != nullptr ? stage : &unwatched});
}

int32_t LibraryOpenGL::FindPlanes(const _Triangle* triangles, int32_t triangleCount, _MinMax*,
                                  int32_t* planeIndex, float*, int32_t maxPlanes, int32_t* stage)
{
    return detail::FindPlanes(triangles, triangleCount, planeIndex, maxPlanes, stage);
}

} // namespace UtilsPolygon
