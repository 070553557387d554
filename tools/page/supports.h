// The planes a model can stand on, for the page's lay-flat list: the library's supporting planes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utilspolygon/Mesh.h>
#include <vector>

namespace meshinfo
{

struct Support
{
    int32_t plane = 0; // the offset plane's number
    int32_t group = 0; // its orientation group's, which the legend's plane numbers are
    bool stable = false;
    double area = 0.0, contactArea = 0.0, margin = 0.0;
    double normal[3] = {};
    // Row-major, the plane's axes u, v and -normal: turns the plane's normal to -z, as the
    // library's lay flat does (the page puts the bed under the turned model itself).
    double rotation[9] = {};
};

struct SupportList
{
    bool available = false;
    std::string notFound;        // why not, when the planes could not be found
    int64_t supportingCount = 0; // supporting planes in all
    std::vector<Support> rows;   // the largest supporting planes, plane 1 first
};

// The largest supporting planes, at most maxRows. Never throws.
SupportList FindSupports(std::span<const UtilsPolygon::_Triangle> triangles, int32_t threads, size_t maxRows);

} // namespace meshinfo
