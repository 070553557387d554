// The radix sort's passes: counts per task and digit, their places, the moves.
#include "planes/radix_sort.h"

#include "threads/task_pool.h"

#include <algorithm>
#include <utility>

namespace UtilsPolygon::detail
{
namespace
{

// Sorts in passes of one digit, each counting digits per task, turning the counts into places and
// moving the keys to a scratch vector. Both parallel steps must cut the keys into the same shares,
// because a task's places hold exactly the keys it counted.
constexpr int64_t kKeysPerTask = 1 << 16;
constexpr int kDigitBits = 10;
constexpr size_t kBuckets = size_t{1} << kDigitBits;

} // namespace

void RadixSortStable(std::vector<uint64_t>& keys, int lowBit, int bits, TaskPool& pool)
{
    const int64_t size = static_cast<int64_t>(keys.size());
    const int64_t tasks = (size + kKeysPerTask - 1) / kKeysPerTask;
    if (tasks == 0 || bits <= 0)
        return;
    std::vector<uint64_t> scratch(keys.size());
    std::vector<size_t> counts(static_cast<size_t>(tasks) * kBuckets);
    for (int shift = lowBit; shift < lowBit + bits; shift += kDigitBits)
    {
        // The last digit may be narrower: 24 bits take passes of 10, 10 and 4, the last with mask
        // 15, so bits above the field never affect the order.
        const uint64_t mask = (uint64_t{1} << std::min(kDigitBits, lowBit + bits - shift)) - 1;
        std::fill(counts.begin(), counts.end(), 0);
        pool.Run(tasks,
                 [&](int64_t task)
                 {
                     size_t* count = counts.data() + static_cast<size_t>(task) * kBuckets;
                     const int64_t end = std::min(size, (task + 1) * kKeysPerTask);
                     for (int64_t i = task * kKeysPerTask; i < end; ++i)
                         ++count[(keys[static_cast<size_t>(i)] >> shift) & mask];
                 });
        size_t offset = 0;
        // Each count becomes the first place for that digit and task. If two tasks count 3 and 2
        // of digit 0, then 1 and 4 of digit 1, their places start at 0 and 3, then 5 and 6.
        for (size_t b = 0; b < kBuckets; ++b)
            for (int64_t t = 0; t < tasks; ++t)
                offset += std::exchange(counts[static_cast<size_t>(t) * kBuckets + b], offset);
        pool.Run(tasks,
                 [&](int64_t task)
                 {
                     size_t* next = counts.data() + static_cast<size_t>(task) * kBuckets;
                     const int64_t end = std::min(size, (task + 1) * kKeysPerTask);
                     for (int64_t i = task * kKeysPerTask; i < end; ++i)
                     {
                         const uint64_t k = keys[static_cast<size_t>(i)];
                         scratch[next[(k >> shift) & mask]++] = k;
                     }
                 });
        // The next pass reads what this one wrote, and the result always ends in `keys`.
        keys.swap(scratch);
    }
}

} // namespace UtilsPolygon::detail
