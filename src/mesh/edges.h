// The edges of an indexed mesh: which facets share each, in which direction, and what is wrong.
#pragma once

#include "api/api_types.h"
#include "mesh/duplicates.h"
#include "mesh/fault_examples.h"
#include "threads/task_pool.h"
#include "utilspolygon/utilspolygon.h"

#include <cstdint>
#include <vector>

namespace UtilsPolygon::detail
{

enum EdgeFault
{
    kBoundaryEdge = 0,
    kNonManifoldEdge = 1,
    kSameDirectionEdge = 2,
    kEdgeFaults = 3
};

// Per facet: bit (1 << fault) when one of its edges has that fault, and above those bits the number
// of edges (0 to 3) whose lowest half-edge is the facet's, so that each edge is counted once with
// its facet's shell.
using FacetFaults = uint8_t;
constexpr FacetFaults kOwnedEdge = 1u << kEdgeFaults;
inline int OwnedEdges(FacetFaults faults) { return faults >> kEdgeFaults; }

struct EdgeTally
{
    int64_t edges = 0;
    int64_t counts[kEdgeFaults] = {};
    FaultExamples examples[kEdgeFaults];
    std::vector<utilspolygon_edge> lists[kEdgeFaults];
    DuplicateTally duplicates; // those of three different vertices (see duplicates.h)
};

// Groups the uses of every edge, counts and lists the faults and the duplicate facets of three
// different vertices, marks each facet's faults and owned edges in `facetFaults` (zeroed by the
// caller) and joins the facets that share an edge in `parents` (parents[f] = f on entry; see
// ConcurrentUnionFind). False when the memory cannot be had.
// `spare` receives a table of vertices + 1 entries that the edges no longer need, whose pages are in
// memory already: the next table per vertex can take it instead of fresh memory. `wideTags` lists
// each use with 64 bits for its facet even where 32 would do (what a mesh of 2^30 facets or more
// gets; tests force it on small meshes).
template <class Index>
bool ClassifyEdges(TaskPool& pool, const Index* faces, uint64_t facets, uint64_t vertices, bool keepLists,
                   Index* parents, FacetFaults* facetFaults, EdgeTally& tally, RecordArray<Index>& spare,
                   bool wideTags = false);

// The facet numbers below which a use of an edge takes 32 bits beside its 32-bit vertex.
constexpr uint64_t kNarrowTagFacets = uint64_t{1} << 30;

} // namespace UtilsPolygon::detail
