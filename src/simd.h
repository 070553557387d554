// The one switch for the SSE2 paths: every vector kernel has a scalar twin with the same bits, and
// UTILSPOLYGON_NO_SIMD (CMake option of the same name) builds the scalar twins everywhere.
#pragma once

#if !defined(UTILSPOLYGON_NO_SIMD) && (defined(__SSE2__) || defined(_M_X64))
#define UTILSPOLYGON_SSE2 1
#include <emmintrin.h>
#else
#define UTILSPOLYGON_SSE2 0
#endif
