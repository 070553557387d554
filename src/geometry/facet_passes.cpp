// Passes over facet records: a scalar form and an SSE2 form with the same bits.
#include "geometry/facet_passes.h"

#include "simd.h"

#include <cstring>

namespace UtilsPolygon::detail
{
namespace
{

Vec3 LoadVertex(const char* p)
{
    float v[3];
    std::memcpy(v, p, sizeof v);
    return Vec3{v[0], v[1], v[2]};
}

} // namespace

RunningBounds GatherStlBoundsScalar(const char* records, int64_t count)
{
    RunningBounds bounds;
    for (int64_t t = 0; t < count; ++t)
    {
        const char* record = records + kStlRecordSize * t;
        for (int corner = 1; corner <= 3; ++corner)
        {
            const Vec3 v = LoadVertex(record + 12 * corner);
            ExtendBounds(bounds, v.x, v.y, v.z);
        }
    }
    return bounds;
}

namespace
{

// A coordinate as the second pass writes it: moved, or copied as it stands.
template <Placement kPlacement> float Place(float p, float smallest, float half)
{
    return kPlacement == Placement::Centered ? CenterCoordinate(p, smallest, half) : p;
}

// Records `kRecordSize` bytes apart, each read whole before its facet is written, so that the
// output may be the records themselves (kRecordSize 48, in place).
template <int64_t kRecordSize, Placement kPlacement = Placement::Centered>
void WriteCenteredFacetsScalar(const char* records, int64_t count, const RunningBounds& bounds, float* facets)
{
    const float minX = bounds.minX, minY = bounds.minY, minZ = bounds.minZ;
    const float halfX = HalfExtent(bounds.minX, bounds.maxX);
    const float halfY = HalfExtent(bounds.minY, bounds.maxY);
    const float halfZ = HalfExtent(bounds.minZ, bounds.maxZ);
    for (int64_t t = 0; t < count; ++t)
    {
        const char* record = records + kRecordSize * t;
        const Vec3 a = LoadVertex(record + 12);
        const Vec3 b = LoadVertex(record + 24);
        const Vec3 c = LoadVertex(record + 36);
        const Vec3 n = FacetNormal(a, b, c);
        const float facet[12] = {
            n.x,
            n.y,
            n.z,
            Place<kPlacement>(a.x, minX, halfX),
            Place<kPlacement>(a.y, minY, halfY),
            Place<kPlacement>(a.z, minZ, halfZ),
            Place<kPlacement>(b.x, minX, halfX),
            Place<kPlacement>(b.y, minY, halfY),
            Place<kPlacement>(b.z, minZ, halfZ),
            Place<kPlacement>(c.x, minX, halfX),
            Place<kPlacement>(c.y, minY, halfY),
            Place<kPlacement>(c.z, minZ, halfZ),
        };
        std::memcpy(facets + 12 * t, facet, sizeof facet);
    }
}

} // namespace

void WriteCenteredStlFacetsScalar(const char* records, int64_t count, const RunningBounds& bounds,
                                  float* facets)
{
    WriteCenteredFacetsScalar<kStlRecordSize>(records, count, bounds, facets);
}

#if UTILSPOLYGON_SSE2

namespace
{

// The 48 data bytes of a record as three unaligned vectors, never touching the attribute bytes:
// [n.x n.y n.z a.x] [a.y a.z b.x b.y] [b.z c.x c.y c.z].
struct RecordVectors
{
    __m128 first, second, third;
};

RecordVectors LoadRecord(const char* record)
{
    return RecordVectors{_mm_loadu_ps(reinterpret_cast<const float*>(record)),
                         _mm_loadu_ps(reinterpret_cast<const float*>(record + 16)),
                         _mm_loadu_ps(reinterpret_cast<const float*>(record + 32))};
}

float Lane(__m128 v, int lane)
{
    float lanes[4];
    _mm_storeu_ps(lanes, v);
    return lanes[lane];
}

// Folds the lane extremes of one axis with the scalar rule.
float FoldMin(float a, float b, float c)
{
    float m = 3.4028235e38f;
    m = a < m ? a : m;
    m = b < m ? b : m;
    m = c < m ? c : m;
    return m;
}

float FoldMax(float a, float b, float c)
{
    float m = -3.4028235e38f;
    m = a > m ? a : m;
    m = b > m ? b : m;
    m = c > m ? c : m;
    return m;
}

// The first zero coordinate on `axis` among `count` records.
float FirstZero(const char* records, int64_t count, int axis)
{
    for (int64_t t = 0; t < count; ++t)
        for (int corner = 1; corner <= 3; ++corner)
        {
            float p;
            std::memcpy(&p, records + kStlRecordSize * t + 12 * corner + 4 * axis, sizeof p);
            if (p == 0.0f)
                return p;
        }
    return 0.0f; // not reached: a zero bound of a block comes from a zero coordinate in it
}

// Blocks small enough to stay in the first-level caches, so that looking up a first zero in one
// costs next to nothing.
constexpr int64_t kBoundsBlockRecords = 256;

} // namespace

// _mm_min_ps(p, m) is exactly p < m ? p : m per lane (m when p is NaN or both are zeros), and
// likewise _mm_max_ps, so each lane position of the record vectors runs the scalar rule over the
// coordinates that fall into it. Apart from the sign of a zero, the smallest value of a set
// without its NaNs does not depend on the order, so the lanes of a block are folded per axis and
// the blocks are merged in file order. A zero is where order matters: the scalar rule keeps the
// first zero seen, and a running minimum can only move from above zero to zero once, in the block
// that holds the file's first zero on that axis (no earlier block held a zero or anything below).
// The lanes saw different zeros first, so that block is searched for it.
RunningBounds GatherStlBounds(const char* records, int64_t count)
{
    RunningBounds bounds;
    for (int64_t start = 0; start < count; start += kBoundsBlockRecords)
    {
        const char* block = records + kStlRecordSize * start;
        const int64_t blockCount = count - start < kBoundsBlockRecords ? count - start : kBoundsBlockRecords;
        const __m128 minStart = _mm_set1_ps(3.4028235e38f), maxStart = _mm_set1_ps(-3.4028235e38f);
        __m128 min0 = minStart, min1 = minStart, min2 = minStart;
        __m128 max0 = maxStart, max1 = maxStart, max2 = maxStart;
        for (int64_t t = 0; t < blockCount; ++t)
        {
            const RecordVectors r = LoadRecord(block + kStlRecordSize * t);
            min0 = _mm_min_ps(r.first, min0);
            min1 = _mm_min_ps(r.second, min1);
            min2 = _mm_min_ps(r.third, min2);
            max0 = _mm_max_ps(r.first, max0);
            max1 = _mm_max_ps(r.second, max1);
            max2 = _mm_max_ps(r.third, max2);
        }
        // axis of each lane: first [- - - x], second [y z x y], third [z x y z]
        const float blockMin[3] = {FoldMin(Lane(min0, 3), Lane(min1, 2), Lane(min2, 1)),
                                   FoldMin(Lane(min1, 0), Lane(min1, 3), Lane(min2, 2)),
                                   FoldMin(Lane(min1, 1), Lane(min2, 0), Lane(min2, 3))};
        const float blockMax[3] = {FoldMax(Lane(max0, 3), Lane(max1, 2), Lane(max2, 1)),
                                   FoldMax(Lane(max1, 0), Lane(max1, 3), Lane(max2, 2)),
                                   FoldMax(Lane(max1, 1), Lane(max2, 0), Lane(max2, 3))};
        float* const smallest[3] = {&bounds.minX, &bounds.minY, &bounds.minZ};
        float* const largest[3] = {&bounds.maxX, &bounds.maxY, &bounds.maxZ};
        for (int axis = 0; axis < 3; ++axis)
        {
            if (blockMin[axis] < *smallest[axis])
                *smallest[axis] =
                    blockMin[axis] == 0.0f ? FirstZero(block, blockCount, axis) : blockMin[axis];
            if (blockMax[axis] > *largest[axis])
                *largest[axis] = blockMax[axis] == 0.0f ? FirstZero(block, blockCount, axis) : blockMax[axis];
        }
    }
    return bounds;
}

// Four records at a time. subps, mulps, sqrtps and divps round each lane exactly as the scalar
// instructions do, and every operation below is the scalar one in the same order, so each lane's
// bits are the scalar bits. The normals need the vertices one field per vector (one record per
// lane); the centering does not, so every coordinate but vertex 1's x is moved in the record's own
// layout, and only the normals and that x go back through a transpose.
template <int64_t kRecordSize, Placement kPlacement = Placement::Centered>
void WriteCenteredFacetsSse2(const char* records, int64_t count, const RunningBounds& bounds, float* facets)
{
    const float halfX = HalfExtent(bounds.minX, bounds.maxX);
    const float halfY = HalfExtent(bounds.minY, bounds.maxY);
    const float halfZ = HalfExtent(bounds.minZ, bounds.maxZ);
    // lanes of the second and third record vectors: [a.y a.z b.x b.y] and [b.z c.x c.y c.z]
    const __m128 secondMin = _mm_setr_ps(bounds.minY, bounds.minZ, bounds.minX, bounds.minY);
    const __m128 secondHalf = _mm_setr_ps(halfY, halfZ, halfX, halfY);
    const __m128 thirdMin = _mm_setr_ps(bounds.minZ, bounds.minX, bounds.minY, bounds.minZ);
    const __m128 thirdHalf = _mm_setr_ps(halfZ, halfX, halfY, halfZ);
    const __m128 minX = _mm_set1_ps(bounds.minX), halfXs = _mm_set1_ps(halfX);
    const __m128 zero = _mm_setzero_ps();
    int64_t t = 0;
    for (; t + 4 <= count; t += 4)
    {
        const char* group = records + kRecordSize * t;
        float* out = facets + 12 * t;
        RecordVectors r0 = LoadRecord(group);
        RecordVectors r1 = LoadRecord(group + kRecordSize);
        RecordVectors r2 = LoadRecord(group + 2 * kRecordSize);
        RecordVectors r3 = LoadRecord(group + 3 * kRecordSize);

        // the vertices except a.x, as CenterCoordinate moves them (or as read), in place in each record
        auto place = [](__m128 v, __m128 smallest, __m128 half)
        { return kPlacement == Placement::Centered ? _mm_sub_ps(_mm_sub_ps(v, smallest), half) : v; };
        _mm_storeu_ps(out + 4, place(r0.second, secondMin, secondHalf));
        _mm_storeu_ps(out + 8, place(r0.third, thirdMin, thirdHalf));
        _mm_storeu_ps(out + 16, place(r1.second, secondMin, secondHalf));
        _mm_storeu_ps(out + 20, place(r1.third, thirdMin, thirdHalf));
        _mm_storeu_ps(out + 28, place(r2.second, secondMin, secondHalf));
        _mm_storeu_ps(out + 32, place(r2.third, thirdMin, thirdHalf));
        _mm_storeu_ps(out + 40, place(r3.second, secondMin, secondHalf));
        _mm_storeu_ps(out + 44, place(r3.third, thirdMin, thirdHalf));

        // one field of the four records per vector; of the first vectors only lane 3, a.x
        const __m128 ax =
            _mm_movehl_ps(_mm_unpackhi_ps(r2.first, r3.first), _mm_unpackhi_ps(r0.first, r1.first));
        _MM_TRANSPOSE4_PS(r0.second, r1.second, r2.second, r3.second);
        _MM_TRANSPOSE4_PS(r0.third, r1.third, r2.third, r3.third);
        const __m128 ay = r0.second, az = r1.second, bx = r2.second, by = r3.second;
        const __m128 bz = r0.third, cx = r1.third, cy = r2.third, cz = r3.third;

        // the normal, as FacetNormal computes it
        const __m128 ux = _mm_sub_ps(bx, ax), uy = _mm_sub_ps(by, ay), uz = _mm_sub_ps(bz, az);
        const __m128 wx = _mm_sub_ps(cx, bx), wy = _mm_sub_ps(cy, by), wz = _mm_sub_ps(cz, bz);
        const __m128 nx = _mm_sub_ps(_mm_mul_ps(uy, wz), _mm_mul_ps(uz, wy));
        const __m128 ny = _mm_sub_ps(_mm_mul_ps(uz, wx), _mm_mul_ps(ux, wz));
        const __m128 nz = _mm_sub_ps(_mm_mul_ps(ux, wy), _mm_mul_ps(uy, wx));
        const __m128 len =
            _mm_sqrt_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(nx, nx), _mm_mul_ps(ny, ny)), _mm_mul_ps(nz, nz)));
        // a zero length gives +0: clearing every bit of the quotient
        const __m128 isZero = _mm_cmpeq_ps(len, zero);
        __m128 outNx = _mm_andnot_ps(isZero, _mm_div_ps(nx, len));
        __m128 outNy = _mm_andnot_ps(isZero, _mm_div_ps(ny, len));
        __m128 outNz = _mm_andnot_ps(isZero, _mm_div_ps(nz, len));
        __m128 outAx = place(ax, minX, halfXs);

        // [n.x n.y n.z a.x] of each record
        _MM_TRANSPOSE4_PS(outNx, outNy, outNz, outAx);
        _mm_storeu_ps(out, outNx);
        _mm_storeu_ps(out + 12, outNy);
        _mm_storeu_ps(out + 24, outNz);
        _mm_storeu_ps(out + 36, outAx);
    }
    WriteCenteredFacetsScalar<kRecordSize, kPlacement>(records + kRecordSize * t, count - t, bounds,
                                                       facets + 12 * t);
}

