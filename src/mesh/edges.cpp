// Edges: every half-edge listed at its edge's lower vertex with what the checks read of it, then
// read edge by edge.
#include "mesh/edges.h"

#include "mesh/union_find.h"
#include "mesh/vertex_lists.h"

#include <algorithm>
#include <atomic>
#include <limits>

namespace UtilsPolygon::detail
{
namespace
{

// One use of an edge, listed at its lower vertex v: the edge's higher vertex and, in `tag`, the
// facet (tag >> 2), whether the facet's third corner is above both ends (bit 1: the edge joins the
// facet's two lowest vertices, where duplicates are looked for) and whether the half-edge starts
// at v (bit 0). So that the pass over the edges never reads the facets but to compare third
// corners. Tag is as wide as the facet numbers need.
template <class Index, class Tag> struct EdgeUse
{
    Index other;
    Tag tag;
};

constexpr unsigned kForward = 1;
constexpr unsigned kLowestEdge = 2;

template <class Tag> uint64_t FacetOf(Tag tag) { return tag >> 2; }

// Uses of one vertex at most this many are put in order by insertion; more are sorted.
constexpr size_t kShortList = 32;

// The third corner of the facet of `use`, whose edge is the facet's lowest (so the facet has three
// different vertices and lists its edge to the third corner at the same vertex): found in the
// vertex's list, which is in the cache, not in the facets.
template <class Index, class Tag>
Index ThirdCorner(const EdgeUse<Index, Tag>* list, size_t count, const EdgeUse<Index, Tag>& use)
{
    for (size_t i = 0; i < count; ++i)
        if (FacetOf(list[i].tag) == FacetOf(use.tag) && list[i].other != use.other)
            return list[i].other;
    return use.other; // not reached: such a facet has that use
}

// Batcher's odd-even merge sort of 8 and of 16 keys: the exchanges in order.
struct Exchange
{
    uint8_t low, high;
};
constexpr Exchange kSortEight[] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3}, {4, 6},
                                   {5, 7}, {1, 2}, {5, 6}, {0, 4}, {1, 5}, {2, 6}, {3, 7},
                                   {2, 4}, {3, 5}, {1, 2}, {3, 4}, {5, 6}};
constexpr Exchange kSortSixteen[] = {
    {0, 1},   {2, 3},   {4, 5}, {6, 7},   {8, 9},   {10, 11}, {12, 13}, {14, 15}, {0, 2},
    {1, 3},   {4, 6},   {5, 7}, {8, 10},  {9, 11},  {12, 14}, {13, 15}, {1, 2},   {5, 6},
    {9, 10},  {13, 14}, {0, 4}, {1, 5},   {2, 6},   {3, 7},   {8, 12},  {9, 13},  {10, 14},
    {11, 15}, {2, 4},   {3, 5}, {10, 12}, {11, 13}, {1, 2},   {3, 4},   {5, 6},   {9, 10},
    {11, 12}, {13, 14}, {0, 8}, {1, 9},   {2, 10},  {3, 11},  {4, 12},  {5, 13},  {6, 14},
    {7, 15},  {4, 8},   {5, 9}, {6, 10},  {7, 11},  {2, 4},   {3, 5},   {6, 8},   {7, 9},
    {10, 12}, {11, 13}, {1, 2}, {3, 4},   {5, 6},   {7, 8},   {9, 10},  {11, 12}, {13, 14}};

// Sorts the keys a network is as wide as, by exchanges that never branch.
template <size_t m>
inline __attribute__((always_inline)) void SortByNetwork(uint64_t* keys, const Exchange (&network)[m])
{
    // unrolled, so that every index is a constant and the keys stay in registers
#pragma GCC unroll 64
    for (size_t i = 0; i < m; ++i)
    {
        const uint64_t a = keys[network[i].low], b = keys[network[i].high];
        keys[network[i].low] = std::min(a, b);
        keys[network[i].high] = std::max(a, b);
    }
}

