// Truncated normals read back from orientation keys, four at a time where the processor allows.
#include "planes/plane_finder_read_back.h"

#include "planes/orientation.h"
#include "simd.h"

namespace UtilsPolygon::detail
{
namespace
{

void ReadBackOne(ReadBackBlock& block, size_t j)
{
    Vec3 n{};
    block.unreadable[j] =
        TruncatedNormalOfKey(block.keys[j], static_cast<uint8_t>(block.readBack[j]), &n) ? 0 : 1;
    block.x[j] = n.x;
    block.y[j] = n.y;
    block.z[j] = n.z;
}

#if UTILSPOLYGON_SSE2

// One axis of four keys, the steps of TruncatedNormalOfKey in each lane: the magnitude the field and
// its read-back bit stand for (at most 10000), divided by 10000 as kTruncatedMagnitudes was (an
// exactly rounded division either way), the sign put back; returns nonzero lanes where the field is
// not the one that magnitude gives, or a negative component would be 0.
__m128i ReadBackAxis(__m128i field, __m128i bit, __m128* component)
{
    const __m128 scale = _mm_set1_ps(kOrientationScale);
    const __m128i most = _mm_set1_epi32(static_cast<int>(kTruncatedMagnitudes.size() - 1));
    const __m128i negative = _mm_srli_epi32(field, 14);
    const __m128i fieldMagnitude = _mm_and_si128(field, _mm_set1_epi32(static_cast<int>(kNegativeField - 1)));
    __m128i magnitude = _mm_add_epi32(fieldMagnitude, bit);
    const __m128i over = _mm_cmpgt_epi32(magnitude, most);
    magnitude = _mm_or_si128(_mm_andnot_si128(over, magnitude), _mm_and_si128(over, most));
    const __m128 m = _mm_div_ps(_mm_cvtepi32_ps(magnitude), scale);
    *component = _mm_or_ps(m, _mm_castsi128_ps(_mm_slli_epi32(negative, 31)));
    // the products stay within 0 .. 10000, where truncation to 32 bits is the scalar one to 64
    const __m128i expected = _mm_cvttps_epi32(_mm_mul_ps(m, scale));
    const __m128i negativeZero = _mm_and_si128(negative, _mm_cmpeq_epi32(magnitude, _mm_setzero_si128()));
    return _mm_or_si128(_mm_xor_si128(expected, fieldMagnitude), negativeZero);
}

void ReadBackFour(ReadBackBlock& block, size_t j)
{
    // the low and the high 32 bits of the four keys
    const __m128 k01 = _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(block.keys + j)));
    const __m128 k23 = _mm_castsi128_ps(_mm_load_si128(reinterpret_cast<const __m128i*>(block.keys + j + 2)));
    const __m128i low = _mm_castps_si128(_mm_shuffle_ps(k01, k23, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i high = _mm_castps_si128(_mm_shuffle_ps(k01, k23, _MM_SHUFFLE(3, 1, 3, 1)));
    const __m128i fieldMask = _mm_set1_epi32(0x7FFF);
    const __m128i fieldX =
        _mm_and_si128(_mm_or_si128(_mm_srli_epi32(low, 30), _mm_slli_epi32(high, 2)), fieldMask);
    const __m128i fieldY = _mm_and_si128(_mm_srli_epi32(low, 15), fieldMask);
    const __m128i fieldZ = _mm_and_si128(low, fieldMask);
    const __m128i readBack = _mm_load_si128(reinterpret_cast<const __m128i*>(block.readBack + j));
    const __m128i one = _mm_set1_epi32(1);
    // key bits 45 and up, and the mark of a key that cannot be read back
    __m128i wrong =
        _mm_or_si128(_mm_srli_epi32(high, 13), _mm_and_si128(readBack, _mm_set1_epi32(kNoReadBack)));
    __m128 x, y, z;
    wrong = _mm_or_si128(wrong, ReadBackAxis(fieldX, _mm_and_si128(readBack, one), &x));
    wrong = _mm_or_si128(wrong, ReadBackAxis(fieldY, _mm_and_si128(_mm_srli_epi32(readBack, 1), one), &y));
    wrong = _mm_or_si128(wrong, ReadBackAxis(fieldZ, _mm_and_si128(_mm_srli_epi32(readBack, 2), one), &z));
    _mm_store_ps(block.x + j, x);
    _mm_store_ps(block.y + j, y);
    _mm_store_ps(block.z + j, z);
    _mm_store_si128(reinterpret_cast<__m128i*>(block.unreadable + j), wrong);
}

#endif

} // namespace

void ReadBackNormals(ReadBackBlock& block, size_t count)
{
    size_t j = 0;
#if UTILSPOLYGON_SSE2
    for (; j + 4 <= count; j += 4)
        ReadBackFour(block, j);
#endif
    for (; j < count; ++j)
        ReadBackOne(block, j);
}

} // namespace UtilsPolygon::detail
