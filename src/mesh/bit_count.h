// Counting the bits of a word without a call to a library routine where the target lacks an
// instruction for it (the portable build's baseline has none).
#pragma once

#include <cstdint>

namespace UtilsPolygon::detail
{

inline uint64_t CountBits(uint64_t bits)
{
    bits -= bits >> 1 & 0x5555555555555555ull;
    bits = (bits & 0x3333333333333333ull) + (bits >> 2 & 0x3333333333333333ull);
    bits = (bits + (bits >> 4)) & 0x0f0f0f0f0f0f0f0full;
    return bits * 0x0101010101010101ull >> 56;
}

} // namespace UtilsPolygon::detail
