// The count operations of the text formats on threads, by tasks of the serial counts.
#include "parallel/parallel_text.h"
#include "parallel/task_pool.h"
#include "parallel/text_chunks.h"
#include "readers/fill_entry_points.h"
#include "readers/stl_ascii_scan.h"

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

// Pairs start anywhere, so each task counts the pairs that start in its range (reading one byte
// past it for the second byte of its last pair).
int64_t CountStlAsciiParallel(const char* buffer, int64_t length, const ParallelTextOptions& options)
{
    if (length <= 1)
        return 0;
    TaskPool pool(options.threads);
    if (options.chunkSize <= 0 && (pool.ThreadCount() == 1 || length < kSerialBelow))
        return CountFacetTriggers(buffer, buffer + length - 1);
    const int64_t chunkSize = TextChunkSize(length, pool.ThreadCount(), options.chunkSize);
    const int64_t taskCount = (length - 1 + chunkSize - 1) / chunkSize;
    std::vector<int64_t> counts(static_cast<size_t>(taskCount), 0);
    pool.Run(taskCount,
             [&](int64_t task)
             {
                 const int64_t begin = task * chunkSize;
                 const int64_t pairEnd = begin + chunkSize < length - 1 ? begin + chunkSize : length - 1;
                 counts[static_cast<size_t>(task)] = CountFacetTriggers(buffer + begin, buffer + pairEnd);
             });
    int64_t total = 0;
    for (const int64_t count : counts)
        total += count;
    return total;
}

} // namespace UtilsPolygon::detail
