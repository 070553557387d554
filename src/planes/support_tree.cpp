// The support tree: the corners counted into their cells and moved there, the boxes bottom-up, and the
// pruned walks.
#include "planes/support_tree.h"

#include "threads/task_counts.h"
#include "threads/task_pool.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace UtilsPolygon::detail
{
namespace
{

constexpr int64_t kPointsPerTask = 1 << 16;

// The low 10 bits spread to every third bit.
uint32_t Spread(uint32_t v)
{
    v &= 0x3FF;
    v = (v | (v << 16)) & 0x30000FF;
    v = (v | (v << 8)) & 0x300F00F;
    v = (v | (v << 4)) & 0x30C30C3;
    v = (v | (v << 2)) & 0x9249249;
    return v;
}

bool Finite(const _Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

constexpr int64_t kFacetsPerTask = 1 << 15;
constexpr uint32_t kCellsPerAxis = 16;
constexpr size_t kCells = size_t{kCellsPerAxis} * kCellsPerAxis * kCellsPerAxis;
} // namespace

SupportTree::SupportTree(const _Triangle* triangles, int64_t count, TaskPool& pool)
{
    // per task of facets: its finite corners and their box, for the grid and the corners' places
    const int64_t facetTasks = (count + kFacetsPerTask - 1) / kFacetsPerTask;
    struct Share
    {
        int64_t corners = 0;
        float lo[3] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                       std::numeric_limits<float>::max()};
        float hi[3] = {-std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                       -std::numeric_limits<float>::max()};
    };
    std::vector<Share> shares(static_cast<size_t>(facetTasks));
    pool.Run(facetTasks,
             [&](int64_t task)
             {
                 Share& share = shares[static_cast<size_t>(task)];
                 const int64_t end = std::min(count, (task + 1) * kFacetsPerTask);
                 for (int64_t i = task * kFacetsPerTask; i < end; ++i)
                     for (const _Vector3* v : {&triangles[i].v1, &triangles[i].v2, &triangles[i].v3})
                         if (Finite(*v))
                         {
                             ++share.corners;
                             const float c[3] = {v->x, v->y, v->z};
                             for (int k = 0; k < 3; ++k)
                             {
                                 share.lo[k] = std::min(share.lo[k], c[k]);
                                 share.hi[k] = std::max(share.hi[k], c[k]);
                             }
                         }
             });
    float lo[3] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                   std::numeric_limits<float>::max()};
    float hi[3] = {-lo[0], -lo[0], -lo[0]};
    std::vector<int64_t> firstCorner(shares.size() + 1, 0);
    for (size_t t = 0; t < shares.size(); ++t)
    {
        firstCorner[t + 1] = firstCorner[t] + shares[t].corners;
        for (int k = 0; k < 3; ++k)
        {
            lo[k] = std::min(lo[k], shares[t].lo[k]);
            hi[k] = std::max(hi[k], shares[t].hi[k]);
        }
    }
    pointCount_ = firstCorner.back();
    if (pointCount_ == 0)
        return;

    // The corners by cell of a 16-cell grid per axis, the cells in Morton order, each cell's corners
    // in the order of the facets: one counting pass and one move, every task its fixed share of
    // facets, so the order is a function of the input alone. A leaf's corners are close: in one
    // cell, and within it neighbours in the file, as meshes write their facets.
    const auto cellOf = [&](const _Vector3& v)
    {
        const float c[3] = {v.x, v.y, v.z};
        uint32_t cell = 0;
        for (int k = 0; k < 3; ++k)
        {
            const double extent = static_cast<double>(hi[k]) - lo[k];
            const double at =
                extent > 0.0 ? (c[k] - static_cast<double>(lo[k])) / extent * kCellsPerAxis : 0.0;
            cell |= Spread(std::min(static_cast<uint32_t>(at), kCellsPerAxis - 1)) << k;
        }
        return cell;
    };
    std::vector<int64_t> places(static_cast<size_t>(facetTasks) * kCells, 0);
    pool.Run(facetTasks,
             [&](int64_t task)
             {
                 int64_t* cells = places.data() + static_cast<size_t>(task) * kCells;
                 const int64_t end = std::min(count, (task + 1) * kFacetsPerTask);
                 for (int64_t i = task * kFacetsPerTask; i < end; ++i)
                     for (const _Vector3* v : {&triangles[i].v1, &triangles[i].v2, &triangles[i].v3})
                         if (Finite(*v))
                             ++cells[cellOf(*v)];
             });
    PlacesByBucketThenTask(places.data(), static_cast<size_t>(facetTasks), kCells);
    points_.resize(static_cast<size_t>(3 * pointCount_));
    pool.Run(facetTasks,
             [&](int64_t task)
             {
                 int64_t* next = places.data() + static_cast<size_t>(task) * kCells;
                 const int64_t end = std::min(count, (task + 1) * kFacetsPerTask);
                 for (int64_t i = task * kFacetsPerTask; i < end; ++i)
                     for (const _Vector3* v : {&triangles[i].v1, &triangles[i].v2, &triangles[i].v3})
                         if (Finite(*v))
                         {
                             const size_t at = static_cast<size_t>(next[cellOf(*v)]++);
                             points_[3 * at] = v->x;
                             points_[3 * at + 1] = v->y;
                             points_[3 * at + 2] = v->z;
                         }
             });

    // the leaves' boxes, then each parent the union of its children
    leafCount_ = (pointCount_ + kLeafPoints - 1) / kLeafPoints;
    firstLeaf_ = 1;
    while (firstLeaf_ < leafCount_)
        firstLeaf_ *= 2;
    const Box empty{{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                     std::numeric_limits<float>::infinity()},
                    {-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                     -std::numeric_limits<float>::infinity()}};
    boxes_.assign(static_cast<size_t>(2 * firstLeaf_), empty);
    constexpr int64_t kLeavesPerTask = kPointsPerTask / kLeafPoints;
    pool.Run((leafCount_ + kLeavesPerTask - 1) / kLeavesPerTask,
             [&](int64_t task)
             {
                 const int64_t lastLeaf = std::min(leafCount_, (task + 1) * kLeavesPerTask);
                 for (int64_t leaf = task * kLeavesPerTask; leaf < lastLeaf; ++leaf)
                 {
                     Box& box = boxes_[static_cast<size_t>(firstLeaf_ + leaf)];
                     const int64_t end = std::min(pointCount_, (leaf + 1) * kLeafPoints);
                     for (int64_t i = leaf * kLeafPoints; i < end; ++i)
                         for (int k = 0; k < 3; ++k)
                         {
                             const float c = points_[static_cast<size_t>(3 * i + k)];
                             box.lo[k] = std::min(box.lo[k], c);
                             box.hi[k] = std::max(box.hi[k], c);
                         }
                 }
             });
    for (int64_t node = firstLeaf_ - 1; node >= 1; --node)
    {
        const Box& a = boxes_[static_cast<size_t>(2 * node)];
        const Box& b = boxes_[static_cast<size_t>(2 * node + 1)];
        Box& box = boxes_[static_cast<size_t>(node)];
        for (int k = 0; k < 3; ++k)
        {
            box.lo[k] = std::min(a.lo[k], b.lo[k]);
            box.hi[k] = std::max(a.hi[k], b.hi[k]);
        }
    }
}

