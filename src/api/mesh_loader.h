// A whole load: detection, the count, an owned array, the fill, the error and the notes.
#pragma once

#include "api/api_types.h"
#include "threads/work_split.h"

#include <cstdint>
#include <memory>
#include <string_view>

namespace UtilsPolygon::detail
{

// Options already checked: format 0 to 3, placement 0 or 1.
struct LoadRequest
{
    utilspolygon_format format = UTILSPOLYGON_FORMAT_UNKNOWN;
    utilspolygon_placement placement = UTILSPOLYGON_PLACEMENT_AS_READ;
    ParallelOptions parallel; // the caller's thread option; the readers split their work by it
    std::string_view nameHint;
};

// Sets `mesh` for OK and TRUNCATED and leaves it null otherwise. Throws std::bad_alloc only for
// the small bookkeeping (notes, the handle); the large arrays report OUT_OF_MEMORY.
ApiError LoadMesh(const char* bytes, int64_t length, const LoadRequest& request,
                  std::unique_ptr<utilspolygon_mesh>& mesh);

} // namespace UtilsPolygon::detail
