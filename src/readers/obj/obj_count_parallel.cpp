// The OBJ count on threads, by tasks of the serial count.
#include "readers/obj/obj.h"
#include "readers/obj/obj_parallel.h"
#include "readers/text/line_starts.h"
#include "threads/task_pool.h"

#include <vector>

namespace UtilsPolygon::detail
{

// The OBJ count's line state starts over at every line start, where no token starts either (the
// byte before is a line end, not a space), so the count of a buffer is the sum of the counts of
// its runs of whole lines.
int64_t CountObjParallel(const char* buffer, int64_t length, const ParallelOptions& options)
{
    if (length <= 0)
        return 0;
    const WorkSplit split = SplitWork(options, length, kTextSplit);
    if (split.Serial())
        return CountObjTriangles(buffer, length);
    const std::vector<int64_t> starts = LineStarts(buffer, length, split.chunk);
    return SumOverTasks(split.threads, static_cast<int64_t>(starts.size()) - 1,
                        [&](int64_t t)
                        {
                            const auto task = static_cast<size_t>(t);
                            return CountObjTriangles(buffer + starts[task], starts[task + 1] - starts[task]);
                        });
}

} // namespace UtilsPolygon::detail
