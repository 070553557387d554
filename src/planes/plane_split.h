// One orientation group's facets split by their offset along the group's normal into planes.
#pragma once

#include "planes/convex_hull_2d.h"
#include "planes/offset_planes.h"

namespace UtilsPolygon::detail
{

// What one task of the split produces, in the order of its groups; joined in task order.
struct SplitPlanes
{
    std::vector<utilspolygon_offset_plane> planes; // facet_offset and hull_offset within this piece
    std::vector<int64_t> facets;
    std::vector<double> hull;
    std::vector<double> heights; // per plane: the largest normal . p over its vertices
    // scratch of the task, kept between groups so that a group of one facet allocates nothing
    std::vector<double> offsetScratch;
    std::vector<Point2> pointScratch;
    std::vector<Point2> hullScratch;
};

// Splits the group whose facets are `facets` (ascending) into planes and appends them to `out`:
// the facets sorted by the offset of their centroids along the group's normal, a new plane
// wherever the next facet would spread the plane's corners along the normal beyond `tolerance`. Each plane is
// measured from its own facets (area vectors summed for the normal, area-weighted centroids), with its frame
// and hull.
void SplitGroup(const _Triangle* triangles, const int64_t* facets, int64_t facetCount, int32_t group,
                double tolerance, SplitPlanes& out);

} // namespace UtilsPolygon::detail
