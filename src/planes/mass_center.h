// The center of mass a part rests on: of the solid when its surface is closed, else of the surface.
#pragma once

#include "planes/dvec3.h"

#include <cstdint>

namespace UtilsPolygon::detail
{

class TaskPool;

struct MassCenter
{
    DVec3 center;
    bool solid = false; // the solid's center; otherwise the surface's (area-weighted centroids)
};

// The surface counts as closed when its area vectors sum to at most 1e-9 of their total length and
// the signed volume it encloses is not 0. Sums in double over fixed runs of facets, added in order,
// so every thread count gives the same bits. Facets with a coordinate that is not finite are left out.
MassCenter FindMassCenter(const _Triangle* triangles, int64_t count, TaskPool& pool);

} // namespace UtilsPolygon::detail
