// Grouping by orientation key: a hash table with a probe budget, and a radix sort when it runs out.
#include "planes/grouping.h"

#include "threads/task_counts.h"
#include "threads/task_pool.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <utility>

namespace UtilsPolygon::detail
{
namespace
{

constexpr uint32_t kEmptySlot = 0xFFFFFFFFu;
constexpr size_t kPrefetchDistance = 16;
// Random keys at most half filling the table cost about two probes per lookup and as many again for
// the rehashes of growing; keys that share home slots cost more each time one of them is added.
constexpr size_t kProbesPerFacet = 16;
constexpr size_t kProbeAllowance = 4096;

// Open addressing over representative indices, at most half full. It starts small and doubles, so
// a model of a few hundred orientations keeps its table in the first-level cache, and one where
// every facet is its own group ends at 2-4 slots per facet. A slot packs the index in its low
// indexBits_ bits with a few more bits of the key's hash above it, so that a probe reads keys[] at
// random only when those bits agree, nearly always for the right key. Every probe step is counted
// against a budget linear in the facet count.
class RepresentativeTable
{
  public:
    RepresentativeTable(const uint64_t* keys, size_t count)
        : keys_(keys), indexBits_(std::max(1, static_cast<int>(std::bit_width(count)))),
          budget_(kProbesPerFacet * count + kProbeAllowance)
    {
        // indices stay below count < 2^indexBits_, so no slot in use ever equals kEmptySlot
        Allocate(std::min(kFirstBits, std::max(kLeastBits, indexBits_ + 1)));
    }

