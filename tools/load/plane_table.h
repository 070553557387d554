// The rows of the plane table: per plane number, its facets, their area and their orientation.
#pragma once

#include <cstdint>
#include <string>
#include <utilspolygon/LibraryOpenGL.h>
#include <vector>

namespace meshinfo
{

struct PlaneRow
{
    int32_t plane = 0;
    int64_t facetCount = 0;
    float area = 0.0f;               // summed in array order, as the plane finder ranks the groups
    double share = 0.0;              // of the whole model's area, 0 to 1
    UtilsPolygon::_Vector3 normal{}; // the group's orientation, truncated to 4 decimals
};

struct PlaneSummary
{
    bool available = false;  // whether the plane finder ran
    std::string notSearched; // why not, when it did not
    int32_t groupCount = 0;  // the plane finder's result: distinct orientations, or -1
    int32_t stage = 0;       // its last progress value
    int32_t maxPlanes = 0;   // how many groups it was asked to number
    double seconds = 0.0;
    float modelArea = 0.0f;
    std::vector<int32_t> planeIndex; // one per triangle: 0, or the facet's plane number
    std::vector<PlaneRow> rows;      // plane 1 first
};

// Facet area by Heron's formula over the three edge lengths, in the plane finder's order of
// operations, so the table's totals are the very sums it ranked.
float FacetArea(const UtilsPolygon::_Triangle& triangle);

// Unit normal of (v2 - v1) x (v3 - v2), each component truncated toward zero to 4 decimals.
UtilsPolygon::_Vector3 TruncatedNormal(const UtilsPolygon::_Triangle& triangle);

// Builds the rows for plane numbers 1..planeCount from a filled planeIndex.
std::vector<PlaneRow> BuildPlaneRows(const std::vector<UtilsPolygon::_Triangle>& triangles,
                                     const std::vector<int32_t>& planeIndex, float modelArea);

float ModelArea(const std::vector<UtilsPolygon::_Triangle>& triangles);

// Runs the library's plane finder, numbering at most maxPlanes groups, and fills the summary;
// with maxPlanes 0 it does not run.
PlaneSummary FindPlaneGroups(const std::vector<UtilsPolygon::_Triangle>& triangles, int32_t maxPlanes);

} // namespace meshinfo
