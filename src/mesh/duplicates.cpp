// Duplicate facets among the facets with a vertex twice: sorted by their corners, then facet.
#include "mesh/duplicates.h"

#include "mesh/vertex_lists.h"

#include <array>

namespace UtilsPolygon::detail
{

// Finds facets that use a vertex more than once and have the same corners as a lower-numbered
// facet. Each block collects its candidates in a list of its own, so threads share none; the lists
// are then joined and sorted so that equal facets become neighbours.
template <class Index>
bool CountRepeatedVertexDuplicates(TaskPool& pool, const Index* faces, uint64_t facets, DuplicateTally& out)
{
    using Sorted = std::pair<std::array<Index, 3>, Index>;
    std::vector<std::vector<Sorted>> perBlock(BlockCount(facets, kFacetsPerBlock));
    ForEachFacetBlock(pool, facets,
                      [&](size_t block, uint64_t begin, uint64_t end)
                      {
                          for (uint64_t f = begin; f < end; ++f)
                          {
                              Index a = faces[3 * f], b = faces[3 * f + 1], c = faces[3 * f + 2];
                              if (a != b && b != c && a != c)
                                  continue;
                              // Three exchanges put the corners in ascending order, so that any
                              // order of them gives one key: (7, 2, 2) becomes (2, 7, 2), then (2,
                              // 2, 7).
                              if (a > b)
                                  std::swap(a, b);
                              if (b > c)
                                  std::swap(b, c);
                              if (a > b)
                                  std::swap(a, b);
                              perBlock[block].push_back(Sorted{{a, b, c}, static_cast<Index>(f)});
                          }
                      });
    std::vector<Sorted> all;
    for (std::vector<Sorted>& block : perBlock)
    {
        all.insert(all.end(), block.begin(), block.end());
        block = {};
    }
    std::sort(all.begin(), all.end());
    // Equal corners are ordered by facet number, so the lowest is not counted: of facets 4, 9 and
    // 12, the last two are added.
    for (size_t i = 1; i < all.size(); ++i)
        if (all[i].first == all[i - 1].first)
            out.Add(all[i].second);
    return true;
}

template bool CountRepeatedVertexDuplicates<uint32_t>(TaskPool&, const uint32_t*, uint64_t, DuplicateTally&);
template bool CountRepeatedVertexDuplicates<uint64_t>(TaskPool&, const uint64_t*, uint64_t, DuplicateTally&);

} // namespace UtilsPolygon::detail
