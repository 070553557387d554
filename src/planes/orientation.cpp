// The plane finder's geometry pass: orientation key and area of every facet, four at a time.
#include "planes/orientation.h"

#include "geometry/facet_normals_x4.h"
#include "simd.h"

#include <cstring>

namespace UtilsPolygon::detail
{
namespace
{

void MeasureFacet(const _Triangle& t, uint64_t* key, float* area, uint8_t* readBack)
{
    const Vec3 a{t.v1.x, t.v1.y, t.v1.z}, b{t.v2.x, t.v2.y, t.v2.z}, c{t.v3.x, t.v3.y, t.v3.z};
    *key = FacetOrientationKey(a, b, c);
    *area = HeronArea(a, b, c);
    if (readBack != nullptr)
        *readBack = FacetReadBack(a, b, c);
}

#if UTILSPOLYGON_SSE2

// The normals come from the shared kernel (geometry/facet_normals_x4.h, which says why its lanes
// hold the scalar bits); the truncation, key fields and Heron's area below are the scalar steps of
// TruncateComponent, KeyField and HeronArea in the same order, on the same exactly rounded operations.

// Key field of TruncateComponent(q) in each lane. Returns false when some lane's q * 10000 lies
// beyond +-2^24, where the conversions below would need the clamping path; unit normals never get
// there (their components stay below 1.25 in magnitude), so that block takes the scalar path.
bool KeyFields(__m128 q, __m128i* field, __m128i* shortfall)
{
    const __m128 scale = _mm_set1_ps(kOrientationScale);
    const __m128 signBit = _mm_set1_ps(-0.0f);
    const __m128 scaled = _mm_mul_ps(q, scale);
    if (_mm_movemask_ps(_mm_cmpge_ps(_mm_andnot_ps(signBit, scaled), _mm_set1_ps(16777216.0f))) != 0)
        return false;
    // NaN converts to 0x80000000; the mask turns it into 0
    const __m128i k =
        _mm_andnot_si128(_mm_castps_si128(_mm_cmpunord_ps(scaled, scaled)), _mm_cvttps_epi32(scaled));
    const __m128 t = _mm_div_ps(_mm_cvtepi32_ps(k), scale);
    // t is never -0, so clearing the sign is the multiplication by -1 of negative components
    const __m128i m = _mm_cvttps_epi32(_mm_mul_ps(_mm_andnot_ps(signBit, t), scale));
    const __m128i flag = _mm_and_si128(_mm_castps_si128(_mm_cmplt_ps(t, _mm_setzero_ps())),
                                       _mm_set1_epi32(static_cast<int>(kNegativeField)));
    *field = _mm_add_epi32(m, flag);
    // FieldShortfall: |k| - m, with |k| as (k ^ sign) - sign
    const __m128i sign = _mm_srai_epi32(k, 31);
    *shortfall = _mm_sub_epi32(_mm_sub_epi32(_mm_xor_si128(k, sign), sign), m);
    return true;
}

// Facets i .. i+3; false if the block needs the scalar path.
bool MeasureFourFacets(const float* f, uint64_t* keys, float* areas, uint8_t* readBack)
{
    // v1 and v2.x, v2.y and v2.z and v3.x and v3.y, and v2.z and v3 of each facet: the loads start
    // at v1 and end with v3, so the stored normal and whatever follows the last record stay unread
    __m128 a0 = _mm_loadu_ps(f + 3), a1 = _mm_loadu_ps(f + 15), a2 = _mm_loadu_ps(f + 27),
           a3 = _mm_loadu_ps(f + 39);
    __m128 b0 = _mm_loadu_ps(f + 7), b1 = _mm_loadu_ps(f + 19), b2 = _mm_loadu_ps(f + 31),
           b3 = _mm_loadu_ps(f + 43);
    _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
    _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
    const FourFacetCorners v{
        a0,
        a1,
        a2,
        a3,
        b0,
        b1,
        b2,
        b3,
        LastLanes(_mm_loadu_ps(f + 8), _mm_loadu_ps(f + 20), _mm_loadu_ps(f + 32), _mm_loadu_ps(f + 44))};

    const FourVectors n = FacetNormals(v);
    __m128i fx, fy, fz, sx, sy, sz;
    if (!KeyFields(n.x, &fx, &sx) || !KeyFields(n.y, &fy, &sy) || !KeyFields(n.z, &fz, &sz))
        return false;

    // area: e12 = |v2 - v1|, e13 = |v3 - v1|, e23 = |v2 - v3|, whose squares are those of v3 - v2
    const __m128 e12 = LengthsOf(_mm_sub_ps(v.bx, v.ax), _mm_sub_ps(v.by, v.ay), _mm_sub_ps(v.bz, v.az));
    const __m128 e13 = LengthsOf(_mm_sub_ps(v.cx, v.ax), _mm_sub_ps(v.cy, v.ay), _mm_sub_ps(v.cz, v.az));
    const __m128 e23 = LengthsOf(_mm_sub_ps(v.cx, v.bx), _mm_sub_ps(v.cy, v.by), _mm_sub_ps(v.cz, v.bz));
    const __m128 s = _mm_mul_ps(_mm_add_ps(_mm_add_ps(e12, e13), e23), _mm_set1_ps(0.5f));
    const __m128 product =
        _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(_mm_sub_ps(s, e12), s), _mm_sub_ps(s, e13)), _mm_sub_ps(s, e23));
    // a negative or NaN product fails the comparison and gives +0
    _mm_storeu_ps(areas, _mm_and_ps(_mm_cmpge_ps(product, _mm_setzero_ps()), _mm_sqrt_ps(product)));

