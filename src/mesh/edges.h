// The edges of an indexed mesh: which facets share each, in which direction, and what is wrong.
#pragma once

#include "mesh/duplicates.h"
#include "mesh/fault_examples.h"
#include "mesh/vertex_lists.h"
#include "utilspolygon/utilspolygon.h"

#include <compare>
#include <cstdint>
#include <vector>

namespace UtilsPolygon::detail
{

// One use of an edge, kept at the edge's lower vertex: the higher vertex and the half-edge
// 3 f + k, which runs from corner k of facet f to corner k + 1.
template <class Index> struct EdgeUse
{
    Index other;
    Index halfEdge;
    auto operator<=>(const EdgeUse&) const = default;
};

template <class Index> using EdgeLists = VertexLists<Index, EdgeUse<Index>>;

// Calls fn(other, first, last) for each edge of vertex v: the uses [first, last) of (v, other).
template <class Index, class Fn> void ForEachEdge(const EdgeLists<Index>& uses, uint64_t v, Fn&& fn)
{
    const EdgeUse<Index>* records = uses.records.get();
    const Index end = uses.start[v + 1];
    for (Index i = uses.start[v]; i < end;)
    {
        Index j = i + 1;
        while (j < end && records[j].other == records[i].other)
            ++j;
        fn(records[i].other, records + i, records + j);
        i = j;
    }
}

enum EdgeFault
{
    kBoundaryEdge = 0,
    kNonManifoldEdge = 1,
    kSameDirectionEdge = 2,
    kEdgeFaults = 3
};

// Per facet: bit (1 << fault) when one of its edges has that fault.
using FacetFaults = uint8_t;

struct EdgeTally
{
    int64_t edges = 0;
    int64_t counts[kEdgeFaults] = {};
    FaultExamples examples[kEdgeFaults];
    std::vector<utilspolygon_edge> lists[kEdgeFaults];
    DuplicateTally duplicates; // those of three different vertices (see duplicates.h)
};

// Groups the uses of every edge, counts and lists the faults and the duplicate facets of three
// different vertices, marks each facet's faults in
// `facetFaults` (zeroed by the caller) and joins the facets that share an edge in `parents`
// (parents[f] = f on entry; see ConcurrentUnionFind). `uses` keeps the grouped uses for
// CountShellEdges. False when the memory cannot be had.
template <class Index>
bool ClassifyEdges(TaskPool& pool, const Index* faces, uint64_t facets, uint64_t vertices, bool keepLists,
                   Index* parents, FacetFaults* facetFaults, EdgeTally& tally, EdgeLists<Index>& uses);

// Adds to shellEdges[shell] the distinct edges of each shell (shellOf[f] is facet f's shell).
template <class Index>
void CountShellEdges(TaskPool& pool, const EdgeLists<Index>& uses, const Index* shellOf, int64_t* shellEdges);

} // namespace UtilsPolygon::detail
