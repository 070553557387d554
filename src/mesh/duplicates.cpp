// Duplicate facets: each facet's vertices sorted, listed at the lowest, grouped by the other two.
#include "mesh/duplicates.h"

#include "mesh/vertex_lists.h"

#include <compare>
#include <vector>

namespace UtilsPolygon::detail
{
namespace
{

template <class Index> struct SortedFacet
{
    Index middle;
    Index high;
    Index facet;
    auto operator<=>(const SortedFacet&) const = default;
};

} // namespace

template <class Index>
bool CountDuplicateFacets(TaskPool& pool, const Index* faces, uint64_t facets, uint64_t vertices,
                          int64_t& count, FaultExamples& examples)
{
    VertexLists<Index, SortedFacet<Index>> lists;
    auto visit = [faces](uint64_t f, auto&& countAt, auto&& place)
    {
        Index a = faces[3 * f], b = faces[3 * f + 1], c = faces[3 * f + 2];
        if (a > b)
            std::swap(a, b);
        if (b > c)
            std::swap(b, c);
        if (a > b)
            std::swap(a, b);
        countAt(a);
        place(a, SortedFacet<Index>{b, c, static_cast<Index>(f)});
    };
    if (!BuildVertexLists(pool, facets, vertices, visit, lists))
        return false;

    struct BlockDuplicates
    {
        int64_t count = 0;
        FaultExamples examples;
    };
    std::vector<BlockDuplicates> perBlock(BlockCount(vertices, kVerticesPerBlock));
    ForEachVertexBlock(pool, vertices,
                       [&](size_t block, uint64_t begin, uint64_t end)
                       {
                           BlockDuplicates& out = perBlock[block];
                           const SortedFacet<Index>* records = lists.records.get();
                           for (uint64_t v = begin; v < end; ++v)
                               for (Index i = lists.start[v] + 1; i < lists.start[v + 1]; ++i)
                                   if (records[i].middle == records[i - 1].middle &&
                                       records[i].high == records[i - 1].high)
                                   {
                                       // sorted by facet within the group: every one after the first repeats
                                       // it
                                       ++out.count;
                                       out.examples.Add(static_cast<int64_t>(records[i].facet));
                                   }
                       });
    count = 0;
    for (const BlockDuplicates& b : perBlock)
    {
        count += b.count;
        examples.Merge(b.examples);
    }
    return true;
}

template bool CountDuplicateFacets<uint32_t>(TaskPool&, const uint32_t*, uint64_t, uint64_t, int64_t&,
                                             FaultExamples&);
template bool CountDuplicateFacets<uint64_t>(TaskPool&, const uint64_t*, uint64_t, uint64_t, int64_t&,
                                             FaultExamples&);

} // namespace UtilsPolygon::detail
