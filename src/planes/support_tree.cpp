// The support tree: Morton keys, a radix sort, the boxes bottom-up, and the pruned walks.
#include "planes/support_tree.h"

#include "threads/task_pool.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace UtilsPolygon::detail
{
namespace
{

constexpr int64_t kPointsPerTask = 1 << 16;

// 10 bits spread to every third bit.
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

} // namespace

SupportTree::SupportTree(const _Triangle* triangles, int64_t count, TaskPool& pool)
{
    // the box of the finite corners, for the grid
    float lo[3] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                   std::numeric_limits<float>::max()};
    float hi[3] = {-lo[0], -lo[0], -lo[0]};
    std::vector<const _Vector3*> corners;
    corners.reserve(static_cast<size_t>(3 * count));
    for (int64_t i = 0; i < count; ++i)
        for (const _Vector3* v : {&triangles[i].v1, &triangles[i].v2, &triangles[i].v3})
            if (Finite(*v))
            {
                corners.push_back(v);
                const float c[3] = {v->x, v->y, v->z};
                for (int k = 0; k < 3; ++k)
                {
                    lo[k] = std::min(lo[k], c[k]);
                    hi[k] = std::max(hi[k], c[k]);
                }
            }
    pointCount_ = static_cast<int64_t>(corners.size());
    if (pointCount_ == 0)
        return;

    // Morton keys (30 bits) with the corner's position, sorted by key then position: 4 passes of 8
    // bits, stable, so the order is a function of the input alone
    std::vector<uint64_t> keyed(corners.size());
    const int64_t tasks = (pointCount_ + kPointsPerTask - 1) / kPointsPerTask;
    pool.Run(tasks,
             [&](int64_t task)
             {
                 const int64_t end = std::min(pointCount_, (task + 1) * kPointsPerTask);
                 for (int64_t i = task * kPointsPerTask; i < end; ++i)
                 {
                     const _Vector3& v = *corners[static_cast<size_t>(i)];
                     const float c[3] = {v.x, v.y, v.z};
                     uint32_t key = 0;
                     for (int k = 0; k < 3; ++k)
                     {
                         const double extent = static_cast<double>(hi[k]) - lo[k];
                         const double cell =
                             extent > 0.0 ? (c[k] - static_cast<double>(lo[k])) / extent * 1023.0 : 0.0;
                         key |= Spread(static_cast<uint32_t>(cell)) << k;
                     }
                     keyed[static_cast<size_t>(i)] = (uint64_t{key} << 34) | static_cast<uint64_t>(i);
                 }
             });
    std::vector<uint64_t> scratch(keyed.size());
    for (int shift = 34; shift < 34 + 32; shift += 8)
    {
        size_t bucket[257] = {};
        for (const uint64_t k : keyed)
            ++bucket[((k >> shift) & 0xFF) + 1];
        for (int b = 0; b < 256; ++b)
            bucket[b + 1] += bucket[b];
        for (const uint64_t k : keyed)
            scratch[bucket[(k >> shift) & 0xFF]++] = k;
        keyed.swap(scratch);
    }
    std::vector<uint64_t>().swap(scratch);

    points_.resize(static_cast<size_t>(3 * pointCount_));
    pool.Run(tasks,
             [&](int64_t task)
             {
                 const int64_t end = std::min(pointCount_, (task + 1) * kPointsPerTask);
                 for (int64_t i = task * kPointsPerTask; i < end; ++i)
                 {
                     const size_t from =
                         static_cast<size_t>(keyed[static_cast<size_t>(i)] & ((uint64_t{1} << 34) - 1));
                     const _Vector3& v = *corners[from];
                     points_[static_cast<size_t>(3 * i)] = v.x;
                     points_[static_cast<size_t>(3 * i + 1)] = v.y;
                     points_[static_cast<size_t>(3 * i + 2)] = v.z;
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
    pool.Run(leafCount_,
             [&](int64_t leaf)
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
