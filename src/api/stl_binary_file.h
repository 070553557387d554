// Binary STL straight from a file: records read in chunks into reused buffers and written into the
// output, by the threads of the load, each reading its own ranges.
#pragma once

#include "api/api_types.h"
#include "api/file_reader.h"
#include "api/progress.h"
#include "geometry/geometry.h"
#include "threads/work_split.h"

#include <cstdint>

namespace UtilsPolygon::detail
{

// Records one buffer holds: 400 KB, a multiple of four records, so that a thread's buffer and the
// facets it writes from it stay in its core's second-level cache (4 MB measured 10-15 % more CPU
// time on all threads).
constexpr int64_t kFileChunkRecords = 8192;

// The records, bounds and result of FillStlBinaryRecords over the file's records [0, count) (which
// start at byte 84 and lie inside the file), without a copy of the file: a file-sized buffer is never
// allocated, only one buffer of kFileChunkRecords records per thread. The work splits as the fill from
// memory splits it (a forced chunk included). OK, UNREADABLE for a read
// error, OUT_OF_MEMORY for the buffers, or CHANGED_WHILE_READ when the file ends early (it shrank).
// `progress` (may be null) hears of the bytes read after each of the calling thread's buffers.
// `freshFacets`: `facets` is fresh memory that no one has written yet (the library's own array, not
// a caller's), whose pages a one-thread load faults in ahead of its writes; asking the system that
// of pages already there costs more than it saves (a caller's warm array measured 20 % slower).
ApiError FillStlBinaryFromFile(const OpenedFile& file, int64_t count, float* facets, _MinMax* bounds,
                               Placement placement, const ParallelOptions& parallel,
                               Progress* progress = nullptr, bool freshFacets = false);

} // namespace UtilsPolygon::detail
