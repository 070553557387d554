// The offsets of a group's facets, the chains of close offsets, and each plane's measures and hull.
#include "planes/plane_split.h"

#include "planes/convex_hull_2d.h"
#include "planes/plane_frame.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace UtilsPolygon::detail
{
namespace
{

// A facet's centroid and lowest and highest corner along the group's normal.
struct FacetOffset
{
    double offset;
    double low;
    double high;
    int64_t facet;
};

void AddStub(const _Triangle* triangles, const FacetOffset* first, const FacetOffset* end, int32_t group,
             SplitPlanes& out)
{
    PlaneStub stub{0.0, static_cast<int64_t>(out.facets.size()), end - first, group};
    for (const FacetOffset* f = first; f != end; ++f)
        out.facets.push_back(f->facet);
    std::sort(out.facets.begin() + stub.facetOffset, out.facets.end());
    // in ascending facet order, so the bits do not depend on the offsets' order
    for (int64_t i = stub.facetOffset; i < static_cast<int64_t>(out.facets.size()); ++i)
        stub.area += 0.5 * Length(AreaVector(triangles[out.facets[static_cast<size_t>(i)]]));
    out.planes.push_back(stub);
}

} // namespace

void SplitGroup(const _Triangle* triangles, const int64_t* facets, int64_t facetCount, int32_t group,
                double tolerance, SplitPlanes& out)
{
    if (facetCount == 1) // a facet alone is its plane (scans and curved surfaces: most groups)
    {
        const FacetOffset alone{0.0, 0.0, 0.0, facets[0]};
        AddStub(triangles, &alone, &alone + 1, group, out);
        return;
    }
    DVec3 areaVector;
    for (int64_t i = 0; i < facetCount; ++i)
        areaVector = areaVector + AreaVector(triangles[facets[i]]);
    const DVec3 normal = Normalized(areaVector);
    std::vector<FacetOffset> offsets(static_cast<size_t>(facetCount));
    for (int64_t i = 0; i < facetCount; ++i)
    {
        const _Triangle& t = triangles[facets[i]];
        const double a = Dot(normal, ToDouble(t.v1)), b = Dot(normal, ToDouble(t.v2)),
                     c = Dot(normal, ToDouble(t.v3));
        offsets[static_cast<size_t>(i)] =
            FacetOffset{Dot(normal, FacetCentroid(t)), std::min({a, b, c}), std::max({a, b, c}), facets[i]};
    }
    // a NaN offset (a corner that is not finite) sorts last and stands alone
    std::sort(offsets.begin(), offsets.end(),
              [](const FacetOffset& a, const FacetOffset& b)
              {
                  const bool aNan = std::isnan(a.offset), bNan = std::isnan(b.offset);
                  if (aNan != bNan)
                      return bNan;
                  if (!aNan && a.offset != b.offset)
                      return a.offset < b.offset;
                  return a.facet < b.facet;
              });
    // in the order of the centroids, a facet joins the plane while every corner so far stays within
    // `tolerance` of every other along the normal: a plane's vertices are flat to the tolerance,
    // and a quad bent by more than that is two planes
    size_t first = 0;
    double low = offsets.empty() ? 0.0 : offsets[0].low, high = offsets.empty() ? 0.0 : offsets[0].high;
    for (size_t i = 1; i <= offsets.size(); ++i)
    {
        if (i < offsets.size())
        {
            const double joinedLow = std::min(low, offsets[i].low),
                         joinedHigh = std::max(high, offsets[i].high);
            if (joinedHigh - joinedLow <= tolerance)
            {
                low = joinedLow;
                high = joinedHigh;
                continue;
            }
        }
        AddStub(triangles, offsets.data() + first, offsets.data() + i, group, out);
        first = i;
        if (i < offsets.size())
        {
            low = offsets[i].low;
            high = offsets[i].high;
        }
    }
}

double MeasurePlane(const _Triangle* triangles, const int64_t* facets, int64_t facetCount, int32_t group,
                    utilspolygon_offset_plane& plane, std::vector<double>& hullOut, MeasureScratch& scratch)
{
    plane = utilspolygon_offset_plane{};
    plane.group = group;
    plane.facet_count = facetCount;
    // sums in ascending facet order, as the split sums the area
    DVec3 areaVector, moment;
    double area = 0.0;
    for (int64_t i = 0; i < facetCount; ++i)
    {
        const _Triangle& t = triangles[facets[i]];
        const DVec3 a = AreaVector(t);
        const double facetArea = 0.5 * Length(a);
        areaVector = areaVector + a;
        area += facetArea;
        moment = moment + facetArea * FacetCentroid(t);
    }
    const DVec3 normal = Normalized(areaVector);
    DVec3 centroid = area > 0.0 ? (1.0 / area) * moment : DVec3{};
    if (!(area > 0.0))
    {
        for (int64_t i = 0; i < facetCount; ++i)
            centroid = centroid + FacetCentroid(triangles[facets[i]]);
        centroid = (1.0 / static_cast<double>(facetCount)) * centroid;
    }
    const PlaneFrame frame = FrameOf(normal);
    plane.area = area;
    plane.normal[0] = normal.x;
    plane.normal[1] = normal.y;
    plane.normal[2] = normal.z;
    plane.offset = Dot(normal, centroid);
    plane.centroid[0] = centroid.x;
    plane.centroid[1] = centroid.y;
    plane.centroid[2] = centroid.z;
    plane.axis_u[0] = frame.u.x;
    plane.axis_u[1] = frame.u.y;
    plane.axis_u[2] = frame.u.z;
    plane.axis_v[0] = frame.v.x;
    plane.axis_v[1] = frame.v.y;
    plane.axis_v[2] = frame.v.z;

    std::vector<Point2>& points = scratch.points;
    points.clear();
    double height = -std::numeric_limits<double>::infinity();
    for (int64_t i = 0; i < facetCount; ++i)
    {
        const _Triangle& t = triangles[facets[i]];
        for (const _Vector3* v : {&t.v1, &t.v2, &t.v3})
        {
            const DVec3 p = ToDouble(*v);
            points.push_back(Point2{Dot(frame.u, p), Dot(frame.v, p)});
            height = std::max(height, Dot(normal, p));
        }
    }
    std::vector<Point2>& hull = scratch.hull;
    ConvexHull(points, hull);
    plane.hull_offset = static_cast<int64_t>(hullOut.size() / 2);
    plane.hull_count = static_cast<int64_t>(hull.size());
    for (const Point2 p : hull)
    {
        hullOut.push_back(p.x);
        hullOut.push_back(p.y);
    }
    plane.hull_area = PolygonArea(hull);
    return height;
}

} // namespace UtilsPolygon::detail
