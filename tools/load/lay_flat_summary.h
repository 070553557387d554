// The planes a model can rest on, through the library's API, timed: --inspect and --lay-flat.
#pragma once

#include <string>
#include <utilspolygon/Mesh.h>
#include <vector>

namespace meshinfo
{

struct LayFlatSummary
{
    bool available = false; // whether the planes were found
    std::string notFound;   // why not, when they were not
    double seconds = 0.0;
    int64_t planeCount = 0;
    double tolerance = 0.0;
    double massCenter[3] = {0, 0, 0};
    bool solid = false;
    std::vector<utilspolygon_offset_plane> candidates; // the supporting planes, plane 1 first
    int32_t best = 0;                                  // the plane lay flat chooses; 0 for none
};

// Finds the model's planes with an offset and keeps the supporting ones. Never throws.
LayFlatSummary FindLayFlatCandidates(const UtilsPolygon::Mesh& mesh, int32_t threads);

} // namespace meshinfo
