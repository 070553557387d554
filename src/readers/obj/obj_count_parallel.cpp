// The OBJ count on threads, by tasks of the serial count.
#include "readers/obj/obj.h"
#include "readers/obj/obj_parallel.h"
#include "readers/text/text_chunks.h"
#include "threads/task_pool.h"

#include <vector>

namespace UtilsPolygon::detail
{

// The OBJ count's line state starts over at every line start, where no token starts either (the
// byte before is a line end, not a space), so the count of a buffer is the sum of the counts of
// its runs of whole lines.
int64_t CountObjParallel(const char* buffer, int64_t length, const ParallelTextOptions& options)
{
    if (length <= 0)
        return 0;
    TaskPool pool(options.threads);
    const int64_t chunkSize = TextChunkSize(length, pool.ThreadCount(), options.chunkSize);
    if (pool.ThreadCount() == 1 && options.chunkSize <= 0 && length < (int64_t{1} << 31))
        return LibraryOpenGL().GetCountTriangles_OBJ(buffer, length);
    const std::vector<int64_t> starts =
        LineStarts(buffer, length, chunkSize > (4 << 20) ? 4 << 20 : chunkSize);
    std::vector<int64_t> counts(starts.size() - 1, 0);
    pool.Run(static_cast<int64_t>(counts.size()),
             [&](int64_t t)
             {
                 const auto task = static_cast<size_t>(t);
                 counts[task] = LibraryOpenGL().GetCountTriangles_OBJ(buffer + starts[task],
                                                                      starts[task + 1] - starts[task]);
             });
    int64_t total = 0;
    for (const int64_t count : counts)
        total += count;
    return total;
}

} // namespace UtilsPolygon::detail
