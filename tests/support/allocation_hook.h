// A replaced global operator new that fails one chosen allocation, for out-of-memory tests. An
// executable that compiles allocation_hook.cpp gets the replacement for every allocation it makes.
#pragma once

namespace testing_support
{

// While armed, the allocation numbered failAt (from 1) throws std::bad_alloc, and with `exhausted`
// every later one too, as when memory has run out; live counts the armed allocations not yet freed,
// so a leak shows as live > 0 once the call has returned.
struct AllocationHook
{
    bool armed = false;
    long failAt = 0;
    long seen = 0;
    long live = 0;
    bool fired = false;
    bool exhausted = false;
};

extern AllocationHook allocationHook;

} // namespace testing_support
