// Builds the sample model from convex parts; every facet is turned to face out of its part.
#include "load/sample_model.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace meshinfo
{
namespace
{

// Generates a house, its chimney and a silo, and returns them as the bytes of a binary STL.
// SampleModelStl lists the corners of each flat face with a point inside the part;
// MeshBuilder::Polygon turns the face outward and splits it into triangles, and BinaryStl writes
// out what has been collected. Corners may run in either direction round a face, but they must
// follow its outline, lie in one plane and form a convex shape.
struct Point
{
    float x, y, z;
};

Point Minus(Point a, Point b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// The result is perpendicular to both by the right-hand rule: (1,0,0) and (0,1,0) give (0,0,1).
// Swapping the arguments reverses it.
Point Cross(Point a, Point b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Dot(Point a, Point b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Collects triangles in the order the faces are added, which is also their record order in the
// file.
class MeshBuilder
{
  public:
    // A flat convex polygon, split into a fan and turned so its normal points away from `inside`.
    void Polygon(const std::vector<Point>& corners, Point inside)
    {
        // At least three corners are required: the size is a divisor and corners[2] is read below.
        Point center{0, 0, 0};
        for (const Point& p : corners)
            center = {center.x + p.x, center.y + p.y, center.z + p.z};
        const float n = static_cast<float>(corners.size());
        center = {center.x / n, center.y / n, center.z / n};
        // The first three corners stand for the whole face, so they must not lie on one line, or
        // the normal would be zero and tell nothing about the facing.
        const Point normal = Cross(Minus(corners[1], corners[0]), Minus(corners[2], corners[1]));
        // For the house floor the normal is (0,0,60) and the center minus the inside point is
        // (0,0,-2.5). The dot product is -150, so the floor is flipped to face down.
        const bool flip = Dot(normal, Minus(center, inside)) < 0.0f;
        // Every triangle shares corner 0, so n corners give n - 2 triangles: a gable with five
        // corners gives three.
        for (size_t i = 1; i + 1 < corners.size(); ++i)
            if (flip)
                triangles_.push_back({corners[0], corners[i + 1], corners[i]});
            else
                triangles_.push_back({corners[0], corners[i], corners[i + 1]});
    }

    void Box(Point lo, Point hi)
    {
        // The middle of the box lies behind all six faces, provided that lo is below hi on each
        // axis.
        const Point c{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
        Polygon({{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z}}, c);
        Polygon({{lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}}, c);
        Polygon({{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z}}, c);
        Polygon({{lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}}, c);
        Polygon({{lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z}, {lo.x, lo.y, hi.z}}, c);
        Polygon({{hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {hi.x, lo.y, hi.z}}, c);
    }

    std::string BinaryStl() const
    {
        // 80 bytes of header, 4 of count, then 50 per facet: 48 for twelve floats and 2 for the
        // attribute field, which keeps the zero fill. The sample's 122 triangles take 6184 bytes.
        std::string file(84 + 50 * triangles_.size(), '\0');
        const char header[] = "utilspolygon sample model: a house with a chimney and a silo";
        // The terminating NUL of the literal is left out.
        std::memcpy(file.data(), header, sizeof header - 1);
        const uint32_t count = static_cast<uint32_t>(triangles_.size());
        std::memcpy(file.data() + 80, &count, 4);
        for (size_t t = 0; t < triangles_.size(); ++t)
        {
            const auto& tri = triangles_[t];
            const Point n = Cross(Minus(tri[1], tri[0]), Minus(tri[2], tri[1]));
            // Each triangle must have some area, since this length divides the normal.
            const float length = std::sqrt(Dot(n, n));
            const float floats[12] = {n.x / length, n.y / length, n.z / length, tri[0].x, tri[0].y, tri[0].z,
                                      tri[1].x,     tri[1].y,     tri[1].z,     tri[2].x, tri[2].y, tri[2].z};
            std::memcpy(file.data() + 84 + 50 * t, floats, sizeof floats);
        }
        return file;
    }

  private:
    std::vector<std::array<Point, 3>> triangles_;
};

} // namespace

std::string SampleModelStl()
{
    MeshBuilder mesh;

    // the house: a prism over its gable, 10 long, 6 deep, walls 4 high, ridge at 6.5
    const Point house{5.0f, 3.0f, 2.5f};
    mesh.Polygon({{0, 0, 0}, {10, 0, 0}, {10, 6, 0}, {0, 6, 0}}, house);
    mesh.Polygon({{0, 0, 0}, {10, 0, 0}, {10, 0, 4}, {0, 0, 4}}, house);
    mesh.Polygon({{0, 6, 0}, {10, 6, 0}, {10, 6, 4}, {0, 6, 4}}, house);
    mesh.Polygon({{0, 0, 4}, {10, 0, 4}, {10, 3, 6.5f}, {0, 3, 6.5f}}, house);
    mesh.Polygon({{0, 6, 4}, {10, 6, 4}, {10, 3, 6.5f}, {0, 3, 6.5f}}, house);
    for (const float x : {0.0f, 10.0f})
        mesh.Polygon({{x, 0, 0}, {x, 6, 0}, {x, 6, 4}, {x, 3, 6.5f}, {x, 0, 4}}, house);

    // the chimney rises out of the north slope; its foot is hidden inside the roof
    mesh.Box({7.0f, 3.8f, 5.0f}, {8.0f, 4.6f, 7.6f});

    // the silo: a 24-sided cylinder with a conical cap, beside the house
    constexpr int kSides = 24;
    constexpr float kPi = 3.14159265f;
    const Point axis{13.5f, 3.0f, 0.0f};
    const float radius = 2.0f, wallHeight = 8.0f, tip = 9.6f;
    // On the axis at half the wall height, this point is inside for the walls, the cap and the
    // floor alike.
    const Point silo{axis.x, axis.y, 4.0f};
    std::vector<Point> bottom;
    for (int i = 0; i < kSides; ++i)
    {
        // Each side spans 15 degrees, from a0 to a1; side 6 runs from 90 to 105.
        const float a0 = 2.0f * kPi * static_cast<float>(i) / kSides;
        const float a1 = 2.0f * kPi * static_cast<float>(i + 1) / kSides;
        const Point p0{axis.x + radius * std::cos(a0), axis.y + radius * std::sin(a0), 0.0f};
        const Point p1{axis.x + radius * std::cos(a1), axis.y + radius * std::sin(a1), 0.0f};
        // Only the side's first corner is kept, so the floor gets each of its 24 corners once.
        bottom.push_back(p0);
        mesh.Polygon({p0, p1, {p1.x, p1.y, wallHeight}, {p0.x, p0.y, wallHeight}}, silo);
        mesh.Polygon({{p0.x, p0.y, wallHeight}, {p1.x, p1.y, wallHeight}, {axis.x, axis.y, tip}}, silo);
    }
    mesh.Polygon(bottom, silo);
    return mesh.BinaryStl();
}

} // namespace meshinfo
