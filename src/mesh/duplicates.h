// Duplicate facets: the same three vertices as a lower-numbered facet, in any order.
//
// A facet with three different vertices lo < mid < hi uses the edge (lo, mid) once, with hi as its
// third corner; two such facets are the same three vertices exactly when they meet at that edge
// with one third corner. So the edge pass finds them among each edge's uses; the few facets with a
// vertex twice have no such edge and are sorted on their own.
#pragma once

#include "mesh/fault_examples.h"
#include "threads/task_pool.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace UtilsPolygon::detail
{

struct DuplicateTally
{
    int64_t count = 0;
    FaultExamples examples;

    void Add(uint64_t facet)
    {
        ++count;
        examples.Add(static_cast<int64_t>(facet));
    }

    void Merge(const DuplicateTally& other)
    {
        count += other.count;
        examples.Merge(other.examples);
    }
};

// The uses of one edge (low, high), given as (third corner, facet) in any order for the facets
// whose two lowest vertices are the edge, i.e. whose third corner is above `high`.
template <class Index> class EdgeDuplicates
{
  public:
    void Start() { candidates.clear(); }
    void Use(Index third, Index facet) { candidates.emplace_back(third, facet); }

    // Every candidate whose third corner a lower facet of the edge has too.
    void Finish(DuplicateTally& out)
    {
        if (candidates.size() < 2)
            return;
        if (candidates.size() == 2)
        {
            if (candidates[0].first == candidates[1].first)
                out.Add(std::max(candidates[0].second, candidates[1].second));
            return;
        }
        std::sort(candidates.begin(), candidates.end());
        for (size_t i = 1; i < candidates.size(); ++i)
            if (candidates[i].first == candidates[i - 1].first)
                out.Add(candidates[i].second);
    }

  private:
    std::vector<std::pair<Index, Index>> candidates;
};

// Adds the duplicates among the facets with a vertex twice or thrice. False when the memory
// cannot be had.
template <class Index>
bool CountRepeatedVertexDuplicates(TaskPool& pool, const Index* faces, uint64_t facets, DuplicateTally& out);

} // namespace UtilsPolygon::detail