void WriteCenteredStlFacets(const char* records, int64_t count, const RunningBounds& bounds, float* facets)
{
    WriteCenteredFacetsSse2<kStlRecordSize>(records, count, bounds, facets);
}

void NormalizeAndCenterFacets(float* facets, int64_t count, const RunningBounds& bounds)
{
    WriteCenteredFacetsSse2<48>(reinterpret_cast<const char*>(facets), count, bounds, facets);
}

void WriteStlFacetsAsRead(const char* records, int64_t count, float* facets)
{
    WriteCenteredFacetsSse2<kStlRecordSize, Placement::AsRead>(records, count, RunningBounds{}, facets);
}

void NormalizeFacets(float* facets, int64_t count)
{
    WriteCenteredFacetsSse2<48, Placement::AsRead>(reinterpret_cast<const char*>(facets), count,
                                                   RunningBounds{}, facets);
}

#else

RunningBounds GatherStlBounds(const char* records, int64_t count)
{
    return GatherStlBoundsScalar(records, count);
}

void WriteCenteredStlFacets(const char* records, int64_t count, const RunningBounds& bounds, float* facets)
{
    WriteCenteredStlFacetsScalar(records, count, bounds, facets);
}

void NormalizeAndCenterFacets(float* facets, int64_t count, const RunningBounds& bounds)
{
    WriteCenteredFacetsScalar<48>(reinterpret_cast<const char*>(facets), count, bounds, facets);
}

void WriteStlFacetsAsRead(const char* records, int64_t count, float* facets)
{
    WriteCenteredFacetsScalar<kStlRecordSize, Placement::AsRead>(records, count, RunningBounds{}, facets);
}

void NormalizeFacets(float* facets, int64_t count)
{
    WriteCenteredFacetsScalar<48, Placement::AsRead>(reinterpret_cast<const char*>(facets), count,
                                                     RunningBounds{}, facets);
}

#endif

} // namespace UtilsPolygon::detail
