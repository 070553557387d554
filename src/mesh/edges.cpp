// Edges: every use of an edge listed at its lower vertex, sorted, then read group by group.
#include "mesh/edges.h"

#include "mesh/union_find.h"

#include <atomic>

namespace UtilsPolygon::detail
{
template <class Index>
bool ClassifyEdges(TaskPool& pool, const Index* faces, uint64_t facets, uint64_t vertices, bool keepLists,
                   Index* parents, FacetFaults* facetFaults, EdgeTally& tally, EdgeLists<Index>& uses)
{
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
            place(low, EdgeUse<Index>{a < b ? b : a, static_cast<Index>(3 * f + k)});
        }
    };
    if (!BuildVertexLists(pool, facets, vertices, visit, uses))
        return false;

    const ConcurrentUnionFind<Index> shells(parents, pool.ThreadCount() > 1);
    std::vector<EdgeTally> blockTally(BlockCount(vertices, kVerticesPerBlock));
    ForEachVertexBlock(
        pool, vertices,
        [&](size_t block, uint64_t begin, uint64_t end)
        {
            EdgeTally& t = blockTally[block];
            EdgeDuplicates<Index> duplicates;
            for (uint64_t v = begin; v < end; ++v)
                ForEachEdge(
                    uses, v,
                    [&](Index other, const EdgeUse<Index>* first, const EdgeUse<Index>* last)
                    {
                        ++t.edges;
                        int64_t forward = 0;
                        const bool shared = last - first > 1;
                        duplicates.Start();
                        for (const EdgeUse<Index>* u = first; u < last; ++u)
                        {
                            const uint64_t f = u->halfEdge / 3;
                            forward += faces[u->halfEdge] == v;
                            if (u != first)
                                shells.Unite(static_cast<Index>(first->halfEdge / 3), static_cast<Index>(f));
                            // the corner after the edge's two
                            const Index third = faces[3 * f + (u->halfEdge - 3 * f + 2) % 3];
                            if (shared && third > other)
                                duplicates.Use(third, static_cast<Index>(f));
                        }
                        duplicates.Finish(t.duplicates);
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
                                std::atomic_ref<FacetFaults>(facetFaults[f])
                                    .fetch_or(static_cast<FacetFaults>(1u << kind),
                                              std::memory_order_relaxed);
                            }
                        }
                    });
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

template <class Index>
void CountShellEdges(TaskPool& pool, const EdgeLists<Index>& uses, const Index* shellOf, int64_t* shellEdges)
{
    ForEachVertexBlock(
        pool, uses.vertexCount,
        [&](size_t, uint64_t begin, uint64_t end)
        {
            // neighbouring edges are mostly of one shell: one shared addition per run
            uint64_t shell = 0;
            int64_t run = 0;
            auto flush = [&]
            {
                if (run > 0)
                    std::atomic_ref<int64_t>(shellEdges[shell]).fetch_add(run, std::memory_order_relaxed);
                run = 0;
            };
            for (uint64_t v = begin; v < end; ++v)
                ForEachEdge(uses, v,
                            [&](Index, const EdgeUse<Index>* first, const EdgeUse<Index>*)
                            {
                                const uint64_t s = shellOf[first->halfEdge / 3];
                                if (s != shell)
                                {
                                    flush();
                                    shell = s;
                                }
                                ++run;
                            });
            flush();
        });
}

template bool ClassifyEdges<uint32_t>(TaskPool&, const uint32_t*, uint64_t, uint64_t, bool, uint32_t*,
                                      FacetFaults*, EdgeTally&, EdgeLists<uint32_t>&);
template bool ClassifyEdges<uint64_t>(TaskPool&, const uint64_t*, uint64_t, uint64_t, bool, uint64_t*,
                                      FacetFaults*, EdgeTally&, EdgeLists<uint64_t>&);
template void CountShellEdges<uint32_t>(TaskPool&, const EdgeLists<uint32_t>&, const uint32_t*, int64_t*);
template void CountShellEdges<uint64_t>(TaskPool&, const EdgeLists<uint64_t>&, const uint64_t*, int64_t*);

} // namespace UtilsPolygon::detail
