// Whether some vertex of a model lies beyond a plane, for a few planes or for many.
#pragma once

#include "planes/support_tree.h"

#include <memory>

namespace UtilsPolygon::detail
{

// A lay flat asks about the largest planes until one holds the part, usually the first: a scan of
// every corner on all cores costs far less than building the tree. After kScansBeforeTree scans the
// tree is built and answers the rest. Both give the same answers: whether some finite corner p has
// Dot(direction, p) > threshold. Not for use by several threads at once.
class SupportTest
{
  public:
    static constexpr int kScansBeforeTree = 8;

    SupportTest(const _Triangle* triangles, int64_t count, TaskPool& pool)
        : triangles_(triangles), count_(count), pool_(pool)
    {
    }

    bool AnyBeyond(DVec3 direction, double threshold);

  private:
    const _Triangle* triangles_;
    int64_t count_;
    TaskPool& pool_;
    int scans_ = 0;
    std::unique_ptr<SupportTree> tree_;
};

} // namespace UtilsPolygon::detail
