// Duplicate facets: the same three vertices as a lower-numbered facet, in any order.
#pragma once

#include "mesh/fault_examples.h"
#include "threads/task_pool.h"

#include <cstdint>

namespace UtilsPolygon::detail
{

// False when the memory cannot be had.
template <class Index>
bool CountDuplicateFacets(TaskPool& pool, const Index* faces, uint64_t facets, uint64_t vertices,
                          int64_t& count, FaultExamples& examples);

} // namespace UtilsPolygon::detail
