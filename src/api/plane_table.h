// The plane finder on a whole mesh, with the table of its numbered groups.
#pragma once

#include "api/api_types.h"
#include "api/progress.h"

#include <cstdint>
#include <memory>

namespace UtilsPolygon::detail
{

// Runs the plane finder on `count` triangles; the finder fills each numbered group's row as it
// ranks and numbers the groups (plane_finder_table.h). Sets `planes` on OK. `progress` (may be null) hears of
// each of the finder's steps, and may cancel between two of them.
ApiError FindPlaneTable(const _Triangle* triangles, int64_t count, int32_t maxPlanes, int threads,
                        std::unique_ptr<utilspolygon_planes>& planes, Progress* progress = nullptr);

} // namespace UtilsPolygon::detail
