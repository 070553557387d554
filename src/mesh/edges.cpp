// Edges: every half-edge listed at its edge's lower vertex, then read edge by edge.
#include "mesh/edges.h"

#include "mesh/union_find.h"
#include "mesh/vertex_lists.h"

#include <algorithm>
#include <atomic>

namespace UtilsPolygon::detail
{
namespace
{

// One use of an edge at its lower vertex v, as read from its facet: the half-edge 3 f + k (from
// corner k of facet f to corner k + 1), the edge's higher vertex, the facet's third corner, and
// whether the half-edge starts at v.
template <class Index> struct EdgeUse
{
    Index other;
    Index halfEdge;
    Index third;
    bool forward;
};

template <class Index> EdgeUse<Index> UseOf(const Index* faces, Index halfEdge, uint64_t v)
{
    const uint64_t f = halfEdge / 3;
    const uint64_t k = halfEdge - 3 * f;
    const Index from = faces[halfEdge];
    const Index to = faces[3 * f + (k == 2 ? 0 : k + 1)];
    const Index third = faces[3 * f + (k == 0 ? 2 : k - 1)];
    const bool forward = from == v;
    return EdgeUse<Index>{forward ? to : from, halfEdge, third, forward};
}

// Uses of one vertex at most this many are grouped on the stack; more are sorted.
constexpr size_t kShortList = 32;
// How many vertices ahead the facets of a vertex are fetched.
constexpr uint64_t kPrefetchAhead = 8;

} // namespace

template <class Index>
bool ClassifyEdges(TaskPool& pool, const Index* faces, uint64_t facets, uint64_t vertices, bool keepLists,
                   Index* parents, FacetFaults* facetFaults, EdgeTally& tally)
{
    // The half-edges of each lower vertex, in any order: 4 bytes a use, whatever is read of a
    // use comes from its facet.
    VertexLists<Index, Index> uses;
    auto visit = [faces](uint64_t f, auto&& count, auto&& place)
    {
        for (uint64_t k = 0; k < 3; ++k)
        {
            const Index a = faces[3 * f + k];
            const Index b = faces[3 * f + (k + 1) % 3];
            if (a == b)
                continue; // two corners at one vertex: no edge
            const Index low = a < b ? a : b;
            count(low);
            place(low, static_cast<Index>(3 * f + k));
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
            EdgeUse<Index> shortList[kShortList];
            std::vector<EdgeUse<Index>> longList;
            // One edge (v, first->other): its uses [first, last), in any order, so that nothing
            // here may depend on their order.
            auto classify = [&](uint64_t v, const EdgeUse<Index>* first, const EdgeUse<Index>* last)
            {
                ++t.edges;
                const Index other = first->other;
                const bool shared = last - first > 1;
                int64_t forward = 0;
                Index lowestHalfEdge = first->halfEdge;
                const bool many = last - first > 2;
                if (many)
                    duplicates.Start();
                for (const EdgeUse<Index>* u = first; u < last; ++u)
                {
                    forward += u->forward;
                    lowestHalfEdge = std::min(lowestHalfEdge, u->halfEdge);
                    if (u != first)
                        shells.Unite(static_cast<Index>(first->halfEdge / 3),
                                     static_cast<Index>(u->halfEdge / 3));
                    if (many && u->third > other)
                        duplicates.Use(u->third, static_cast<Index>(u->halfEdge / 3));
                }
                if (many)
                    duplicates.Finish(t.duplicates);
                else if (shared && first[0].third > other && first[0].third == first[1].third)
                    // the usual edge of two facets: the same three vertices when their third
                    // corners are one (and above the edge, so that the edge is their lowest)
                    t.duplicates.Add(std::max(first[0].halfEdge, first[1].halfEdge) / 3);
                ownEdge(lowestHalfEdge / 3);
                const int64_t useCount = last - first;
                const int64_t backward = useCount - forward;
                bool fault[kEdgeFaults];
                fault[kBoundaryEdge] = useCount == 1;
                fault[kNonManifoldEdge] = useCount > 2;
                fault[kSameDirectionEdge] = forward > 1 || backward > 1;
                for (int kind = 0; kind < kEdgeFaults; ++kind)
                {
                    if (!fault[kind])
                        continue;
                    ++t.counts[kind];
                    if (keepLists)
                        t.lists[kind].push_back(
                            utilspolygon_edge{static_cast<int64_t>(v), static_cast<int64_t>(other)});
                    for (const EdgeUse<Index>* u = first; u < last; ++u)
                    {
                        const uint64_t f = u->halfEdge / 3;
                        t.examples[kind].Add(static_cast<int64_t>(f));
                        markFacet(f, static_cast<FacetFaults>(1u << kind));
                    }
                }
            };
            const Index* const records = uses.records.get();
            const Index* const start = uses.start.get();
            for (uint64_t v = begin; v < end; ++v)
            {
                // The facets of a vertex a few ahead: neighbouring vertices' facets lie near each
                // other, but not in an order the hardware foresees.
                if (v + kPrefetchAhead < end)
                    for (Index i = start[v + kPrefetchAhead]; i < start[v + kPrefetchAhead + 1]; ++i)
                    {
                        __builtin_prefetch(faces + records[i]);
                        __builtin_prefetch(parents + records[i] / 3);
                    }
                const Index* half = uses.records.get() + uses.start[v];
                const size_t count = uses.start[v + 1] - uses.start[v];
                EdgeUse<Index>* list = shortList;
                if (count > kShortList)
                {
                    longList.resize(count);
                    list = longList.data();
                }
                for (size_t i = 0; i < count; ++i)
                    list[i] = UseOf(faces, half[i], v);
                if (count > kShortList)
                    std::sort(list, list + count,
                              [](const EdgeUse<Index>& a, const EdgeUse<Index>& b)
                              { return a.other < b.other; });
                // the uses of one edge next to each other
                for (size_t i = 0; i < count;)
                {
                    size_t j = i + 1;
                    for (size_t k = j; k < count; ++k)
                        if (list[k].other == list[i].other)
                            std::swap(list[k], list[j++]);
                    classify(v, list + i, list + j);
                    i = j;
                }
            }
            // the edges of a vertex come in the order of its uses
            for (std::vector<utilspolygon_edge>& list : t.lists)
                std::sort(list.begin(), list.end(),
                          [](const utilspolygon_edge& a, const utilspolygon_edge& b)
                          { return a.v1 != b.v1 ? a.v1 < b.v1 : a.v2 < b.v2; });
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
    return true;
}

template bool ClassifyEdges<uint32_t>(TaskPool&, const uint32_t*, uint64_t, uint64_t, bool, uint32_t*,
                                      FacetFaults*, EdgeTally&);
template bool ClassifyEdges<uint64_t>(TaskPool&, const uint64_t*, uint64_t, uint64_t, bool, uint64_t*,
                                      FacetFaults*, EdgeTally&);

} // namespace UtilsPolygon::detail
