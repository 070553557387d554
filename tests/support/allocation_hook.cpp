// The replaced allocation functions behind allocation_hook.h.
#include "allocation_hook.h"

#include <cstdlib>
#include <new>

namespace testing_support
{

// Replaces global new and delete with malloc and free, counting allocations and injecting
// std::bad_alloc only while the shared hook is armed.
AllocationHook allocationHook;

namespace
{

void* Allocate(size_t size)
{
    AllocationHook& hook = allocationHook;
    if (hook.armed)
    {
        ++hook.seen;
        // With failAt 3, the third armed allocation throws; the fourth succeeds unless exhausted
        // is set. A refused request never reaches live.
        if (hook.seen == hook.failAt || (hook.exhausted && hook.seen > hook.failAt))
        {
            hook.fired = true;
            throw std::bad_alloc();
        }
        ++hook.live;
    }
    // malloc(0) may return null, which would look like exhausted memory, so zero bytes become one.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void Release(void* p)
{
    if (p && allocationHook.armed)
        --allocationHook.live;
    std::free(p);
}

} // namespace
} // namespace testing_support

void* operator new(size_t size) { return testing_support::Allocate(size); }
void* operator new[](size_t size) { return testing_support::Allocate(size); }
void operator delete(void* p) noexcept { testing_support::Release(p); }
void operator delete[](void* p) noexcept { testing_support::Release(p); }
void operator delete(void* p, size_t) noexcept { testing_support::Release(p); }
void operator delete[](void* p, size_t) noexcept { testing_support::Release(p); }
