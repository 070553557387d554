// Per-facet pieces of the plane finder: the truncated normal, its orientation key and Heron's area.
#pragma once

#include "geometry/geometry.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

// Each function is one fixed sequence of single-precision operations, shared by the plane finder's
// hot loop and the unit tests, so the tests check exactly the arithmetic that runs.
namespace UtilsPolygon::detail
{

// Three 15-bit fields, x in bits 30-44, y in 15-29, z in 0-14; each a magnitude in units of 0.0001
// plus 0x4000 for a negative component.
using OrientationKey = uint64_t;

constexpr float kOrientationScale = 10000.0f;
constexpr uint64_t kNegativeField = 0x4000;

// q * 10000 truncated toward zero into 32 bits. A NaN gives 0 and a product beyond the 32-bit
// range clamps to its end, so no input makes the conversion undefined.
inline int32_t TruncateScaled(float q)
{
    const float scaled = q * kOrientationScale;
    if (!(scaled == scaled))
        return 0;
    if (scaled >= 2147483648.0f)
        return INT32_MAX;
    if (scaled <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(scaled);
}

// The component rounded to four decimals toward zero: the float nearest k / 10000. A k of 0 gives +0,
// so tiny negative components lose their sign.
inline float TruncateComponent(float q) { return static_cast<float>(TruncateScaled(q)) / kOrientationScale; }

// The field multiplies the stored truncated component by 10000 again instead of reusing k. The float
// nearest k / 10000 can lie just below it, and then the product truncates to k - 1: 570 of the
// magnitudes 0 to 10000 share their field with their lower neighbour (0.7071 gives 7070).
inline uint64_t KeyField(float t)
{
    const float magnitude = t < 0.0f ? t * -1.0f : t;
    // t comes from a 32-bit integer over 10000, so the product is finite, >= 0 and far below 2^64
    const uint64_t m = static_cast<uint64_t>(magnitude * kOrientationScale);
    return t < 0.0f ? m + kNegativeField : m;
}

inline OrientationKey MakeOrientationKey(Vec3 truncated)
{
    return (KeyField(truncated.x) << 30) | (KeyField(truncated.y) << 15) | KeyField(truncated.z);
}

inline OrientationKey FacetOrientationKey(Vec3 a, Vec3 b, Vec3 c)
{
    const Vec3 n = FacetNormal(a, b, c);
    return MakeOrientationKey(Vec3{TruncateComponent(n.x), TruncateComponent(n.y), TruncateComponent(n.z)});
}

inline float EdgeLength(Vec3 from, Vec3 to)
{
    const float dx = to.x - from.x, dy = to.y - from.y, dz = to.z - from.z;
    return std::sqrt((dx * dx + dy * dy) + dz * dz);
}

// Heron's formula with e23 added last and the products formed from the left. Rounding can make the
// product of nearly collinear corners negative, and non-finite corners make it NaN: both give +0,
// so no group total is ever NaN.
inline float HeronArea(Vec3 a, Vec3 b, Vec3 c)
{
    const float e12 = EdgeLength(a, b);
    const float e13 = EdgeLength(a, c);
    const float e23 = EdgeLength(c, b);
    const float s = ((e12 + e13) + e23) * 0.5f;
    const float product = (((s - e12) * s) * (s - e13)) * (s - e23);
    return product >= 0.0f ? std::sqrt(product) : 0.0f;
}

// How to read a key back into its truncated normal. The field of 570 of the magnitudes 0 to 10000
// is one less than the magnitude (see KeyField), so a field alone stands for one of two
// components; bit 0, 1, 2 says that the x, y, z field is one less than its magnitude. kNoReadBack
// marks a key that cannot be read back (a component beyond the unit range): that facet's own
// corners decide its normal.
constexpr uint8_t kNoReadBack = 0x80;

// The magnitude of TruncateComponent(q) in units of 0.0001 less the magnitude of its key field: 0
// or 1 for every unit normal's component; a clamped or NaN component, which cannot be read back,
// gives another value.
inline int64_t FieldShortfall(float q)
{
    const int64_t k = TruncateScaled(q);
    const uint64_t field = KeyField(static_cast<float>(k) / kOrientationScale);
    return (k < 0 ? -k : k) - static_cast<int64_t>(field & ~kNegativeField);
}

inline uint8_t ReadBackOf(int64_t shortfallX, int64_t shortfallY, int64_t shortfallZ)
{
    const auto bit = [](int64_t shortfall) { return shortfall == 0 || shortfall == 1; };
    if (!bit(shortfallX) || !bit(shortfallY) || !bit(shortfallZ))
        return kNoReadBack;
    return static_cast<uint8_t>(shortfallX | (shortfallY << 1) | (shortfallZ << 2));
}

inline uint8_t FacetReadBack(Vec3 a, Vec3 b, Vec3 c)
{
    const Vec3 n = FacetNormal(a, b, c);
    return ReadBackOf(FieldShortfall(n.x), FieldShortfall(n.y), FieldShortfall(n.z));
}

// float(k) / 10000 for k = 0 to 10000, as TruncateComponent divides (the compiler's arithmetic is
// IEEE single precision too): one look-up in place of a division for each component read back.
inline constexpr std::array<float, 10001> kTruncatedMagnitudes = []
{
    std::array<float, 10001> magnitudes{};
    for (size_t k = 0; k < magnitudes.size(); ++k)
        magnitudes[k] = static_cast<float>(k) / kOrientationScale;
    return magnitudes;
}();

// The truncated normal that MakeOrientationKey turned into `key`, given the facet's read-back
// bits; false when they say it cannot be read back, or the key has no unit normal's fields.
inline bool TruncatedNormalOfKey(OrientationKey key, uint8_t readBack, Vec3* truncated)
{
    // the signs of random normals are not predictable, so every component is read back without a
    // branch, and one test at the end says whether all three hold
    uint64_t wrong = (readBack & kNoReadBack) | (key >> 45);
    float t[3];
    for (int axis = 0; axis < 3; ++axis)
    {
        const uint64_t field = (key >> (30 - 15 * axis)) & 0x7FFF;
        const uint64_t negative = field >> 14;
        const uint64_t magnitude = std::min<uint64_t>((field & ~kNegativeField) + ((readBack >> axis) & 1),
                                                      kTruncatedMagnitudes.size() - 1);
        // TruncateComponent divides -k as it divides k, and KeyField's t * -1 gives back the magnitude
        const float m = kTruncatedMagnitudes[magnitude];
        t[axis] = std::bit_cast<float>(std::bit_cast<uint32_t>(m) | static_cast<uint32_t>(negative << 31));
        const uint64_t expected = static_cast<uint64_t>(m * kOrientationScale) | (negative << 14);
        // a negative component is never 0
        wrong |= (expected ^ field) | (negative & static_cast<uint64_t>(magnitude == 0));
    }
    if (wrong != 0)
        return false;
    *truncated = Vec3{t[0], t[1], t[2]};
    return true;
}

// The geometry pass over `count` facets: keys[i] and areas[i] as FacetOrientationKey and HeronArea
// give them for facet i, bit for bit, computed several facets at a time where the processor allows;
// readBack[i] as FacetReadBack gives it, when readBack is not null; when areaSum is not null, each
// area added to *areaSum in array order (area + sum).
void ComputeKeysAndAreas(const _Triangle* triangles, size_t count, uint64_t* keys, float* areas,
                         uint8_t* readBack = nullptr, float* areaSum = nullptr);

} // namespace UtilsPolygon::detail
