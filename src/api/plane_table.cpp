// Plane table: the finder's numbers, then per plane its facets, total area, share and orientation.
#include "api/plane_table.h"

#include "planes/plane_finder.h"
#include "planes/plane_finder_table.h"

#include <limits>
#include <string>

namespace UtilsPolygon::detail
{
namespace
{

// The finder's steps as the callback counts them: its stages 1 to 7 without the unused 3.
constexpr int64_t kPlaneSteps = 6;
int64_t StepOf(int32_t stage) { return stage < 3 ? stage : stage - 1; }

void ReportStage(void* context, int32_t stage)
{
    static_cast<Progress*>(context)->Report(UTILSPOLYGON_PROGRESS_PLANES, StepOf(stage), kPlaneSteps);
}

} // namespace

ApiError FindPlaneTable(const _Triangle* triangles, int64_t count, int32_t maxPlanes, int threads,
                        std::unique_ptr<utilspolygon_planes>& planes, Progress* progress)
{
    planes.reset();
    if (count > std::numeric_limits<int32_t>::max())
        return Failure(UTILSPOLYGON_INVALID_ARGUMENT,
                       "the plane finder takes at most 2,147,483,647 triangles, and the "
                       "mesh has " +
                           std::to_string(count));
    auto made = std::make_unique<utilspolygon_planes>();
    made->triangleCount = count;
    // the finder writes every entry: 0 for a facet without a plane
    made->planeIndex.resize(static_cast<size_t>(count));
    int32_t stage = 0;
    StageSink sink{&stage};
    if (progress != nullptr && progress->Watched())
    {
        progress->Report(UTILSPOLYGON_PROGRESS_PLANES, 0, kPlaneSteps);
        sink.reached = ReportStage;
        sink.context = progress;
    }
    // the rows come from the finder as it ranks and numbers: the very totals it ranked
    PlaneTable table;
    const int32_t groups = FindPlanesParallel(triangles, static_cast<int32_t>(count), made->planeIndex.data(),
                                              maxPlanes, sink, {threads}, &table);
    if (progress != nullptr && progress->Cancelled())
        throw ProgressCancelled{};
    if (groups < 0)
        return Failure(UTILSPOLYGON_OUT_OF_MEMORY, "not enough memory for the plane finder's working tables");
    made->groupCount = groups;
    made->modelArea = table.modelArea;
    made->table = std::move(table.rows);
    planes = std::move(made);
    return ApiError{};
}

} // namespace UtilsPolygon::detail
