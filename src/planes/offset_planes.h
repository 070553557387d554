// Planes with an offset: each orientation group split into the planes its facets lie on, measured.
#pragma once

#include "api/api_types.h"
#include "planes/dvec3.h"
#include "planes/mass_center.h"

#include <cstdint>
#include <vector>

namespace UtilsPolygon::detail
{

class TaskPool;

// The supporting test runs for this many of the largest planes; the others are marked -1. A curved
// surface has a plane per facet, each of which costs a walk of the leaves around it, while a part is
// laid on one of its large planes.
constexpr int64_t kSupportTestedPlanes = 4096;

// Which planes are measured (normal, centroid, frame, hull) and listed: every plane is found and
// ranked, but a part is laid on one of its large planes, and on a curved surface of millions of
// single-facet planes their measures would cost more than all the rest.
struct PlaneListing
{
    int64_t largest = -1; // the planes ranked 1 .. largest; every plane when negative
    int64_t number = 0;   // and plane `number` beside them when it is ranked beyond (0: none)
    // the listed planes among the kSupportTestedPlanes largest tested here; otherwise they say -1
    // until JudgeSupport
    bool test = true;
};

struct OffsetPlaneSet
{
    std::vector<utilspolygon_offset_plane> planes; // the listed planes, number 1 first
    std::vector<int64_t> facets;                   // every plane's facets, ascending, plane by plane
    std::vector<double> hull;                      // each listed plane's hull, (u, v) per point
    std::vector<double> heights;                   // each listed plane's highest vertex along its normal
    int64_t planeCount = 0;                        // the planes found, listed or not
    double tolerance = 0.0;
    DVec3 massCenter;
    bool solid = false;
};

// The distance from the center of mass, projected onto `plane`, to its contact hull's edge:
// positive inside.
double StabilityMargin(const OffsetPlaneSet& set, const utilspolygon_offset_plane& plane);

// Sets listed plane `index`'s supporting, margin and stable, given whether some vertex of the model
// lies beyond its highest vertex by more than the tolerance (`anyBeyond(normal, threshold)`).
template <class AnyBeyond> void JudgeSupport(OffsetPlaneSet& set, size_t index, AnyBeyond&& anyBeyond);

// The tolerance of offsets and of the supporting test: 4 units in the last place of the model's
// size, the largest of the finite bounds' extents and magnitudes (0 for a model without them).
// The same pass gives the box of the mass center's sums into `box` when it is not null.
double PlaneTolerance(const _Triangle* triangles, int64_t count, TaskPool& pool,
                      FiniteFacetBox* box = nullptr);

// The planes of `count` triangles (at most 2^31 - 1), on up to `threads` threads with the same
// result for every number.
ApiError FindOffsetPlanes(const _Triangle* triangles, int64_t count, int threads, OffsetPlaneSet& set,
                          const PlaneListing& listing = {});

template <class AnyBeyond> void JudgeSupport(OffsetPlaneSet& set, size_t index, AnyBeyond&& anyBeyond)
{
    utilspolygon_offset_plane& plane = set.planes[index];
    const DVec3 normal{plane.normal[0], plane.normal[1], plane.normal[2]};
    plane.supporting = (normal.x != 0.0 || normal.y != 0.0 || normal.z != 0.0) &&
                       !anyBeyond(normal, set.heights[index] + set.tolerance);
    plane.margin = 0.0;
    plane.stable = 0;
    if (!plane.supporting)
        return;
    plane.margin = StabilityMargin(set, plane);
    plane.stable = plane.hull_count >= 3 && plane.margin > set.tolerance;
}

} // namespace UtilsPolygon::detail
