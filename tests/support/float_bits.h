// Floats by their bit pattern, for tests, fuzz targets and benchmarks: -0 differs from +0, and any
// NaN equals any NaN.
#pragma once

#include "utilspolygon/LibraryOpenGL.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace testing_support
{

inline uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

// A float as text that tells -0 from +0 and shows the bits of NaNs.
inline std::string Describe(float f)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.9g (0x%08x)", static_cast<double>(f), Bits(f));
    return text;
}

// Equal bit patterns, except that any NaN equals any NaN: which operand's payload a NaN result
// carries is the processor's choice (and the compiler may swap the operands of a product), so
// the payload is not part of any result. +0 and -0 differ.
inline bool SameFloat(float a, float b) { return Bits(a) == Bits(b) || (a != a && b != b); }

inline bool SameFloats(const float* a, const float* b, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (!SameFloat(a[i], b[i]))
            return false;
    return true;
}

inline const float* Floats(const UtilsPolygon::_MinMax& bounds) { return &bounds.maxX; }

inline const float* Floats(const UtilsPolygon::_Triangle& triangle) { return &triangle.normal.x; }

} // namespace testing_support
