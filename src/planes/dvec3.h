// Double-precision vectors for the geometry of planes and placements, which float would round away.
#pragma once

#include "utilspolygon/LibraryOpenGL.h"

#include <cmath>

namespace UtilsPolygon::detail
{

struct DVec3
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

inline DVec3 ToDouble(const _Vector3& v) { return DVec3{v.x, v.y, v.z}; }
inline DVec3 operator+(DVec3 a, DVec3 b) { return DVec3{a.x + b.x, a.y + b.y, a.z + b.z}; }
inline DVec3 operator-(DVec3 a, DVec3 b) { return DVec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
inline DVec3 operator*(double s, DVec3 a) { return DVec3{s * a.x, s * a.y, s * a.z}; }
inline double Dot(DVec3 a, DVec3 b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }
inline DVec3 Cross(DVec3 a, DVec3 b)
{
    return DVec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double Length(DVec3 a) { return std::sqrt(Dot(a, a)); }

// The unit vector of `a`; (0, 0, 0) for a zero or non-finite length.
inline DVec3 Normalized(DVec3 a)
{
    const double length = Length(a);
    return length > 0.0 && std::isfinite(length) ? (1.0 / length) * a : DVec3{};
}

// Twice the facet's area as a vector along its normal: (v2 - v1) x (v3 - v1). The differences of
// two floats are exact in double but for exponents more than 29 apart.
inline DVec3 AreaVector(const _Triangle& t)
{
    const DVec3 a = ToDouble(t.v1);
    return Cross(ToDouble(t.v2) - a, ToDouble(t.v3) - a);
}

inline DVec3 FacetCentroid(const _Triangle& t)
{
    return (1.0 / 3.0) * ((ToDouble(t.v1) + ToDouble(t.v2)) + ToDouble(t.v3));
}

} // namespace UtilsPolygon::detail
