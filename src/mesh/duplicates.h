// Duplicate facets: the same three vertices as a lower-numbered facet, in any order.
#pragma once

#include "mesh/edges.h"
#include "mesh/fault_examples.h"
#include "threads/task_pool.h"

#include <cstdint>

namespace UtilsPolygon::detail
{

// From the grouped uses of every edge (see ClassifyEdges). False when the memory cannot be had.
template <class Index>
bool CountDuplicateFacets(TaskPool& pool, const Index* faces, uint64_t facets, const EdgeLists<Index>& uses,
                          int64_t& count, FaultExamples& examples);

} // namespace UtilsPolygon::detail
