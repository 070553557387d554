// Shells: each facet's shell number, and per shell its size, area, volume, bounds and topology.
#pragma once

#include "mesh/edges.h"
#include "mesh/fault_examples.h"
#include "utilspolygon/utilspolygon.h"

#include <cstdint>
#include <vector>

namespace UtilsPolygon::detail
{

// Turns the joined sets (parents, see ConcurrentUnionFind) into shell numbers in order of each
// shell's lowest facet: shellOf[f]. Returns the number of shells.
template <class Index> uint64_t NumberShells(const Index* parents, uint64_t facets, Index* shellOf);

struct FacetMeasures
{
    double area = 0.0;
    double signedVolume = 0.0;
    int64_t degenerate = 0;
    FaultExamples degenerateExamples;
};

// Fills each shell's facets, vertices, area, volume, bounds, closed and oriented from the facets
// in ascending order (the shells' edge counts come from CountShellEdges), and the whole mesh's
// sums and degenerate facets. False when the memory cannot be had.
template <class Index>
bool MeasureShells(const float* vertices, uint64_t vertexCount, const Index* faces, uint64_t facets,
                   const Index* shellOf, const FacetFaults* facetFaults,
                   std::vector<utilspolygon_shell>& shells, FacetMeasures& measures);

} // namespace UtilsPolygon::detail
