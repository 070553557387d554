// Sentinels: a float pattern that no call writes, in bounds and records, so that what a call left
// alone is recognisable. For tests, fuzz targets and benchmarks.
#pragma once

#include "utilspolygon/LibraryOpenGL.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace testing_support
{

// A quiet NaN with a payload that no float operation produces. Bounds fields never take a NaN
// from the input (ordered comparisons keep it out), so this pattern left in `bounds` means "not
// written". Records may copy input NaNs, but only records the reader may write are compared.
constexpr uint32_t kSentinelBits = 0x7fc5a11du;

inline float SentinelFloat()
{
    float f;
    std::memcpy(&f, &kSentinelBits, sizeof f);
    return f;
}

// A _MinMax whose every field holds the sentinel, to show which fields a call wrote.
inline UtilsPolygon::_MinMax SentinelBounds()
{
    UtilsPolygon::_MinMax bounds;
    float* f = &bounds.maxX;
    std::fill(f, f + 12, SentinelFloat());
    return bounds;
}

inline bool BoundsUntouched(const UtilsPolygon::_MinMax& bounds)
{
    const float* f = &bounds.maxX;
    for (int i = 0; i < 12; ++i)
        if (std::bit_cast<uint32_t>(f[i]) != kSentinelBits)
            return false;
    return true;
}

} // namespace testing_support
