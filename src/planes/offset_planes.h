// Planes with an offset: each orientation group split into the planes its facets lie on, measured.
#pragma once

#include "api/api_types.h"
#include "planes/dvec3.h"

#include <cstdint>
#include <vector>

namespace UtilsPolygon::detail
{

// The supporting test runs for this many of the largest planes; the others are marked -1. A curved
// surface has a plane per facet, each of which costs a walk of the leaves around it, while a part is
// laid on one of its large planes.
constexpr int64_t kSupportTestedPlanes = 4096;

struct OffsetPlaneSet
{
    std::vector<utilspolygon_offset_plane> planes; // number 1 first
    std::vector<int64_t> facets;                   // each plane's facets, ascending, plane by plane
    std::vector<double> hull;                      // each plane's hull, (u, v) per point
    double tolerance = 0.0;
    DVec3 massCenter;
    bool solid = false;
};

// The distance from the center of mass, projected onto `plane`, to its contact hull's edge:
// positive inside.
double StabilityMargin(const OffsetPlaneSet& set, const utilspolygon_offset_plane& plane);

// The tolerance of offsets and of the supporting test: 4 units in the last place of the model's
// size, the largest of the finite bounds' extents and magnitudes (0 for a model without them).
double PlaneTolerance(const _Triangle* triangles, int64_t count);

// The planes of `count` triangles (at most 2^31 - 1), on up to `threads` threads with the same
// result for every number.
ApiError FindOffsetPlanes(const _Triangle* triangles, int64_t count, int threads, OffsetPlaneSet& set);

} // namespace UtilsPolygon::detail
