// Bit-mask kernels of the OBJ scans that classify 64 bytes at a time (one bit per byte).
#pragma once

#include <cstdint>

namespace UtilsPolygon::detail
{

// For each set bit of `starts`, the bits from it up to and including the next bit of `resets`
// (or the end of the word, continued in the next word through `carry`). It is the carry of
// starts + ~resets: a start inside a run that is already on reads as clear, so a start's bit
// is set only when it is the first since the last reset, and `x & RunsUntilReset(x, ...)` is the
// first bit of x on each line. `starts` and `resets` are disjoint.
inline uint64_t RunsUntilReset(uint64_t starts, uint64_t resets, uint64_t& carry)
{
    const uint64_t open = ~resets;
    const uint64_t sum = starts + open;
    const uint64_t total = sum + carry;
    carry = (sum < open || total < sum) ? 1 : 0;
    return total ^ open;
}

} // namespace UtilsPolygon::detail
