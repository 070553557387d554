// Chunked binary STL reading: each run of records is read piece by piece into its thread's buffer,
// its bounds gathered and, for coordinates as read, its facets written in the same pass; the runs'
// bounds merge in file order, as the parallel fill's do. A centered load needs the bounds before
// its first facet, so it reads the records a second time (from the page cache, into the same
// buffers) and writes them with the fill's own writer: a move of the written records in place
// would give the same numbers but, where two NaNs meet, not always the same payload.
#include "api/stl_binary_file.h"

#include "geometry/facet_passes.h"
#include "readers/stl_binary/stl_binary.h"
#include "threads/task_pool.h"
#include "threads/work_split.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <vector>

namespace UtilsPolygon::detail
{
namespace
{

struct RunResult
{
    RunningBounds bounds;
    ApiError error;
};

} // namespace

ApiError FillStlBinaryFromFile(const OpenedFile& file, int64_t count, float* facets, _MinMax* bounds,
                               Placement placement, const ParallelOptions& parallel, Progress* progress,
                               bool freshFacets)
{
    const WorkSplit split = SplitWork(parallel, count, kRecordSplit);
    const int threadCount = split.threads;
    // Runs start at multiples of four records, so that every record takes the path it takes in
    // the serial fill (the four-record kernel, or the one-record tail).
    const int64_t wanted = split.Serial() ? count : split.chunk;
    const int64_t runSize = std::max<int64_t>(4, (wanted + 3) / 4 * 4);
    const int64_t runCount = (count + runSize - 1) / runSize;
    // Several threads write around the caches, as the parallel fill from memory does: the output is
    // far larger than the caches, and the stores then leave them to the chunks being read. One
    // thread writes through them, which measured faster for it.
    const FacetStores stores = split.Serial() ? FacetStores::Cached : FacetStores::Streaming;
    // One thread faults in the fresh output's pages of a piece in one call before it writes them
    // (its many 4 KiB pages cost one fault each otherwise). Several threads leave it to their
    // writes: their output takes huge pages, a few faults per task, and the call would hold the
    // process's map lock while it clears them, in the way of any thread that maps memory meanwhile.
    const bool faultIn = freshFacets && split.Serial();
    // threads that an earlier call left idle, when there are some: no thread to start per load
    std::optional<PoolLease> lease;
    TaskPool* pool = nullptr;
    std::vector<RunResult> runs;
    std::vector<std::vector<char>> buffers;
    try
    {
        pool = &lease.emplace(threadCount).Pool();
        runs.resize(static_cast<size_t>(runCount));
        buffers.resize(static_cast<size_t>(pool->WorkerSlots(runCount)));
    }
    catch (const std::bad_alloc&)
    {
        return Failure(UTILSPOLYGON_OUT_OF_MEMORY, "not enough memory for the reading threads");
    }
    // the bytes of the records, read once, or twice for a centered load
    const bool watched = progress != nullptr && progress->Watched();
    const int64_t toRead = count * kStlRecordSize * (placement == Placement::Centered ? 2 : 1);
    if (watched)
    {
        progress->ResetPosted();
        progress->Report(UTILSPOLYGON_PROGRESS_READ, 0, toRead);
    }
    // one pass over the records: `write` with the bounds when they are known, otherwise gathering them
    auto pass = [&](const RunningBounds* known)
    {
        pool->Run(runCount,
                  [&](int64_t run, int worker)
                  {
                      RunResult& result = runs[static_cast<size_t>(run)];
                      std::vector<char>& buffer = buffers[static_cast<size_t>(worker)];
                      const int64_t first = run * runSize;
                      const int64_t last = std::min(count, first + runSize);
                      const int64_t chunk = std::min(kFileChunkRecords, last - first);
                      try
                      {
                          if (static_cast<int64_t>(buffer.size()) < chunk * kStlRecordSize)
                              buffer.resize(static_cast<size_t>(chunk * kStlRecordSize));
                      }
                      catch (const std::bad_alloc&)
                      {
                          result.error =
                              Failure(UTILSPOLYGON_OUT_OF_MEMORY, "not enough memory for a read buffer");
                          return;
                      }
                      const bool writes = known != nullptr || placement == Placement::AsRead;
                      for (int64_t at = first; at < last; at += chunk)
                      {
                          const int64_t n = std::min(chunk, last - at);
                          // the last record of the file may lack its two attribute bytes
                          const int64_t bytes = (n - 1) * kStlRecordSize + kStlRecordDataSize;
                          if (writes && faultIn)
                              FaultInForWriting(facets + 12 * at, static_cast<size_t>(48 * n));
                          result.error =
                              file.ReadAt(kStlHeaderSize + at * kStlRecordSize, buffer.data(), bytes);
                          if (result.error.code != UTILSPOLYGON_OK)
                              return;
                          if (known == nullptr)
                              MergeBounds(result.bounds, GatherStlBounds(buffer.data(), n));
                          if (writes)
                              WriteFacets(buffer.data(), kStlRecordSize, n,
                                          known != nullptr ? *known : RunningBounds{}, placement,
                                          facets + 12 * at, stores);
                          if (watched)
                          {
                              progress->Post(n * kStlRecordSize);
                              if (worker == 0)
                                  progress->ReportPosted(UTILSPOLYGON_PROGRESS_READ, toRead);
                          }
                      }
                  });
        for (RunResult& run : runs)
            if (run.error.code != UTILSPOLYGON_OK)
                return std::move(run.error);
        return ApiError{};
    };
    ApiError error = pass(nullptr);
    if (error.code != UTILSPOLYGON_OK)
        return error;
    RunningBounds running;
    for (const RunResult& run : runs)
        MergeBounds(running, run.bounds);
    if (placement == Placement::Centered)
    {
        error = pass(&running);
        if (error.code != UTILSPOLYGON_OK)
            return error;
    }
    WriteBounds(running, bounds);
    if (watched)
        progress->Report(UTILSPOLYGON_PROGRESS_READ, toRead, toRead);
    return ApiError{};
}

} // namespace UtilsPolygon::detail
