// The plane groups of one model as meshinfo reports them: the library's ranked orientation groups, with their
// totals.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utilspolygon/Mesh.h>
#include <vector>

namespace meshinfo
{

using PlaneRow = UtilsPolygon::Plane; // plane, facetCount, area, normal, share

struct PlaneSummary
{
    bool available = false;  // whether the plane finder ran and succeeded
    std::string notSearched; // why not, when it did not
    int64_t groupCount = 0;  // distinct orientations
    int32_t maxPlanes = 0;   // how many groups it was asked to number
    double seconds = 0.0;
    float modelArea = 0.0f;
    std::vector<int32_t> planeIndex; // one per triangle: 0, or the facet's plane number
    std::vector<PlaneRow> rows;      // plane 1 first
};

// Runs the library's plane finder, numbering at most maxPlanes groups; with maxPlanes 0 it does
// not run. Never throws. `progress` hears of the finder's steps.
PlaneSummary FindPlaneGroups(std::span<const UtilsPolygon::_Triangle> triangles, int32_t maxPlanes,
                             int32_t threads, const UtilsPolygon::ProgressCallback& progress = {});

} // namespace meshinfo
