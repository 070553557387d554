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

// After grouping, keys[i] of a facet that is not its group's first facet holds that representative's
// index under kGroupMark, and after numbering a numbered representative holds its plane number under
// kPlaneMark. A real key stays below 2^62, so the three kinds never meet.
constexpr uint64_t kGroupMark = uint64_t{1} << 63;
constexpr uint64_t kPlaneMark = uint64_t{1} << 62;
constexpr uint32_t kEmptySlot = 0xFFFFFFFFu;
constexpr uint64_t kHashMultiplier = 0x9E3779B97F4A7C15ull; // 2^64 / golden ratio
constexpr size_t kPrefetchDistance = 16;

// Open addressing over representative indices, at most half full. It starts small and doubles, so
// a model of a few hundred orientations keeps its table in the first-level cache, and one where
// every facet is its own group ends at 2-4 slots per facet. A slot packs the index in its low
// indexBits_ bits with a few more bits of the key's hash above it, so that a probe reads keys[] at
// random only when those bits agree, nearly always for the right key.
class RepresentativeTable
{
  public:
    RepresentativeTable(const uint64_t* keys, size_t count)
        : keys_(keys), indexBits_(std::max(1, static_cast<int>(std::bit_width(count))))
    {
        // indices stay below count < 2^indexBits_, so no slot in use ever equals kEmptySlot
        Allocate(kFirstBits);
    }

    // The representative of keys[index], or kEmptySlot after entering `index` as a new one. Facets
    // before `index` that are not representatives carry kGroupMark in keys[].
    uint32_t FindOrAdd(size_t index)
    {
        const uint64_t key = keys_[index];
        const uint64_t hash = key * kHashMultiplier;
        const uint32_t tag = Tag(hash);
        const uint32_t indexMask = (uint32_t{1} << indexBits_) - 1;
        for (size_t slot = Home(hash);; slot = (slot + 1) & (Capacity() - 1))
        {
            const uint32_t entry = slots_[slot];
            if (entry == kEmptySlot)
            {
                slots_[slot] = tag | static_cast<uint32_t>(index);
                if (2 * ++size_ > Capacity())
                    Grow(index);
                return kEmptySlot;
            }
            if ((entry & ~indexMask) == tag && keys_[entry & indexMask] == key)
                return entry & indexMask;
        }
    }

    // Asks for the home slot of a facet that comes a little later: the table is read at random, and
    // a few misses in flight hide most of their latency. Only a hint; nothing depends on it.
    void Prefetch(size_t index) const
    {
#if defined(__GNUC__)
        __builtin_prefetch(slots_.get() + Home(keys_[index] * kHashMultiplier));
#else
        (void)index;
#endif
    }

  private:
    static constexpr int kFirstBits = 10;

    size_t Capacity() const { return size_t{1} << bits_; }
    size_t Home(uint64_t hash) const { return static_cast<size_t>(hash >> (64 - bits_)); }
    // hash bits 32 - (32 - indexBits_) .. 31, apart from the home bits at the top
    uint32_t Tag(uint64_t hash) const
    {
        return indexBits_ >= 32 ? 0 : static_cast<uint32_t>(hash) >> indexBits_ << indexBits_;
    }

    void Allocate(int bits)
    {
        bits_ = bits;
        slots_.reset(new uint32_t[Capacity()]);
        std::fill_n(slots_.get(), Capacity(), kEmptySlot);
    }

    void Insert(uint32_t index)
    {
        const uint64_t hash = keys_[index] * kHashMultiplier;
        size_t slot = Home(hash);
        while (slots_[slot] != kEmptySlot)
            slot = (slot + 1) & (Capacity() - 1);
        slots_[slot] = Tag(hash) | index;
    }

    // The representatives so far are the facets up to `lastIndex` without kGroupMark. When they are
    // a fair share of those facets, reading keys[] in order beats reading it at each old slot's index.
    void Grow(size_t lastIndex)
    {
        const std::unique_ptr<uint32_t[]> old = std::move(slots_);
        const size_t oldCapacity = Capacity();
        const uint32_t indexMask = (uint32_t{1} << indexBits_) - 1;
        Allocate(bits_ + 1);
        if (8 * size_ >= lastIndex)
        {
            for (size_t i = 0; i <= lastIndex; ++i)
            {
                if (i + kPrefetchDistance <= lastIndex && !(keys_[i + kPrefetchDistance] & kGroupMark))
                    Prefetch(i + kPrefetchDistance);
                if (!(keys_[i] & kGroupMark))
                    Insert(static_cast<uint32_t>(i));
            }
            return;
        }
        for (size_t i = 0; i < oldCapacity; ++i)
            if (old[i] != kEmptySlot)
                Insert(old[i] & indexMask);
    }

    const uint64_t* keys_;
    const int indexBits_;
    std::unique_ptr<uint32_t[]> slots_;
    int bits_ = 0;
    size_t size_ = 0;
};

// Turns areas[] into the group totals in place: a representative's entry accumulates its group in
// array order, every other entry becomes 0. Returns the number of groups.
int32_t GroupFacets(uint64_t* keys, float* areas, size_t count)
{
    RepresentativeTable table(keys, count);
    int32_t groupCount = 0;
    for (size_t i = 0; i < count; ++i)
    {
        if (i + kPrefetchDistance < count)
            table.Prefetch(i + kPrefetchDistance);
        const uint32_t representative = table.FindOrAdd(i);
        if (representative == kEmptySlot)
        {
            ++groupCount;
            // total = area + 0 as for every other member: a -0 area becomes +0
            areas[i] = areas[i] + 0.0f;
            continue;
        }
        keys[i] = kGroupMark | representative;
        areas[representative] = areas[i] + areas[representative];
        areas[i] = 0.0f;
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

    detail::ComputeKeysAndAreas(triangles, count, keys.get(), areas.get());
    *stage = 2;

    const int32_t groupCount = GroupFacets(keys.get(), areas.get(), count);
    *stage = 4;

    RankAndNumber(keys.get(), areas, count, maxPlanes, stage);

    WritePlaneIndex(keys.get(), count, planeIndex);
    *stage = 7;
    return groupCount;
}

} // namespace

int32_t LibraryOpenGL::FindPlanes(const _Triangle* triangles, int32_t triangleCount, _MinMax*,
                                  int32_t* planeIndex, float*, int32_t maxPlanes, int32_t* stage)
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
