// The plane finder through the library's API, timed.
#include "load/plane_groups.h"

#include <chrono>
#include <new>

namespace meshinfo
{

// Runs the library's plane finder over a span of triangles and copies its result into a
// PlaneSummary that owns its data. Whatever stops the search, be it a limit of 0, a finder error
// or a lack of memory, leaves `available` false and a reason in `notSearched`.
PlaneSummary FindPlaneGroups(std::span<const UtilsPolygon::_Triangle> triangles, int32_t maxPlanes,
                             int32_t threads, const UtilsPolygon::ProgressCallback& progress)
{
    PlaneSummary summary;
    summary.maxPlanes = maxPlanes;
    if (maxPlanes == 0)
    {
        summary.notSearched = "not searched (--planes 0)";
        return summary;
    }
    try
    {
        const auto start = std::chrono::steady_clock::now();
        UtilsPolygon::PlaneOptions planeOptions{maxPlanes, threads};
        planeOptions.progress = progress;
        const UtilsPolygon::PlanesResult result = UtilsPolygon::FindPlanes(triangles, planeOptions);
        // Read before the copies below, so the time covers the finder alone.
        summary.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!result.Ok())
        {
            summary.notSearched = "the plane finder failed: " + result.error.message;
            return summary;
        }
        summary.available = true;
        summary.groupCount = result.planes.GroupCount();
        summary.modelArea = result.planes.ModelArea();
        const std::span<const int32_t> index = result.planes.PlaneIndex();
        // The summary keeps copies, since `result`, from which the spans were obtained, is
        // destroyed at the end of this block.
        summary.planeIndex.assign(index.begin(), index.end());
        const std::span<const PlaneRow> table = result.planes.Table();
        summary.rows.assign(table.begin(), table.end());
    }
    catch (const std::bad_alloc&)
    {
        // A copy may have failed after `available` was set; without this reset the summary would
        // report success with its vectors incomplete.
        summary = PlaneSummary{};
        summary.maxPlanes = maxPlanes;
        summary.notSearched = "not searched: not enough memory for the plane table";
    }
    return summary;
}

} // namespace meshinfo