    alignas(16) uint32_t x[4], y[4], z[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(x), fx);
    _mm_store_si128(reinterpret_cast<__m128i*>(y), fy);
    _mm_store_si128(reinterpret_cast<__m128i*>(z), fz);
    for (int j = 0; j < 4; ++j)
        keys[j] = (uint64_t{x[j]} << 30) | (uint64_t{y[j]} << 15) | z[j];
    if (readBack != nullptr)
    {
        // ReadBackOf in each lane: shortfalls of 0 or 1 give their bits, any other the mark
        const __m128i bits = _mm_or_si128(_mm_or_si128(sx, _mm_slli_epi32(sy, 1)), _mm_slli_epi32(sz, 2));
        const __m128i readable = _mm_cmpeq_epi32(
            _mm_and_si128(_mm_or_si128(_mm_or_si128(sx, sy), sz), _mm_set1_epi32(~1)), _mm_setzero_si128());
        const __m128i lanes = _mm_or_si128(_mm_and_si128(readable, bits),
                                           _mm_andnot_si128(readable, _mm_set1_epi32(kNoReadBack)));
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(lanes, lanes), _mm_setzero_si128());
        const uint32_t four = static_cast<uint32_t>(_mm_cvtsi128_si32(packed));
        std::memcpy(readBack, &four, sizeof four);
    }
    return true;
}

#endif

} // namespace

void ComputeKeysAndAreas(const _Triangle* triangles, size_t count, uint64_t* keys, float* areas,
                         uint8_t* readBack, float* areaSum)
{
    // the read-back bits of facet i, if asked for
    const auto at = [readBack](size_t i) { return readBack != nullptr ? readBack + i : nullptr; };
    // the sum is a chain of dependent additions, which runs beside the pass's own arithmetic
    float sum = areaSum != nullptr ? *areaSum : 0.0f;
    const auto add = [&](size_t begin, size_t end)
    {
        if (areaSum != nullptr)
            for (size_t j = begin; j < end; ++j)
                sum = areas[j] + sum;
    };
    size_t i = 0;
#if UTILSPOLYGON_SSE2
    const float* floats = reinterpret_cast<const float*>(triangles);
    for (; i + 4 <= count; i += 4)
    {
        if (!MeasureFourFacets(floats + 12 * i, keys + i, areas + i, at(i)))
            for (size_t j = i; j < i + 4; ++j)
                MeasureFacet(triangles[j], keys + j, areas + j, at(j));
        add(i, i + 4);
    }
#endif
    for (; i < count; ++i)
    {
        MeasureFacet(triangles[i], keys + i, areas + i, at(i));
        add(i, i + 1);
    }
    if (areaSum != nullptr)
        *areaSum = sum;
}

} // namespace UtilsPolygon::detail
