// Which vertices of a model lie beyond a plane: a tree of boxes over the vertices in Morton order.
#pragma once

#include "planes/dvec3.h"

#include <cstdint>
#include <vector>

namespace UtilsPolygon::detail
{

class TaskPool;

// Every corner of every facet, grouped by cell of a 16-cell grid per axis (the cells along a Morton
// curve, each cell's corners in facet order) and cut into leaves of kLeafPoints, with a box per
// leaf and a complete binary tree of boxes above them. A query skips every box that lies wholly on
// the near side of the plane, so a plane that supports the model costs the leaves that touch it,
// not the whole model; the grouping only decides how much is skipped, never an answer. The order
// is the same for every thread count. Corners with a coordinate that is not finite are left out.
class SupportTree
{
  public:
    SupportTree(const _Triangle* triangles, int64_t count, TaskPool& pool);

    // Whether some corner p has Dot(direction, p) > threshold.
    bool AnyBeyond(DVec3 direction, double threshold) const;

    // The largest Dot(direction, p) over the corners; -infinity for none.
    double Highest(DVec3 direction) const;

  private:
    struct Box
    {
        float lo[3];
        float hi[3];
    };

    static constexpr int64_t kLeafPoints = 32;

    double BoxHighest(const Box& box, DVec3 direction) const;
    template <class Leaf> bool Walk(DVec3 direction, const double& threshold, Leaf&& leaf) const;

    std::vector<float> points_; // x, y, z per corner, in Morton order
    int64_t pointCount_ = 0;
    int64_t leafCount_ = 0;
    int64_t firstLeaf_ = 0;  // index of leaf 0 in boxes_ (the tree's leaves, padded to a power of 2)
    std::vector<Box> boxes_; // 1-based heap order: node i has children 2i and 2i + 1
};

} // namespace UtilsPolygon::detail
