// Shells: each facet's shell number, and per shell its size, area, volume, bounds and topology.
#pragma once

#include "api/api_types.h"
#include "mesh/edges.h"
#include "mesh/fault_examples.h"
#include "threads/task_pool.h"
#include "utilspolygon/utilspolygon.h"

#include <cstdint>
#include <vector>

namespace UtilsPolygon::detail
{

// Turns the joined sets (see ConcurrentUnionFind) into shell numbers in order of each shell's
// lowest facet, in place: sets[f] becomes the shell of facet f. False when the memory cannot be had.
template <class Index> bool NumberShells(TaskPool& pool, Index* sets, uint64_t facets, uint64_t& shells);

struct FacetMeasures
{
    double area = 0.0;
    double signedVolume = 0.0;
    int64_t degenerate = 0;
    FaultExamples degenerateExamples;
};

// Fills each shell's facets, vertices, edges (those its facets own, see FacetFaults), area, volume,
// bounds, closed and oriented, and the whole mesh's sums and degenerate facets. Every sum,
// a shell's as the whole mesh's, adds the facets of each block of kFacetsPerBlock in facet order,
// then the blocks in order, so the bits do not depend on the thread count. `spare`, when not null,
// is a table of at least vertexCount entries to use in place of fresh memory. False when the
// memory cannot be had.
template <class Index>
bool MeasureShells(TaskPool& pool, const float* vertices, uint64_t vertexCount, const Index* faces,
                   uint64_t facets, const Index* shellOf, const FacetFaults* facetFaults,
                   std::vector<utilspolygon_shell>& shells, FacetMeasures& measures,
                   RecordArray<Index> spare);

} // namespace UtilsPolygon::detail
