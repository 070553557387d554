// The record writer: a scalar form and an SSE2 form with the same bits, over byte records of any
// stride and over float facets in place.
#include "geometry/facet_passes.h"

#include "geometry/facet_normals_x4.h"
#include "simd.h"

#include <cstdint>
#include <cstring>

namespace UtilsPolygon::detail
{
namespace
{

// Byte records `stride` bytes apart, read with memcpy (scalar) or unaligned loads (SSE2).
struct ByteRecords
{
    const char* bytes;
    int64_t stride;

    Vec3 Vertex(int64_t t, int corner) const
    {
        float v[3];
        std::memcpy(v, bytes + stride * t + 12 * corner, sizeof v);
        return Vec3{v[0], v[1], v[2]};
    }
    ByteRecords From(int64_t t) const { return ByteRecords{bytes + stride * t, stride}; }
#if UTILSPOLYGON_SSE2
    __m128 Load(int64_t t, int firstFloat) const
    {
        return _mm_loadu_ps(reinterpret_cast<const float*>(bytes + stride * t + 4 * firstFloat));
    }
#endif
};

// 12-float facets: the host's own floats, read as floats.
struct FloatRecords
{
    const float* floats;

    Vec3 Vertex(int64_t t, int corner) const
    {
        const float* v = floats + 12 * t + 3 * corner;
        return Vec3{v[0], v[1], v[2]};
    }
    FloatRecords From(int64_t t) const { return FloatRecords{floats + 12 * t}; }
#if UTILSPOLYGON_SSE2
    __m128 Load(int64_t t, int firstFloat) const { return _mm_loadu_ps(floats + 12 * t + firstFloat); }
#endif
};

// A coordinate as the writer places it: moved, or copied as it stands.
template <Placement kPlacement> float Place(float p, float smallest, float half)
{
    return kPlacement == Placement::Centered ? CenterCoordinate(p, smallest, half) : p;
}

// Each record is read whole before its facet is written, so that the output may be the records
// themselves (in place).
template <Placement kPlacement, class Records>
void WriteScalar(Records records, int64_t count, const RunningBounds& bounds, float* facets)
{
    const float minX = bounds.minX, minY = bounds.minY, minZ = bounds.minZ;
    const float halfX = HalfExtent(bounds.minX, bounds.maxX);
    const float halfY = HalfExtent(bounds.minY, bounds.maxY);
    const float halfZ = HalfExtent(bounds.minZ, bounds.maxZ);
    for (int64_t t = 0; t < count; ++t)
    {
        const Vec3 a = records.Vertex(t, 1), b = records.Vertex(t, 2), c = records.Vertex(t, 3);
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

#if UTILSPOLYGON_SSE2

// Four records at a time; every lane runs the scalar operations in the same order (the normals
// through the shared kernel). The normals need the vertices one field per vector (one record per
// lane); the centering does not, so every coordinate but vertex 1's x is moved in the record's own
// layout, and only the normals and that x go back through a transpose.
template <Placement kPlacement, bool kStreaming, class Records>
void WriteSse2(Records records, int64_t count, const RunningBounds& bounds, float* facets)
{
    // streaming stores need 16-byte addresses: every record starts 48 bytes after the last
    auto store = [](float* p, __m128 v)
    {
        if constexpr (kStreaming)
            _mm_stream_ps(p, v);
        else
            _mm_storeu_ps(p, v);
    };
    const float halfX = HalfExtent(bounds.minX, bounds.maxX);
    const float halfY = HalfExtent(bounds.minY, bounds.maxY);
    const float halfZ = HalfExtent(bounds.minZ, bounds.maxZ);
    // lanes of the second and third record vectors: [a.y a.z b.x b.y] and [b.z c.x c.y c.z]
    const __m128 secondMin = _mm_setr_ps(bounds.minY, bounds.minZ, bounds.minX, bounds.minY);
    const __m128 secondHalf = _mm_setr_ps(halfY, halfZ, halfX, halfY);
    const __m128 thirdMin = _mm_setr_ps(bounds.minZ, bounds.minX, bounds.minY, bounds.minZ);
    const __m128 thirdHalf = _mm_setr_ps(halfZ, halfX, halfY, halfZ);
    const __m128 minX = _mm_set1_ps(bounds.minX), halfXs = _mm_set1_ps(halfX);
    auto place = [](__m128 v, __m128 smallest, __m128 half)
    { return kPlacement == Placement::Centered ? _mm_sub_ps(_mm_sub_ps(v, smallest), half) : v; };
    int64_t t = 0;
    for (; t + 4 <= count; t += 4)
    {
        float* out = facets + 12 * t;
        // [n.x n.y n.z a.x] [a.y a.z b.x b.y] [b.z c.x c.y c.z] of each record
        const __m128 first0 = records.Load(t, 0), first1 = records.Load(t + 1, 0),
                     first2 = records.Load(t + 2, 0), first3 = records.Load(t + 3, 0);
        __m128 second0 = records.Load(t, 4), second1 = records.Load(t + 1, 4),
               second2 = records.Load(t + 2, 4), second3 = records.Load(t + 3, 4);
        __m128 third0 = records.Load(t, 8), third1 = records.Load(t + 1, 8), third2 = records.Load(t + 2, 8),
               third3 = records.Load(t + 3, 8);

        // the vertices except a.x, as CenterCoordinate moves them (or as read), in place in each record
        store(out + 4, place(second0, secondMin, secondHalf));
        store(out + 8, place(third0, thirdMin, thirdHalf));
        store(out + 16, place(second1, secondMin, secondHalf));
        store(out + 20, place(third1, thirdMin, thirdHalf));
        store(out + 28, place(second2, secondMin, secondHalf));
        store(out + 32, place(third2, thirdMin, thirdHalf));
        store(out + 40, place(second3, secondMin, secondHalf));
        store(out + 44, place(third3, thirdMin, thirdHalf));

        // one field of the four records per vector; of the first vectors only lane 3, a.x
        const __m128 ax = LastLanes(first0, first1, first2, first3);
        _MM_TRANSPOSE4_PS(second0, second1, second2, second3);
        _MM_TRANSPOSE4_PS(third0, third1, third2, third3);
        const FourVectors n = FacetNormals(
            FourFacetCorners{ax, second0, second1, second2, second3, third0, third1, third2, third3});

        // [n.x n.y n.z a.x] of each record
        __m128 outNx = n.x, outNy = n.y, outNz = n.z, outAx = place(ax, minX, halfXs);
        _MM_TRANSPOSE4_PS(outNx, outNy, outNz, outAx);
        store(out, outNx);
        store(out + 12, outNy);
        store(out + 24, outNz);
        store(out + 36, outAx);
    }
    if constexpr (kStreaming)
        _mm_sfence(); // the streamed facets are visible before the writer returns
    WriteScalar<kPlacement>(records.From(t), count - t, bounds, facets + 12 * t);
}

template <Placement kPlacement, class Records>
void WriteFast(Records records, int64_t count, const RunningBounds& bounds, float* facets,
               bool streaming = false)
{
    if (streaming && (reinterpret_cast<uintptr_t>(facets) & 15) == 0)
        WriteSse2<kPlacement, true>(records, count, bounds, facets);
    else
        WriteSse2<kPlacement, false>(records, count, bounds, facets);
}

#else

template <Placement kPlacement, class Records>
void WriteFast(Records records, int64_t count, const RunningBounds& bounds, float* facets, bool = false)
{
    WriteScalar<kPlacement>(records, count, bounds, facets);
}

#endif

} // namespace

void WriteFacets(const char* records, int64_t recordSize, int64_t count, const RunningBounds& bounds,
                 Placement placement, float* facets, FacetStores stores)
{
    const ByteRecords source{records, recordSize};
    const bool streaming = stores == FacetStores::Streaming;
    if (placement == Placement::Centered)
        WriteFast<Placement::Centered>(source, count, bounds, facets, streaming);
    else
        WriteFast<Placement::AsRead>(source, count, bounds, facets, streaming);
}

void WriteFacetsInPlace(float* facets, int64_t count, const RunningBounds& bounds, Placement placement)
{
    const FloatRecords source{facets};
    if (placement == Placement::Centered)
        WriteFast<Placement::Centered>(source, count, bounds, facets);
    else
        WriteFast<Placement::AsRead>(source, count, bounds, facets);
}

void WriteFacetsScalar(const char* records, int64_t recordSize, int64_t count, const RunningBounds& bounds,
                       Placement placement, float* facets)
{
    const ByteRecords source{records, recordSize};
    if (placement == Placement::Centered)
        WriteScalar<Placement::Centered>(source, count, bounds, facets);
    else
        WriteScalar<Placement::AsRead>(source, count, bounds, facets);
}

} // namespace UtilsPolygon::detail
