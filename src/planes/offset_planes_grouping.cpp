// Facets grouped by orientation group: a counting sort, or for many facets a parallel sort by digits.
#include "planes/offset_planes_grouping.h"

#include "threads/task_pool.h"

#include <algorithm>

namespace UtilsPolygon::detail
{
namespace
{

constexpr int kDigitBits = 11;
constexpr size_t kDigits = size_t{1} << kDigitBits;
constexpr int64_t kChunk = 1 << 16;                // items per task of a pass
constexpr int64_t kSerialBelow = int64_t{1} << 17; // fewer facets: the counting sort is quicker

// Items sort as (group << 32 | facet): facets are below 2^31, and so are the groups.
constexpr int64_t KeyOf(int64_t item) { return item >> 32; }

} // namespace

GroupedFacets GroupByPlaneNumberSerial(const int32_t* planeIndex, int64_t count, size_t groups)
{
    GroupedFacets grouped;
    grouped.begin.assign(groups + 1, 0);
    for (int64_t i = 0; i < count; ++i)
        if (planeIndex[i] > 0)
            ++grouped.begin[static_cast<size_t>(planeIndex[i])];
    for (size_t g = 1; g <= groups; ++g)
        grouped.begin[g] += grouped.begin[g - 1];
    grouped.facets.resize(static_cast<size_t>(grouped.begin[groups]));
    std::vector<int64_t> next(grouped.begin.begin(), grouped.begin.end() - 1);
    for (int64_t i = 0; i < count; ++i)
        if (planeIndex[i] > 0)
            grouped.facets[static_cast<size_t>(next[static_cast<size_t>(planeIndex[i] - 1)]++)] = i;
    return grouped;
}

GroupedFacets GroupByPlaneNumber(const int32_t* planeIndex, int64_t count, size_t groups, TaskPool& pool)
{
    if (count < kSerialBelow || pool.ThreadCount() == 1)
        return GroupByPlaneNumberSerial(planeIndex, count, groups);
    // the grouped facets as items, in facet order
    const int64_t inputChunks = (count + kChunk - 1) / kChunk;
    std::vector<int64_t> start(static_cast<size_t>(inputChunks) + 1, 0);
    pool.Run(inputChunks,
             [&](int64_t c)
             {
                 int64_t n = 0;
                 for (int64_t i = c * kChunk, end = std::min(count, (c + 1) * kChunk); i < end; ++i)
                     n += planeIndex[i] > 0 ? 1 : 0;
                 start[static_cast<size_t>(c) + 1] = n;
             });
    for (size_t c = 1; c < start.size(); ++c)
        start[c] += start[c - 1];
    const int64_t n = start.back();
    std::vector<int64_t> items(static_cast<size_t>(n)), other(static_cast<size_t>(n));
    pool.Run(inputChunks,
             [&](int64_t c)
             {
                 int64_t out = start[static_cast<size_t>(c)];
                 for (int64_t i = c * kChunk, end = std::min(count, (c + 1) * kChunk); i < end; ++i)
                     if (planeIndex[i] > 0)
                         items[static_cast<size_t>(out++)] = int64_t{planeIndex[i]} << 32 | i;
             });

    // least significant digit first, each pass stable: counts per chunk and digit, the places in
    // digit order and chunk order within a digit, then every chunk moves its items to their places
    int bits = 0;
    while (bits < 32 && (uint64_t{1} << bits) <= groups)
        ++bits;
    const int64_t chunks = (n + kChunk - 1) / kChunk;
    std::vector<int64_t> place(static_cast<size_t>(chunks) * kDigits);
    for (int shift = 32; shift < 32 + bits; shift += kDigitBits)
    {
        const auto digitOf = [shift](int64_t item)
        { return static_cast<size_t>(item >> shift) & (kDigits - 1); };
        pool.Run(chunks,
                 [&](int64_t c)
                 {
                     int64_t* counts = place.data() + static_cast<size_t>(c) * kDigits;
                     std::fill(counts, counts + kDigits, 0);
                     for (int64_t i = c * kChunk, end = std::min(n, (c + 1) * kChunk); i < end; ++i)
                         ++counts[digitOf(items[static_cast<size_t>(i)])];
                 });
        int64_t running = 0;
        for (size_t d = 0; d < kDigits; ++d)
            for (size_t c = 0; c < static_cast<size_t>(chunks); ++c)
            {
                const int64_t k = place[c * kDigits + d];
                place[c * kDigits + d] = running;
                running += k;
            }
        pool.Run(chunks,
                 [&](int64_t c)
                 {
                     int64_t* next = place.data() + static_cast<size_t>(c) * kDigits;
                     for (int64_t i = c * kChunk, end = std::min(n, (c + 1) * kChunk); i < end; ++i)
                     {
                         const int64_t item = items[static_cast<size_t>(i)];
                         other[static_cast<size_t>(next[digitOf(item)]++)] = item;
                     }
                 });
        items.swap(other);
    }
    std::vector<int64_t>().swap(other);

    // group g starts after every item of a smaller group: each place i gives begin[j] = i for the
    // groups j from the key before it up to its own key
    GroupedFacets grouped;
    grouped.begin.resize(groups + 1);
    const int64_t keyEnd = static_cast<int64_t>(groups) + 1;
    pool.Run(chunks + 1,
             [&](int64_t c)
             {
                 for (int64_t i = c * kChunk, end = std::min(n + 1, (c + 1) * kChunk); i < end; ++i)
                 {
                     const int64_t low = i == 0 ? 0 : KeyOf(items[static_cast<size_t>(i) - 1]);
                     const int64_t high = i == n ? keyEnd : KeyOf(items[static_cast<size_t>(i)]);
                     for (int64_t j = low; j < high; ++j)
                         grouped.begin[static_cast<size_t>(j)] = i;
                 }
             });
    pool.Run(chunks,
             [&](int64_t c)
             {
                 for (int64_t i = c * kChunk, end = std::min(n, (c + 1) * kChunk); i < end; ++i)
                     items[static_cast<size_t>(i)] &= 0xffffffff;
             });
    grouped.facets = std::move(items);
    return grouped;
}

} // namespace UtilsPolygon::detail
