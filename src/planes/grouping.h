// Grouping of facets by orientation key: each group's representative (its first facet in array order)
// and its total area, summed in array order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace UtilsPolygon::detail
{

// After grouping, keys[i] of a facet that is not its group's first facet holds that representative's
// index under kGroupMark. A real key stays below 2^62 (a clamped field reaches bit 61), so a mark is
// never mistaken for a key.
constexpr uint64_t kGroupMark = uint64_t{1} << 63;

// The hash of the grouping table: its top bits pick a key's home slot.
constexpr uint64_t kGroupingHashMultiplier = 0x9E3779B97F4A7C15ull; // 2^64 / golden ratio

struct GroupingResult
{
    int32_t groupCount;
    // the hash table gave up on keys that crowded its probe runs, and the keys were sorted instead
    bool sorted;
};

// Turns areas[] into the group totals in place: a representative's entry becomes area + 0, then
// area + total for each further member in array order, and every other entry becomes 0; the other
// members' keys[] get their representative under kGroupMark. The work is linear in `count` for every
// input: a hash table serves ordinary meshes, and when its probe runs grow past a fixed budget per
// facet (keys chosen against its hash pile into one run) the grouping starts again by radix sort.
GroupingResult GroupFacets(uint64_t* keys, float* areas, size_t count);

class TaskPool;

// GroupFacets on the threads of `pool`, with the same results: the facets are split by bits of
// their keys' hash into partitions whose groups are found independently, each as GroupFacets finds
// them (a table, or the sort beyond its budget). `chunkFacets` (at least 1) is the share of the
// array that one task counts and distributes. Returns the number of groups.
int32_t GroupFacetsInParallel(uint64_t* keys, float* areas, size_t count, size_t chunkFacets, TaskPool& pool);

// The radix-sort grouping alone, with the same results; the fallback of GroupFacets.
int32_t GroupFacetsBySorting(uint64_t* keys, float* areas, size_t count);

} // namespace UtilsPolygon::detail
