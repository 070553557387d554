// Counting the bits of a word without a call to a library routine where the target lacks an
// instruction for it (the portable build's baseline has none, and std::popcount then becomes one).
#pragma once

#include <bit>
#include <cstdint>

namespace UtilsPolygon::detail
{

inline uint64_t CountBits(uint64_t bits)
{
#if defined(__POPCNT__)
    return static_cast<uint64_t>(std::popcount(bits));
#else
    bits -= bits >> 1 & 0x5555555555555555ull;
    bits = (bits & 0x3333333333333333ull) + (bits >> 2 & 0x3333333333333333ull);
    bits = (bits + (bits >> 4)) & 0x0f0f0f0f0f0f0f0full;
    return bits * 0x0101010101010101ull >> 56;
#endif
}

} // namespace UtilsPolygon::detail
