// A stable radix sort of 64-bit keys by a field of their bits, on the threads of a pool.
#pragma once

#include <cstdint>
#include <vector>

namespace UtilsPolygon::detail
{

class TaskPool;

// Sorts `keys` by bits [lowBit, lowBit + bits) alone, keeping the order of keys that agree there:
// least significant digit first, 10 bits a pass. Each task counts its fixed share, the shares are
// placed digit by digit and task by task, and each task moves its own share in order, so the
// result is that of one thread.
void RadixSortStable(std::vector<uint64_t>& keys, int lowBit, int bits, TaskPool& pool);

} // namespace UtilsPolygon::detail
