// Facet normals, running bounds and centering, shared by every reader and the plane finder.
#pragma once

#include "utilspolygon/LibraryOpenGL.h"

#include <cmath>
#include <cstdint>

// Every function here is exact single-precision arithmetic in a fixed order: each operation is
// rounded on its own (the build passes -ffp-contract=off), so the readers and the plane finder get
// bit-identical normals for the same vertices.
namespace UtilsPolygon::detail
{

struct Vec3
{
    float x;
    float y;
    float z;
};

// Unit normal of (b - a) x (c - b). The second edge starts at b, not at a. A length that compares
// equal to zero (coincident or collinear corners, or squares that underflow) gives +0, +0, +0; a
// NaN length divides like any other.
inline Vec3 FacetNormal(Vec3 a, Vec3 b, Vec3 c)
{
    const float ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    const float wx = c.x - b.x, wy = c.y - b.y, wz = c.z - b.z;
    const float nx = uy * wz - uz * wy;
    const float ny = uz * wx - ux * wz;
    const float nz = ux * wy - uy * wx;
    const float len = std::sqrt((nx * nx + ny * ny) + nz * nz);
    if (len == 0.0f)
        return Vec3{0.0f, 0.0f, 0.0f};
    return Vec3{nx / len, ny / len, nz / len};
}

// The stored form: reads v1, v2, v3 of a 12-float facet and writes its normal.
inline void ComputeNormal(float* facet)
{
    const Vec3 n = FacetNormal(Vec3{facet[3], facet[4], facet[5]}, Vec3{facet[6], facet[7], facet[8]},
                               Vec3{facet[9], facet[10], facet[11]});
    facet[0] = n.x;
    facet[1] = n.y;
    facet[2] = n.z;
}

// Per-axis extremes of the vertices placed so far. The start values are the largest finite floats,
// not infinities, so an empty model reports them as its source bounds.
struct RunningBounds
{
    float minX = 3.4028235e38f;
    float minY = 3.4028235e38f;
    float minZ = 3.4028235e38f;
    float maxX = -3.4028235e38f;
    float maxY = -3.4028235e38f;
    float maxZ = -3.4028235e38f;
};

// Ordered comparisons: a NaN coordinate never enters the bounds, and of +0 and -0 the one seen
// first stays.
inline void ExtendBounds(RunningBounds& bounds, float x, float y, float z)
{
    bounds.minX = x < bounds.minX ? x : bounds.minX;
    bounds.maxX = x > bounds.maxX ? x : bounds.maxX;
    bounds.minY = y < bounds.minY ? y : bounds.minY;
    bounds.maxY = y > bounds.maxY ? y : bounds.maxY;
    bounds.minZ = z < bounds.minZ ? z : bounds.minZ;
    bounds.maxZ = z > bounds.maxZ ? z : bounds.maxZ;
}

// Folds the bounds of a later run of vertices into `bounds`, with the bits that feeding them one by
// one would give. Without NaNs (which never enter), the smallest value of a run does not depend on
// the order except for the sign of a zero, where the first zero seen stays. A later run's smallest
// replaces the earlier one only when it is strictly smaller, which a one-by-one scan would also do,
// at that run's first zero when it is one; an equal value, a zero of either sign included, leaves the
// earlier one in place, as the scan does. Likewise for the largest.
inline void MergeBounds(RunningBounds& bounds, const RunningBounds& later)
{
    bounds.minX = later.minX < bounds.minX ? later.minX : bounds.minX;
    bounds.maxX = later.maxX > bounds.maxX ? later.maxX : bounds.maxX;
    bounds.minY = later.minY < bounds.minY ? later.minY : bounds.minY;
    bounds.maxY = later.maxY > bounds.maxY ? later.maxY : bounds.maxY;
    bounds.minZ = later.minZ < bounds.minZ ? later.minZ : bounds.minZ;
    bounds.maxZ = later.maxZ > bounds.maxZ ? later.maxZ : bounds.maxZ;
}

// Half extent of one axis: the subtraction is rounded before the halving.
inline float HalfExtent(float smallest, float largest) { return (largest - smallest) * 0.5f; }

// The move of one coordinate: two subtractions in this order, so that for finite, non-subnormal
// extents the extreme vertices land exactly on -half and +half.
inline float CenterCoordinate(float p, float smallest, float half) { return (p - smallest) - half; }

// Where a fill leaves the vertices: moved so that the center of the bounding box lies at the origin
// (what LibraryOpenGL's fills do), or exactly as the reader converted them. Both write the same
// _MinMax, half extents and source bounds alike, and the same normals.
enum class Placement
{
    Centered,
    AsRead,
};

// Writes all twelve fields of `out` from the running bounds.
void WriteBounds(const RunningBounds& bounds, _MinMax* out);

// Moves every vertex of `count` consecutive 12-float facets (none when count <= 0) and writes
// `out`. The normals are not touched.
void CenterModel(float* facets, int64_t count, const RunningBounds& bounds, _MinMax* out);

} // namespace UtilsPolygon::detail