double SupportTree::BoxHighest(const Box& box, DVec3 d) const
{
    if (box.lo[0] > box.hi[0])
        return -std::numeric_limits<double>::infinity();
    // the corner of the box furthest along d; the sum is rounded as a point's dot product is
    const double x = d.x >= 0.0 ? box.hi[0] : box.lo[0];
    const double y = d.y >= 0.0 ? box.hi[1] : box.lo[1];
    const double z = d.z >= 0.0 ? box.hi[2] : box.lo[2];
    return Dot(d, DVec3{x, y, z});
}

// Visits, most promising first, every leaf whose box reaches beyond `threshold`; stops when
// leaf(first, end) returns true.
template <class Leaf> bool SupportTree::Walk(DVec3 direction, const double& threshold, Leaf&& leaf) const
{
    if (pointCount_ == 0)
        return false;
    int64_t stack[64];
    int depth = 0;
    stack[depth++] = 1;
    while (depth > 0)
    {
        const int64_t node = stack[--depth];
        // rounding is monotonic, so the furthest corner's rounded dot product bounds every point's
        if (!(BoxHighest(boxes_[static_cast<size_t>(node)], direction) > threshold))
            continue;
        if (node >= firstLeaf_)
        {
            const int64_t first = (node - firstLeaf_) * kLeafPoints;
            if (first < pointCount_ && leaf(first, std::min(pointCount_, first + kLeafPoints)))
                return true;
            continue;
        }
        const double a = BoxHighest(boxes_[static_cast<size_t>(2 * node)], direction);
        const double b = BoxHighest(boxes_[static_cast<size_t>(2 * node + 1)], direction);
        // the more promising child is taken first
        stack[depth++] = a > b ? 2 * node + 1 : 2 * node;
        stack[depth++] = a > b ? 2 * node : 2 * node + 1;
    }
    return false;
}

bool SupportTree::AnyBeyond(DVec3 direction, double threshold) const
{
    return Walk(direction, threshold,
                [&](int64_t first, int64_t end)
                {
                    for (int64_t i = first; i < end; ++i)
                    {
                        const float* p = &points_[static_cast<size_t>(3 * i)];
                        if (Dot(direction, DVec3{p[0], p[1], p[2]}) > threshold)
                            return true;
                    }
                    return false;
                });
}

double SupportTree::Highest(DVec3 direction) const
{
    double best = -std::numeric_limits<double>::infinity();
    // the walk prunes against the best so far (held by reference), which only grows
    Walk(direction, best,
         [&](int64_t first, int64_t end)
         {
             for (int64_t i = first; i < end; ++i)
             {
                 const float* p = &points_[static_cast<size_t>(3 * i)];
                 best = std::max(best, Dot(direction, DVec3{p[0], p[1], p[2]}));
             }
             return false;
         });
    return best;
}

} // namespace UtilsPolygon::detail
