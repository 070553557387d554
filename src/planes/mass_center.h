// The center of mass a part rests on: of the solid when its surface is closed, else of the surface.
#pragma once

#include "planes/dvec3.h"

#include <cstdint>
#include <limits>

namespace UtilsPolygon::detail
{

class TaskPool;

struct MassCenter
{
    DVec3 center;
    bool solid = false; // the solid's center; otherwise the surface's (area-weighted centroids)
};

// The box of the corners of the facets whose coordinates are all finite, in double, fed in a fixed
// order (runs of 65,536 facets, each in facet order, then the runs in order): the sums' reference.
struct FiniteFacetBox
{
    DVec3 lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
             std::numeric_limits<double>::infinity()};
    DVec3 hi{-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
             -std::numeric_limits<double>::infinity()};

    void Add(const _Triangle& t);
    void Merge(const FiniteFacetBox& other);
};

// Facets per run of the mass center's sums and of the box.
constexpr int64_t kMassCenterRun = 1 << 16;

// The surface counts as closed when its area vectors sum to at most 1e-9 of their total length and
// the signed volume it encloses is not 0. Sums in double over fixed runs of facets, added in order,
// so every thread count gives the same bits. Facets with a coordinate that is not finite are left out.
MassCenter FindMassCenter(const _Triangle* triangles, int64_t count, TaskPool& pool);

// The same with the triangles' box already found (by a pass that had to read them anyway).
MassCenter FindMassCenter(const _Triangle* triangles, int64_t count, TaskPool& pool,
                          const FiniteFacetBox& box);

} // namespace UtilsPolygon::detail
