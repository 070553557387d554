// The supporting test: scans of every corner on all cores, then the tree.
#include "planes/support_test.h"

#include "threads/task_pool.h"

#include <atomic>
#include <cmath>

namespace UtilsPolygon::detail
{
namespace
{

constexpr int64_t kFacetsPerScanTask = 1 << 15;

bool Finite(const _Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

} // namespace

bool SupportTest::AnyBeyond(DVec3 direction, double threshold)
{
    if (tree_ == nullptr && scans_ >= kScansBeforeTree)
        tree_ = std::make_unique<SupportTree>(triangles_, count_, pool_);
    if (tree_ != nullptr)
        return tree_->AnyBeyond(direction, threshold);
    ++scans_;
    // the answer is one bit, so tasks that start after it is known may skip their facets
    std::atomic<bool> beyond{false};
    const int64_t tasks = (count_ + kFacetsPerScanTask - 1) / kFacetsPerScanTask;
    pool_.Run(tasks,
              [&](int64_t task)
              {
                  if (beyond.load(std::memory_order_relaxed))
                      return;
                  const int64_t end = std::min(count_, (task + 1) * kFacetsPerScanTask);
                  for (int64_t i = task * kFacetsPerScanTask; i < end; ++i)
                      for (const _Vector3* v : {&triangles_[i].v1, &triangles_[i].v2, &triangles_[i].v3})
                          if (Dot(direction, ToDouble(*v)) > threshold && Finite(*v))
                          {
                              beyond.store(true, std::memory_order_relaxed);
                              return;
                          }
              });
    return beyond.load();
}

} // namespace UtilsPolygon::detail
