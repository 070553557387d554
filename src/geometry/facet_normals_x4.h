// Four facet normals at once with SSE2, each lane bit for bit the scalar FacetNormal.
#pragma once

#include "simd.h"

#if UTILSPOLYGON_SSE2

namespace UtilsPolygon::detail
{

// Why the lanes give the scalar bits: addps, subps, mulps, divps and sqrtps round each lane to
// nearest single precision exactly as the scalar instructions do (the build never flushes subnormals
// or contracts a multiply and an add), and every step below is the scalar step of FacetNormal in the
// same order. The only branch of the scalar rule, a length that compares equal to zero, becomes a
// mask that clears the quotient to +0 in that lane; a NaN length fails the comparison and divides.
// One thing lies outside the argument: where two NaNs meet, the result carries the payload of one of
// them, chosen by operand order, and a compiler may swap the operands of a scalar product (clang
// does). Every NaN stays a NaN, but its sign and payload bits can differ between a lane and the
// scalar twin, so a split of the records must keep each record on its serial path.

// The corners of four facets a, b, c, one coordinate of the four facets per vector.
struct FourFacetCorners
{
    __m128 ax, ay, az, bx, by, bz, cx, cy, cz;
};

struct FourVectors
{
    __m128 x, y, z;
};

// sqrt((x * x + y * y) + z * z) in each lane.
inline __m128 LengthsOf(__m128 x, __m128 y, __m128 z)
{
    return _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z)));
}

// The unit normal of (b - a) x (c - b) in each lane, +0, +0, +0 where the length is zero.
inline FourVectors FacetNormals(const FourFacetCorners& f)
{
    const __m128 ux = _mm_sub_ps(f.bx, f.ax), uy = _mm_sub_ps(f.by, f.ay), uz = _mm_sub_ps(f.bz, f.az);
    const __m128 wx = _mm_sub_ps(f.cx, f.bx), wy = _mm_sub_ps(f.cy, f.by), wz = _mm_sub_ps(f.cz, f.bz);
    const __m128 nx = _mm_sub_ps(_mm_mul_ps(uy, wz), _mm_mul_ps(uz, wy));
    const __m128 ny = _mm_sub_ps(_mm_mul_ps(uz, wx), _mm_mul_ps(ux, wz));
    const __m128 nz = _mm_sub_ps(_mm_mul_ps(ux, wy), _mm_mul_ps(uy, wx));
    const __m128 length = LengthsOf(nx, ny, nz);
    const __m128 zeroLength = _mm_cmpeq_ps(length, _mm_setzero_ps());
    return FourVectors{_mm_andnot_ps(zeroLength, _mm_div_ps(nx, length)),
                       _mm_andnot_ps(zeroLength, _mm_div_ps(ny, length)),
                       _mm_andnot_ps(zeroLength, _mm_div_ps(nz, length))};
}

// Lane 3 of each of four vectors, in their order.
inline __m128 LastLanes(__m128 v0, __m128 v1, __m128 v2, __m128 v3)
{
    return _mm_movehl_ps(_mm_unpackhi_ps(v2, v3), _mm_unpackhi_ps(v0, v1));
}

} // namespace UtilsPolygon::detail

#endif
