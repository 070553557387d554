// One orientation group's facets split by their offset along the group's normal into planes, and
// a plane measured from its facets.
#pragma once

#include "planes/convex_hull_2d.h"
#include "planes/offset_planes.h"

namespace UtilsPolygon::detail
{

// A plane as the split finds it: its facets and its area, all that ranking needs. The rest of its
// measures (normal, centroid, frame, hull) are taken only for the planes that are listed.
struct PlaneStub
{
    double area;
    int64_t facetOffset; // into the facets of the split, ascending within the plane
    int64_t facetCount;
    int32_t group;
};

// What one task of the split produces, in the order of its groups; joined in task order.
struct SplitPlanes
{
    std::vector<PlaneStub> planes; // facetOffset within this piece
    std::vector<int64_t> facets;
};

// Splits the group whose facets are `facets` (ascending) into planes and appends them to `out`:
// the facets sorted by the offset of their centroids along the group's normal, a new plane
// wherever the next facet would spread the plane's corners along the normal beyond `tolerance`.
// Each plane's area is the sum of its facets' areas in ascending facet order.
void SplitGroup(const _Triangle* triangles, const int64_t* facets, int64_t facetCount, int32_t group,
                double tolerance, SplitPlanes& out);

// Scratch of one measuring thread.
struct MeasureScratch
{
    std::vector<Point2> points;
    std::vector<Point2> hull;
};

// The measures of the plane whose `facetCount` facets (ascending) are `facets`, from its own facets
// (area vectors summed for the normal, area-weighted centroids), with its frame and hull (appended
// to `hull`, hull_offset counted in points from its start); facet_offset and number are left to the
// caller. Returns the plane's highest vertex along its normal.
double MeasurePlane(const _Triangle* triangles, const int64_t* facets, int64_t facetCount, int32_t group,
                    utilspolygon_offset_plane& plane, std::vector<double>& hull, MeasureScratch& scratch);

} // namespace UtilsPolygon::detail