// Copies a vertex's uses into `list` in order of their other vertex (any order among the uses of one edge).
// Most vertices have a few: sixteen and fewer of 32-bit numbers go through a network of branchless
// exchanges, which the hardware cannot mispredict as it does an insertion's comparisons.
template <class Index, class Tag>
void SortUses(const EdgeUse<Index, Tag>* uses, size_t count, EdgeUse<Index, Tag>* list)
{
    using Use = EdgeUse<Index, Tag>;
    if constexpr (sizeof(Index) == 4 && sizeof(Tag) == 4)
        if (count <= 16)
        {
            uint64_t k[16];
            const size_t width = count <= 8 ? 8 : 16;
            for (size_t i = 0; i < width; ++i)
                k[i] = i < count ? uint64_t{uses[i].other} << 32 | uses[i].tag : ~uint64_t{0};
            if (width == 8)
                SortByNetwork(k, kSortEight);
            else
                SortByNetwork(k, kSortSixteen);
            for (size_t i = 0; i < count; ++i)
                list[i] = Use{static_cast<Index>(k[i] >> 32), static_cast<Tag>(k[i])};
            return;
        }
    if (count > kShortList)
    {
        std::copy(uses, uses + count, list);
        std::sort(list, list + count, [](const Use& a, const Use& b) { return a.other < b.other; });
        return;
    }
    for (size_t i = 0; i < count; ++i)
    {
        const Use x = uses[i];
        size_t j = i;
        for (; j > 0 && list[j - 1].other > x.other; --j)
            list[j] = list[j - 1];
        list[j] = x;
    }
}

// How many vertices ahead the union-find entries of a vertex's facets are fetched.
constexpr uint64_t kPrefetchAhead = 8;

template <class Index, class Tag>
bool Classify(TaskPool& pool, const Index* faces, uint64_t facets, uint64_t vertices, bool keepLists,
              Index* parents, FacetFaults* facetFaults, EdgeTally& tally, RecordArray<Index>& spare)
{
    using Use = EdgeUse<Index, Tag>;
    VertexLists<Index, Use> uses;
    auto visit = [faces](uint64_t f, auto&& emit)
    {
        const Index* c = faces + 3 * f;
        for (uint64_t k = 0; k < 3; ++k)
        {
            const Index a = c[k];
            const Index b = c[k == 2 ? 0 : k + 1];
            if (a == b)
                continue; // two corners at one vertex: no edge
            const Index third = c[k == 0 ? 2 : k - 1];
            const Index low = a < b ? a : b, high = a < b ? b : a;
            const Tag tag = static_cast<Tag>(static_cast<Tag>(f) << 2 | (third > high ? kLowestEdge : 0u) |
                                             (a < b ? kForward : 0u));
            emit(low, Use{high, tag});
        }
    };
    if (!BuildVertexLists(pool, facets, vertices, visit, uses))
        return false;

    const bool manyThreads = pool.ThreadCount() > 1;
    const ConcurrentUnionFind<Index> shells(parents, manyThreads);
    // facetFaults[f] |= bits, or += kOwnedEdge: other threads may change the same byte
    auto markFacet = [facetFaults, manyThreads](uint64_t f, FacetFaults bits)
    {
        if (!manyThreads)
            facetFaults[f] = static_cast<FacetFaults>(facetFaults[f] | bits);
        else
            std::atomic_ref<FacetFaults>(facetFaults[f]).fetch_or(bits, std::memory_order_relaxed);
    };
    auto ownEdge = [facetFaults, manyThreads](uint64_t f)
    {
        if (!manyThreads)
            facetFaults[f] = static_cast<FacetFaults>(facetFaults[f] + kOwnedEdge);
        else
            std::atomic_ref<FacetFaults>(facetFaults[f]).fetch_add(kOwnedEdge, std::memory_order_relaxed);
    };
    std::vector<EdgeTally> blockTally(BlockCount(vertices, kVerticesPerBlock));
    ForEachVertexBlock(
        pool, vertices,
        [&](size_t block, uint64_t begin, uint64_t end)
        {
            EdgeTally& t = blockTally[block];
            EdgeDuplicates<Index> duplicates;
            Use shortList[kShortList];
            std::vector<Use> longList;
            // The faults of edge (v, other), whose uses are [first, last).
            auto fault = [&](int kind, uint64_t v, Index other, const Use* first, const Use* last)
            {
                ++t.counts[kind];
                if (keepLists)
                    t.lists[kind].push_back(
                        utilspolygon_edge{static_cast<int64_t>(v), static_cast<int64_t>(other)});
                for (const Use* u = first; u < last; ++u)
                {
                    const uint64_t f = FacetOf(u->tag);
                    t.examples[kind].Add(static_cast<int64_t>(f));
                    markFacet(f, static_cast<FacetFaults>(1u << kind));
                }
            };
            // The usual edge, of two facets.
            auto classifyPair = [&](uint64_t v, const Use* list, size_t count, const Use* pair)
            {
                const Index other = pair[0].other;
                const uint64_t f0 = FacetOf(pair[0].tag), f1 = FacetOf(pair[1].tag);
                shells.Unite(static_cast<Index>(f0), static_cast<Index>(f1));
                ownEdge(std::min(f0, f1));
                // the same three vertices when their third corners are one (and above the edge, so
                // that the edge is their lowest)
                if ((pair[0].tag & pair[1].tag & kLowestEdge) != 0 &&
                    ThirdCorner(list, count, pair[0]) == ThirdCorner(list, count, pair[1]))
                    t.duplicates.Add(std::max(f0, f1));
                if (((pair[0].tag ^ pair[1].tag) & kForward) == 0)
                    fault(kSameDirectionEdge, v, other, pair, pair + 2);
            };
            // An edge of one facet, or of more than two. Nothing here may depend on the order of
            // its uses.
            auto classifyOther =
                [&](uint64_t v, const Use* list, size_t count, const Use* first, const Use* last)
            {
                const Index other = first->other;
                const int64_t useCount = last - first;
                int64_t forward = 0;
                uint64_t lowestFacet = FacetOf(first->tag);
                duplicates.Start();
                for (const Use* u = first; u < last; ++u)
                {
                    const uint64_t f = FacetOf(u->tag);
                    forward += (u->tag & kForward) != 0;
                    lowestFacet = std::min(lowestFacet, f);
                    if (u != first)
                        shells.Unite(static_cast<Index>(FacetOf(first->tag)), static_cast<Index>(f));
                    if ((u->tag & kLowestEdge) != 0)
                        duplicates.Use(ThirdCorner(list, count, *u), static_cast<Index>(f));
                }
                duplicates.Finish(t.duplicates);
                ownEdge(lowestFacet);
                const int64_t backward = useCount - forward;
                if (useCount == 1)
                    fault(kBoundaryEdge, v, other, first, last);
                if (useCount > 2)
                    fault(kNonManifoldEdge, v, other, first, last);
                if (forward > 1 || backward > 1)
                    fault(kSameDirectionEdge, v, other, first, last);
            };
            const Use* const records = uses.records.get();
            const Index* const start = uses.start.get();
            for (uint64_t v = begin; v < end; ++v)
            {
                // The union-find entries of a vertex's facets a few vertices ahead: neighbouring
                // vertices' facets lie near each other, but not in an order the hardware foresees.
                if (v + kPrefetchAhead < end)
                    for (Index i = start[v + kPrefetchAhead]; i < start[v + kPrefetchAhead + 1]; ++i)
                        __builtin_prefetch(parents + FacetOf(records[i].tag));
                const size_t count = start[v + 1] - start[v];
                Use* list = shortList;
                if (count > kShortList)
                {
                    longList.resize(count);
                    list = longList.data();
                }
                // the uses of one edge next to each other, copied out (the lists stay as they are)
                SortUses(records + start[v], count, list);
                for (size_t i = 0; i < count;)
                {
                    size_t j = i + 1;
                    while (j < count && list[j].other == list[i].other)
                        ++j;
                    ++t.edges;
                    if (j - i == 2)
                        classifyPair(v, list, count, list + i);
                    else
                        classifyOther(v, list, count, list + i, list + j);
                    i = j;
                }
            }
            // the edges of a vertex come in order of their higher vertex already; only the
            // vertices' order is kept by the block, so nothing is left to sort
        });
    for (EdgeTally& t : blockTally)
    {
        tally.edges += t.edges;
        for (int kind = 0; kind < kEdgeFaults; ++kind)
        {
            tally.counts[kind] += t.counts[kind];
            tally.examples[kind].Merge(t.examples[kind]);
            tally.lists[kind].insert(tally.lists[kind].end(), t.lists[kind].begin(), t.lists[kind].end());
        }
        tally.duplicates.Merge(t.duplicates);
    }
    spare = std::move(uses.start);
    return true;
}

} // namespace

