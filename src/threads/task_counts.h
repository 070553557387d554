// Where the tasks of a stable parallel scatter write: their counts by bucket turned into places.
#pragma once

#include <cstddef>
#include <utility>

namespace UtilsPolygon::detail
{

// `counts[t * bucketCount + b]`, the number of task t's items that go to bucket b, becomes the
// first place of those items: the buckets in order and, within a bucket, the tasks in order. When
// each task then writes its items in its own order from these places, the result is the order of
// one serial pass. `bucketStart`, when given, receives each bucket's first place and the total at
// bucketStart[bucketCount]. Returns the total.
template <class Count>
Count PlacesByBucketThenTask(Count* counts, size_t taskCount, size_t bucketCount,
                             Count* bucketStart = nullptr)
{
    Count offset = 0;
    for (size_t b = 0; b < bucketCount; ++b)
    {
        if (bucketStart != nullptr)
            bucketStart[b] = offset;
        for (size_t t = 0; t < taskCount; ++t)
            offset += std::exchange(counts[t * bucketCount + b], offset);
    }
    if (bucketStart != nullptr)
        bucketStart[bucketCount] = offset;
    return offset;
}

} // namespace UtilsPolygon::detail
