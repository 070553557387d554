// The checks of one model through the library's API, timed: closed or not, shells, faults.
#pragma once

#include <string>
#include <utilspolygon/Mesh.h>
#include <vector>

namespace meshinfo
{

struct CheckSummary
{
    bool available = false; // whether the checks ran and succeeded
    std::string notChecked; // why not, when they did not
    double seconds = 0.0;   // welding included
    UtilsPolygon::AnalysisSummary summary{};
    std::vector<UtilsPolygon::Shell> shells;
    // With keepEdges: the boundary and the non-manifold edges, x1 y1 z1 x2 y2 z2 each (the welded
    // vertices: the corners as loaded), for the page to draw.
    std::vector<float> boundaryEdges, nonManifoldEdges;
};

// Welds the mesh exactly and runs the checks. Never throws.
CheckSummary RunChecks(const UtilsPolygon::Mesh& mesh, int32_t threads, bool keepEdges = false);

} // namespace meshinfo
