// Andrew's monotone chain and the distances to a convex polygon's edges.
#include "planes/convex_hull_2d.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace UtilsPolygon::detail
{
namespace
{

// Twice the signed area of the triangle o, a, b: positive when b lies left of the direction from o
// to a, 0 when the three are collinear. For (0,0), (1,0), (0,1) it is 1.
double Turn(Point2 o, Point2 a, Point2 b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

double DistanceToSegment(Point2 p, Point2 a, Point2 b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double lengthSquared = dx * dx + dy * dy;
    // t is where the foot of the perpendicular falls along the edge, 0 at a and 1 at b; a
    // zero-length edge takes 0, which avoids the division and measures to a.
    double t = lengthSquared > 0.0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / lengthSquared : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

} // namespace

void ConvexHull(std::vector<Point2>& points, std::vector<Point2>& hull)
{
    std::sort(points.begin(), points.end(),
              [](Point2 a, Point2 b) { return a.y < b.y || (a.y == b.y && a.x < b.x); });
    points.erase(std::unique(points.begin(), points.end(),
                             [](Point2 a, Point2 b) { return a.x == b.x && a.y == b.y; }),
                 points.end());
    if (points.size() < 3)
    {
        hull.assign(points.begin(), points.end());
        return;
    }
    // sorted by y then x, the chains are the right side going up and the left side coming down
    hull.resize(2 * points.size());
    size_t k = 0;
    for (const Point2 p : points)
    {
        // <= also pops a middle point on a straight run, which keeps collinear points out of the
        // hull.
        while (k >= 2 && Turn(hull[k - 2], hull[k - 1], p) <= 0.0)
            --k;
        hull[k++] = p;
    }
    // The second chain may pop its own points but not the top point that ends the first: with k =
    // 3, lower is 4, so those three entries stay.
    const size_t lower = k + 1;
    for (size_t i = points.size() - 1; i-- > 0;)
    {
        while (k >= lower && Turn(hull[k - 2], hull[k - 1], points[i]) <= 0.0)
            --k;
        hull[k++] = points[i];
    }
    // The second chain ends by pushing points[0] again, so the last entry is dropped. Three
    // collinear points leave first, last, first here, hence two corners.
    hull.resize(k - 1);
}

double PolygonArea(const std::vector<Point2>& hull)
{
    if (hull.size() < 3)
        return 0.0;
    double twice = 0.0;
    for (size_t i = 0; i < hull.size(); ++i)
    {
        const Point2 a = hull[i], b = hull[(i + 1) % hull.size()];
        twice += a.x * b.y - a.y * b.x;
    }
    return 0.5 * twice;
}

double SignedDistanceInside(const std::vector<Point2>& hull, Point2 p)
{
    if (hull.empty())
        return -std::numeric_limits<double>::infinity();
    if (hull.size() == 1)
        return -std::hypot(p.x - hull[0].x, p.y - hull[0].y);
    if (hull.size() == 2)
        return -DistanceToSegment(p, hull[0], hull[1]);
    // Inside a convex polygon the nearest edge line gives the boundary distance. Outside, a line
    // can pass closer than the edge itself, so that case takes the distance to the segments.
    double inside = std::numeric_limits<double>::infinity();
    double outside = std::numeric_limits<double>::infinity();
    bool isOutside = false;
    for (size_t i = 0; i < hull.size(); ++i)
    {
        const Point2 a = hull[i], b = hull[(i + 1) % hull.size()];
        const double length = std::hypot(b.x - a.x, b.y - a.y);
        const double side = Turn(a, b, p) / length; // > 0 left of the edge: inside a CCW polygon
        inside = std::min(inside, side);
        if (side < 0.0)
            isOutside = true;
        outside = std::min(outside, DistanceToSegment(p, a, b));
    }
    return isOutside ? -outside : inside;
}

} // namespace UtilsPolygon::detail
