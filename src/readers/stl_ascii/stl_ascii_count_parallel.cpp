// The ASCII STL count on threads, by tasks of the serial count.
#include "readers/stl_ascii/stl_ascii_parallel.h"
#include "readers/stl_ascii/stl_ascii_scan.h"
#include "threads/task_pool.h"
#include "threads/work_split.h"

#include <vector>

namespace UtilsPolygon::detail
{

// Pairs start anywhere, so each task counts the pairs that start in its range (reading one byte
// past it for the second byte of its last pair).
int64_t CountStlAsciiParallel(const char* buffer, int64_t length, const ParallelOptions& options)
{
    if (length <= 1)
        return 0;
    const WorkSplit split = SplitWork(options, length, kTextSplit);
    if (split.Serial())
        return CountFacetTriggers(buffer, buffer + length - 1);
    const int64_t chunkSize = split.chunk;
    const int64_t taskCount = (length - 1 + chunkSize - 1) / chunkSize;
    return SumOverTasks(split.threads, taskCount,
                        [&](int64_t task)
                        {
                            const int64_t begin = task * chunkSize;
                            const int64_t pairEnd =
                                begin + chunkSize < length - 1 ? begin + chunkSize : length - 1;
                            return CountFacetTriggers(buffer + begin, buffer + pairEnd);
                        });
}

} // namespace UtilsPolygon::detail
