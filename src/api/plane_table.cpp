// Plane table: the finder's numbers, then per plane its facets, total area, share and orientation.
#include "api/plane_table.h"

#include "planes/orientation.h"
#include "planes/plane_finder.h"

#include <cmath>
#include <limits>

namespace UtilsPolygon::detail
{
namespace
{

Vec3 Corner(const _Vector3& v) { return Vec3{v.x, v.y, v.z}; }

float FacetArea(const _Triangle& t) { return HeronArea(Corner(t.v1), Corner(t.v2), Corner(t.v3)); }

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
    // the finder writes only the entries of numbered facets; the others must read as "no plane"
    made->planeIndex.assign(static_cast<size_t>(count), 0);
    int32_t stage = 0;
    StageSink sink{&stage};
    if (progress != nullptr && progress->Watched())
    {
        progress->Report(UTILSPOLYGON_PROGRESS_PLANES, 0, kPlaneSteps);
        sink.reached = ReportStage;
        sink.context = progress;
    }
    const int32_t groups = FindPlanesParallel(triangles, static_cast<int32_t>(count), made->planeIndex.data(),
                                              maxPlanes, sink, {threads});
    if (progress != nullptr && progress->Cancelled())
        throw ProgressCancelled{};
    if (groups < 0)
        return Failure(UTILSPOLYGON_OUT_OF_MEMORY, "not enough memory for the plane finder's working tables");
    made->groupCount = groups;

    // Each numbered group's total summed as the finder sums it: every facet's Heron area, in array
    // order, added to the running total (area + total), so the table shows the very floats ranked.
    int32_t planeCount = 0;
    for (const int32_t plane : made->planeIndex)
        planeCount = plane > planeCount ? plane : planeCount;
    made->table.assign(static_cast<size_t>(planeCount), utilspolygon_plane{});
    for (size_t i = 0; i < made->table.size(); ++i)
        made->table[i].plane = static_cast<int32_t>(i + 1);
    float modelArea = 0.0f;
    for (int64_t i = 0; i < count; ++i)
    {
        const float area = FacetArea(triangles[i]);
        modelArea = area + modelArea;
        const int32_t plane = made->planeIndex[static_cast<size_t>(i)];
        if (plane <= 0)
            continue;
        utilspolygon_plane& row = made->table[static_cast<size_t>(plane - 1)];
        if (row.facet_count++ == 0)
        {
            const _Triangle& t = triangles[i];
            const Vec3 n = FacetNormal(Corner(t.v1), Corner(t.v2), Corner(t.v3));
            row.normal[0] = TruncateComponent(n.x);
            row.normal[1] = TruncateComponent(n.y);
            row.normal[2] = TruncateComponent(n.z);
        }
        row.area = area + row.area;
    }
    made->modelArea = modelArea;
    const bool usableTotal = modelArea > 0.0f && std::isfinite(modelArea);
    for (utilspolygon_plane& row : made->table)
        row.share = usableTotal ? static_cast<double>(row.area) / static_cast<double>(modelArea) : 0.0;
    planes = std::move(made);
    return ApiError{};
}

} // namespace UtilsPolygon::detail
