// The ranking of planes by area: all of them, or only the largest and one asked for by number.
#pragma once

#include "planes/plane_split.h"

#include <cstdint>
#include <vector>

namespace UtilsPolygon::detail
{

class TaskPool;

// A plane of the split, by its place there, with what its rank depends on.
struct RankKey
{
    double area;
    int64_t firstFacet;
    uint32_t piece;
    uint32_t index;
};

// Larger areas first, a NaN area last; of equal areas, the smaller first facet. A strict total
// order (no two planes share a facet), so every way of sorting gives the same ranks.
inline bool RanksBefore(const RankKey& a, const RankKey& b)
{
    const bool aNan = a.area != a.area, bNan = b.area != b.area;
    if (aNan != bNan)
        return bNan;
    if (!aNan && a.area != b.area)
        return a.area > b.area;
    return a.firstFacet < b.firstFacet;
}

// Every plane of the pieces, in the pieces' order.
std::vector<RankKey> RankKeys(const std::vector<SplitPlanes>& pieces, TaskPool& pool);

// The planes ranked 1 .. `largest` in order (all of them when `largest` is negative or covers them),
// then, when `number` is beyond them and not beyond the planes, plane `number`.
std::vector<RankKey> ListedPlanes(const std::vector<RankKey>& keys, int64_t largest, int64_t number,
                                  TaskPool& pool);

} // namespace UtilsPolygon::detail