    // The representative of keys[index], or kEmptySlot after entering `index` as a new one. Facets
    // before `index` that are not representatives carry kGroupMark in keys[].
    uint32_t FindOrAdd(size_t index)
    {
        const uint64_t key = keys_[index];
        const uint64_t hash = key * kGroupingHashMultiplier;
        const uint32_t tag = Tag(hash);
        const uint32_t indexMask = (uint32_t{1} << indexBits_) - 1;
        for (size_t slot = Home(hash);; slot = (slot + 1) & (Capacity() - 1))
        {
            ++probes_;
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

    bool OverBudget() const { return probes_ > budget_; }

    // Asks for the home slot of a facet that comes a little later: the table is read at random, and
    // a few misses in flight hide most of their latency. Only a hint; nothing depends on it.
    void Prefetch(size_t index) const
    {
#if defined(__GNUC__)
        __builtin_prefetch(slots_.get() + Home(keys_[index] * kGroupingHashMultiplier));
#else
        (void)index;
#endif
    }

  private:
    // at most 2^10 slots to start with, fewer for fewer facets (a partition may hold a handful)
    static constexpr int kFirstBits = 10;
    static constexpr int kLeastBits = 4;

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
        const uint64_t hash = keys_[index] * kGroupingHashMultiplier;
        size_t slot = Home(hash);
        for (; slots_[slot] != kEmptySlot; ++probes_)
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
    const size_t budget_;
    std::unique_ptr<uint32_t[]> slots_;
    int bits_ = 0;
    size_t size_ = 0;
    size_t probes_ = 0;
};

// Marks every facet that is not a representative; false, with keys[] as it came, when the table
// ran out of probes. Returns the number of groups in *groupCount.
bool MarkMembersByHashing(uint64_t* keys, size_t count, int32_t* groupCount)
{
    RepresentativeTable table(keys, count);
    int32_t groups = 0;
    for (size_t i = 0; i < count; ++i)
    {
        if (i + kPrefetchDistance < count)
            table.Prefetch(i + kPrefetchDistance);
        const uint32_t representative = table.FindOrAdd(i);
        if (representative == kEmptySlot)
            ++groups;
        else
            keys[i] = kGroupMark | representative;
        if (table.OverBudget())
        {
            // a representative's own key is never marked
            for (size_t j = 0; j <= i; ++j)
                if (keys[j] & kGroupMark)
                    keys[j] = keys[static_cast<uint32_t>(keys[j])];
            return false;
        }
    }
    *groupCount = groups;
    return true;
}

// The totals in array order: total = area + total, starting from 0 (so a -0 area becomes +0).
void SumGroupAreas(const uint64_t* keys, float* areas, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        if (!(keys[i] & kGroupMark))
        {
            areas[i] = areas[i] + 0.0f;
            continue;
        }
        const uint32_t representative = static_cast<uint32_t>(keys[i]);
        areas[representative] = areas[i] + areas[representative];
        areas[i] = 0.0f;
    }
}

struct KeyedFacet
{
    uint64_t key;
    uint32_t index;
    float area;
};

constexpr int kDigitBits = 11;
constexpr int kDigitCount = (64 + kDigitBits - 1) / kDigitBits;
constexpr size_t kBucketCount = size_t{1} << kDigitBits;

// Stable LSD radix sort of (key, index, area) by key, 11 bits a pass, skipping the digits that every
// key shares: equal keys end up in runs in array order, so each run's first facet is the group's
// representative and its areas come in the order in which they are summed.
int32_t GroupBySorting(uint64_t* keys, float* areas, size_t count)
{
    std::unique_ptr<uint32_t[]> histogram(new uint32_t[kDigitCount * kBucketCount]());
    for (size_t i = 0; i < count; ++i)
        for (int d = 0; d < kDigitCount; ++d)
            ++histogram[static_cast<size_t>(d) * kBucketCount +
                        ((keys[i] >> (kDigitBits * d)) & (kBucketCount - 1))];

    std::unique_ptr<KeyedFacet[]> sorted(new KeyedFacet[count]);
    std::unique_ptr<KeyedFacet[]> scratch;
    bool placed = false;
    for (int d = 0; d < kDigitCount; ++d)
    {
        uint32_t* buckets = histogram.get() + static_cast<size_t>(d) * kBucketCount;
        if (std::find(buckets, buckets + kBucketCount, count) != buckets + kBucketCount)
            continue;
        uint32_t offset = 0;
        for (size_t b = 0; b < kBucketCount; ++b)
            offset += std::exchange(buckets[b], offset);
        const int shift = kDigitBits * d;
        if (!scratch)
            scratch.reset(new KeyedFacet[count]);
        if (!placed)
            for (size_t i = 0; i < count; ++i)
                scratch[buckets[(keys[i] >> shift) & (kBucketCount - 1)]++] =
                    KeyedFacet{keys[i], static_cast<uint32_t>(i), areas[i]};
        else
            for (size_t i = 0; i < count; ++i)
                scratch[buckets[(sorted[i].key >> shift) & (kBucketCount - 1)]++] = sorted[i];
        placed = true;
        std::swap(sorted, scratch);
    }
    if (!placed)
        for (size_t i = 0; i < count; ++i)
            sorted[i] = KeyedFacet{keys[i], static_cast<uint32_t>(i), areas[i]};

    int32_t groupCount = 0;
    for (size_t start = 0; start < count; ++groupCount)
    {
        const KeyedFacet& first = sorted[start];
        float total = first.area + 0.0f;
        size_t end = start + 1;
        for (; end < count && sorted[end].key == first.key; ++end)
        {
            total = sorted[end].area + total;
            keys[sorted[end].index] = kGroupMark | first.index;
            areas[sorted[end].index] = 0.0f;
        }
        areas[first.index] = total;
        start = end;
    }
    return groupCount;
}

// Partitions of the parallel grouping: hash bits 32-39, apart from the home bits (the top ones) and
// the tag bits (below 32) of every table smaller than 2^24 slots.
constexpr int kPartitionBits = 8;
constexpr size_t kPartitionCount = size_t{1} << kPartitionBits;

size_t PartitionOf(uint64_t key)
{
    return static_cast<size_t>((key * kGroupingHashMultiplier) >> 32) & (kPartitionCount - 1);
}

} // namespace

int32_t GroupFacetsBySorting(uint64_t* keys, float* areas, size_t count)
{
    return GroupBySorting(keys, areas, count);
}

GroupingResult GroupFacets(uint64_t* keys, float* areas, size_t count)
{
    int32_t groupCount = 0;
    if (!MarkMembersByHashing(keys, count, &groupCount))
        return GroupingResult{GroupBySorting(keys, areas, count), true};
    SumGroupAreas(keys, areas, count);
    return GroupingResult{groupCount, false};
}

// Every key belongs to one partition, so a group lies in one. Each partition's facets are copied,
// key and area, into an array of their own in array order (chunks in order, each chunk in order), and
// grouped there by GroupFacets: the same representatives, the same areas summed in the same order as
// in the serial grouping, with the table and the facets of one partition close together in memory.
// The results go back to the facets' own entries, which no other partition touches.
int32_t GroupFacetsInParallel(uint64_t* keys, float* areas, size_t count, size_t chunkFacets, TaskPool& pool)
{
    const size_t chunkCount = (count + chunkFacets - 1) / chunkFacets;
    std::unique_ptr<uint32_t[]> offsets(new uint32_t[chunkCount * kPartitionCount]());
    pool.Run(static_cast<int64_t>(chunkCount),
             [&](int64_t chunk)
             {
                 const size_t begin = static_cast<size_t>(chunk) * chunkFacets;
                 const size_t end = std::min(count, begin + chunkFacets);
                 uint32_t* histogram = offsets.get() + static_cast<size_t>(chunk) * kPartitionCount;
                 for (size_t i = begin; i < end; ++i)
                     ++histogram[PartitionOf(keys[i])];
             });
    std::unique_ptr<uint32_t[]> partitionStart(new uint32_t[kPartitionCount + 1]);
    PlacesByBucketThenTask(offsets.get(), chunkCount, kPartitionCount, partitionStart.get());

    std::unique_ptr<uint64_t[]> partitionKeys(new uint64_t[count]);
    std::unique_ptr<float[]> partitionAreas(new float[count]);
    std::unique_ptr<uint32_t[]> facetOf(new uint32_t[count]);
    pool.Run(static_cast<int64_t>(chunkCount),
             [&](int64_t chunk)
             {
                 const size_t begin = static_cast<size_t>(chunk) * chunkFacets;
                 const size_t end = std::min(count, begin + chunkFacets);
                 uint32_t* next = offsets.get() + static_cast<size_t>(chunk) * kPartitionCount;
                 for (size_t i = begin; i < end; ++i)
                 {
                     const uint32_t position = next[PartitionOf(keys[i])]++;
                     partitionKeys[position] = keys[i];
                     partitionAreas[position] = areas[i];
                     facetOf[position] = static_cast<uint32_t>(i);
                 }
             });

    std::unique_ptr<int32_t[]> groupCounts(new int32_t[kPartitionCount]());
    pool.Run(static_cast<int64_t>(kPartitionCount),
             [&](int64_t partition)
             {
                 const size_t p = static_cast<size_t>(partition);
                 const size_t start = partitionStart[p], size = partitionStart[p + 1] - start;
                 if (size == 0)
                     return;
                 uint64_t* localKeys = partitionKeys.get() + start;
                 float* localAreas = partitionAreas.get() + start;
                 const uint32_t* localFacets = facetOf.get() + start;
                 groupCounts[p] = GroupFacets(localKeys, localAreas, size).groupCount;
                 for (size_t j = 0; j < size; ++j)
                 {
                     const size_t i = localFacets[j];
                     if (localKeys[j] & kGroupMark)
                         keys[i] = kGroupMark | localFacets[static_cast<uint32_t>(localKeys[j])];
                     areas[i] = localAreas[j];
                 }
             });
    int32_t groupCount = 0;
    for (size_t p = 0; p < kPartitionCount; ++p)
        groupCount += groupCounts[p];
    return groupCount;
}

} // namespace UtilsPolygon::detail
