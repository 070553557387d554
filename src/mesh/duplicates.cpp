// Duplicate facets, found among the uses of each facet's edge between its two lowest vertices:
// facets with three different vertices and the same three share that edge. The few facets with a
// vertex twice have no such edge; they are sorted on their own.
#include "mesh/duplicates.h"

#include "mesh/vertex_lists.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace UtilsPolygon::detail
{
namespace
{

template <class Index> std::array<Index, 3> SortedCorners(const Index* faces, uint64_t facet)
{
    Index a = faces[3 * facet], b = faces[3 * facet + 1], c = faces[3 * facet + 2];
    if (a > b)
        std::swap(a, b);
    if (b > c)
        std::swap(b, c);
    if (a > b)
        std::swap(a, b);
    return {a, b, c};
}

struct Duplicates
{
    int64_t count = 0;
    FaultExamples examples;

    void Add(uint64_t facet)
    {
        ++count;
        examples.Add(static_cast<int64_t>(facet));
    }
};

// Within one edge's uses (ascending facets), the facets whose two lowest vertices are the edge:
// each whose highest vertex a lower one of them has too is a duplicate.
template <class Index>
void EdgeDuplicates(const Index* faces, uint64_t low, Index high, const EdgeUse<Index>* first,
                    const EdgeUse<Index>* last, std::vector<std::pair<Index, Index>>& scratch,
                    Duplicates& out)
{
    scratch.clear();
    for (const EdgeUse<Index>* u = first; u < last; ++u)
    {
        const uint64_t f = u->halfEdge / 3;
        const std::array<Index, 3> v = SortedCorners(faces, f);
        if (v[0] == low && v[1] == high && v[2] != high)
            scratch.emplace_back(v[2], static_cast<Index>(f));
    }
    if (scratch.size() < 2)
        return;
    // by third vertex, then facet: all but the first of each run repeat it
    std::sort(scratch.begin(), scratch.end());
    for (size_t i = 1; i < scratch.size(); ++i)
        if (scratch[i].first == scratch[i - 1].first)
            out.Add(scratch[i].second);
}

} // namespace

template <class Index>
bool CountDuplicateFacets(TaskPool& pool, const Index* faces, uint64_t facets, const EdgeLists<Index>& uses,
                          int64_t& count, FaultExamples& examples)
{
    std::vector<Duplicates> perBlock(BlockCount(uses.vertexCount, kVerticesPerBlock));
    ForEachVertexBlock(
        pool, uses.vertexCount,
        [&](size_t block, uint64_t begin, uint64_t end)
        {
            std::vector<std::pair<Index, Index>> scratch;
            for (uint64_t v = begin; v < end; ++v)
                ForEachEdge(uses, v,
                            [&](Index other, const EdgeUse<Index>* first, const EdgeUse<Index>* last)
                            {
                                if (last - first > 1)
                                    EdgeDuplicates(faces, v, other, first, last, scratch, perBlock[block]);
                            });
        });
    // facets with a vertex twice (or thrice): sorted by their corners, then facet
    std::vector<std::vector<std::pair<std::array<Index, 3>, Index>>> repeated(
        BlockCount(facets, kFacetsPerBlock));
    ForEachFacetBlock(pool, facets,
                      [&](size_t block, uint64_t begin, uint64_t end)
                      {
                          for (uint64_t f = begin; f < end; ++f)
                          {
                              const std::array<Index, 3> v = SortedCorners(faces, f);
                              if (v[0] == v[1] || v[1] == v[2])
                                  repeated[block].emplace_back(v, static_cast<Index>(f));
                          }
                      });
    std::vector<std::pair<std::array<Index, 3>, Index>> all;
    for (auto& r : repeated)
    {
        all.insert(all.end(), r.begin(), r.end());
        r = {};
    }
    std::sort(all.begin(), all.end());
    Duplicates total;
    for (size_t i = 1; i < all.size(); ++i)
        if (all[i].first == all[i - 1].first)
            total.Add(all[i].second);
    for (const Duplicates& b : perBlock)
    {
        total.count += b.count;
        total.examples.Merge(b.examples);
    }
    count = total.count;
    examples = total.examples;
    return true;
}

template bool CountDuplicateFacets<uint32_t>(TaskPool&, const uint32_t*, uint64_t, const EdgeLists<uint32_t>&,
                                             int64_t&, FaultExamples&);
template bool CountDuplicateFacets<uint64_t>(TaskPool&, const uint64_t*, uint64_t, const EdgeLists<uint64_t>&,
                                             int64_t&, FaultExamples&);

} // namespace UtilsPolygon::detail
