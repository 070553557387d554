// Plane finder: groups facets by truncated orientation, ranks the groups by total area, numbers the largest.
#include "planes/orientation.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <memory>

namespace UtilsPolygon
{
namespace
{

using detail::Vec3;

// After grouping, keys[i] of a facet that is not its group's first facet holds that representative's
// index under kGroupMark, and after numbering a numbered representative holds its plane number under
// kPlaneMark. A real key stays below 2^62, so the three kinds never meet.
constexpr uint64_t kGroupMark = uint64_t{1} << 63;
constexpr uint64_t kPlaneMark = uint64_t{1} << 62;
constexpr uint32_t kEmptySlot = 0xFFFFFFFFu;
constexpr uint64_t kHashMultiplier = 0x9E3779B97F4A7C15ull; // 2^64 / golden ratio

Vec3 Load(const _Vector3& v)
{
    return Vec3{v.x, v.y, v.z};
}

void ComputeKeysAndAreas(const _Triangle* triangles, size_t count, uint64_t* keys, float* areas)
{
    for (size_t i = 0; i < count; ++i)
    {
        const Vec3 a = Load(triangles[i].v1), b = Load(triangles[i].v2), c = Load(triangles[i].v3);
        keys[i] = detail::FacetOrientationKey(a, b, c);
        areas[i] = detail::HeronArea(a, b, c);
    }
}

// Open addressing over representative indices; the key of a slot is read back from keys[]. Sized
// for every facet being its own group at half load, so the table never grows. Turns areas[] into
// the group totals in place: a representative's entry accumulates its group in array order, every
// other entry becomes 0. Returns the number of groups.
int32_t GroupFacets(uint64_t* keys, float* areas, size_t count)
{
    int bits = 4;
    while ((size_t{1} << bits) < 2 * count)
        ++bits;
    const size_t mask = (size_t{1} << bits) - 1;
    std::unique_ptr<uint32_t[]> table(new uint32_t[mask + 1]);
    std::fill_n(table.get(), mask + 1, kEmptySlot);

    int32_t groupCount = 0;
    for (size_t i = 0; i < count; ++i)
    {
        const uint64_t key = keys[i];
        size_t slot = static_cast<size_t>((key * kHashMultiplier) >> (64 - bits));
        for (;;)
        {
            const uint32_t representative = table[slot];
            if (representative == kEmptySlot)
            {
                table[slot] = static_cast<uint32_t>(i);
                ++groupCount;
                // total = area + 0 as for every other member: a -0 area becomes +0
                areas[i] = areas[i] + 0.0f;
                break;
            }
            if (keys[representative] == key)
            {
                keys[i] = kGroupMark | representative;
                areas[representative] = areas[i] + areas[representative];
                areas[i] = 0.0f;
                break;
            }
            slot = (slot + 1) & mask;
        }
    }
    return groupCount;
}

// Stable LSD radix sort, descending, on bits 32-63 (the total). Bytes that every entry shares are
// skipped. Returns the buffer that holds the result.
uint64_t* RadixSortByTotalDescending(uint64_t* data, uint64_t* scratch, size_t count)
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

// Only representatives with a nonzero total can be numbered; every other entry has a total of 0.
// Each candidate packs (total bits, index): totals are >= 0 and never NaN, so their bit patterns
// order like the floats, and the descending order of the packed values is total descending, then
// representative index descending. The leading `limit` of that order get 1, 2, 3, ...
void RankAndNumber(uint64_t* keys, std::unique_ptr<float[]>& totals, size_t count, int32_t maxPlanes,
                   int32_t* stage)
{
    size_t candidateCount = 0;
    for (size_t i = 0; i < count; ++i)
        candidateCount += totals[i] != 0.0f;
    const size_t limit =
        maxPlanes < 0 ? candidateCount : std::min(candidateCount, static_cast<size_t>(maxPlanes));

    std::unique_ptr<uint64_t[]> candidates;
    uint64_t* ranked = nullptr;
    if (limit > 0)
    {
        candidates.reset(new uint64_t[candidateCount]);
        // descending index order, so that a stable sort by total alone breaks ties by index descending
        size_t n = 0;
        for (size_t i = count; i-- > 0;)
            if (totals[i] != 0.0f)
                candidates[n++] = (uint64_t{std::bit_cast<uint32_t>(totals[i])} << 32) | i;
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
            ranked = RadixSortByTotalDescending(ranked, scratch.get(), candidateCount);
            if (ranked != candidates.get())
                std::copy_n(ranked, limit, candidates.get());
            ranked = candidates.get();
        }
    }
    *stage = 5;

    // numbering: the representative's key is no longer needed once the groups are formed
    for (size_t r = 0; r < limit; ++r)
        keys[static_cast<uint32_t>(ranked[r])] = kPlaneMark | (r + 1);
    *stage = 6;
}

void WritePlaneIndex(const uint64_t* keys, size_t count, int32_t* planeIndex)
{
    for (size_t i = 0; i < count; ++i)
    {
        uint64_t entry = keys[i];
        if (entry & kGroupMark)
            entry = keys[static_cast<uint32_t>(entry)];
        if (entry & kPlaneMark)
            planeIndex[i] = static_cast<int32_t>(static_cast<uint32_t>(entry));
    }
}

int32_t FindPlanesOrThrow(const _Triangle* triangles, size_t count, int32_t* planeIndex, int32_t maxPlanes,
                          int32_t* stage)
{
    // temporaries
    std::unique_ptr<uint64_t[]> keys(new uint64_t[count]);
    std::unique_ptr<float[]> areas(new float[count]);
    *stage = 1;

    ComputeKeysAndAreas(triangles, count, keys.get(), areas.get());
    *stage = 2;

    const int32_t groupCount = GroupFacets(keys.get(), areas.get(), count);
    *stage = 4;

    RankAndNumber(keys.get(), areas, count, maxPlanes, stage);

    WritePlaneIndex(keys.get(), count, planeIndex);
    *stage = 7;
    return groupCount;
}

} // namespace

int32_t LibraryOpenGL::FindPlanes(const _Triangle* triangles, int32_t triangleCount, _MinMax*, int32_t* planeIndex,
                                  float*, int32_t maxPlanes, int32_t* stage)
{
    if (triangleCount < 0)
        return -1;
    try
    {
        return FindPlanesOrThrow(triangles, static_cast<size_t>(triangleCount), planeIndex, maxPlanes, stage);
    }
    catch (...)
    {
        // the working arrays have already been released by unwinding
        return -1;
    }
}

} // namespace UtilsPolygon
