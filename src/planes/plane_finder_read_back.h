// The numbered groups' truncated normals, read back from their keys several at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace UtilsPolygon::detail
{

// The most keys that one block holds.
constexpr size_t kReadBackBlock = 64;

// The keys and read-back bits of up to kReadBackBlock representatives, and their normals.
struct ReadBackBlock
{
    alignas(16) uint64_t keys[kReadBackBlock];
    alignas(16) uint32_t readBack[kReadBackBlock]; // as ComputeKeysAndAreas gives them
    alignas(16) float x[kReadBackBlock];
    alignas(16) float y[kReadBackBlock];
    alignas(16) float z[kReadBackBlock];
    alignas(16) uint32_t unreadable[kReadBackBlock];
};

// For j below count (at most kReadBackBlock): x[j], y[j], z[j] receive the normal that
// TruncatedNormalOfKey reads back from keys[j] and readBack[j], bit for bit, and unreadable[j] is 0;
// where it reads none, unreadable[j] is nonzero and x[j], y[j], z[j] hold nothing of use.
void ReadBackNormals(ReadBackBlock& block, size_t count);

} // namespace UtilsPolygon::detail
