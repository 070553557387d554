// The facets of each orientation group, in facet order, the groups one after another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace UtilsPolygon::detail
{

class TaskPool;

struct GroupedFacets
{
    std::vector<int64_t> begin; // group g (1-based) is facets[begin[g - 1] .. begin[g])
    std::vector<int64_t> facets;
};

// A stable sort of the facets by their group number (`planeIndex`, 1 to `groups`; 0 for a facet in
// no group, left out). Large inputs are sorted on the pool's threads by the group numbers' digits,
// 11 bits a pass; a stable sort has one answer, so every thread count gives the same arrays.
GroupedFacets GroupByPlaneNumber(const int32_t* planeIndex, int64_t count, size_t groups, TaskPool& pool);

// The same on the caller's thread by one counting sort: the answer the sort by digits must give.
GroupedFacets GroupByPlaneNumberSerial(const int32_t* planeIndex, int64_t count, size_t groups);

} // namespace UtilsPolygon::detail