template <class Index>
bool ClassifyEdges(TaskPool& pool, const Index* faces, uint64_t facets, uint64_t vertices, bool keepLists,
                   Index* parents, FacetFaults* facetFaults, EdgeTally& tally, RecordArray<Index>& spare,
                   bool wideTags)
{
    // A tag holds the facet number shifted by two bits: 32 bits while the facets number fewer than 2^30.
    if constexpr (sizeof(Index) == 4)
        if (!wideTags && facets < kNarrowTagFacets)
            return Classify<Index, uint32_t>(pool, faces, facets, vertices, keepLists, parents, facetFaults,
                                             tally, spare);
    return Classify<Index, uint64_t>(pool, faces, facets, vertices, keepLists, parents, facetFaults, tally,
                                     spare);
}

template bool ClassifyEdges<uint32_t>(TaskPool&, const uint32_t*, uint64_t, uint64_t, bool, uint32_t*,
                                      FacetFaults*, EdgeTally&, RecordArray<uint32_t>&, bool);
template bool ClassifyEdges<uint64_t>(TaskPool&, const uint64_t*, uint64_t, uint64_t, bool, uint64_t*,
                                      FacetFaults*, EdgeTally&, RecordArray<uint64_t>&, bool);

} // namespace UtilsPolygon::detail
