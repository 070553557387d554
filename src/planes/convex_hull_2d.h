// Convex hulls of points in a plane, their area, and how far inside one a point lies.
#pragma once

#include <vector>

namespace UtilsPolygon::detail
{

struct Point2
{
    double x;
    double y;
};

// The hull's corners into `hull`, counter-clockwise from the lowest-then-leftmost point, without
// collinear points (Andrew's monotone chain). `points` is reordered. One or two corners for points
// that lie on a point or a line.
void ConvexHull(std::vector<Point2>& points, std::vector<Point2>& hull);

// The area of a counter-clockwise polygon (0 below three corners).
double PolygonArea(const std::vector<Point2>& hull);

// The distance from `p` to the hull's boundary, positive inside, negative outside (the distance to
// the nearest corner or edge); below three corners, never positive.
double SignedDistanceInside(const std::vector<Point2>& hull, Point2 p);

} // namespace UtilsPolygon::detail
