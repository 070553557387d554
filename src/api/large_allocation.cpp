// Large uninitialised blocks, on transparent huge pages where the system has them and several
// threads write the block first, and the faulting in of a range ahead of its writes.
#include "api/api_types.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace UtilsPolygon::detail
{
namespace
{

#if defined(__linux__) && defined(MADV_HUGEPAGE)
constexpr size_t kHugePage = size_t{2} << 20;
// Below a few huge pages the rounding would waste more than the faults cost.
constexpr size_t kHugeThreshold = 4 * kHugePage;
#endif

} // namespace

void* AllocateLarge(size_t size, FirstWriters writers)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (writers == FirstWriters::Several && size >= kHugeThreshold && size <= SIZE_MAX - kHugePage)
    {
        const size_t rounded = (size + kHugePage - 1) & ~(kHugePage - 1);
        void* block = std::aligned_alloc(kHugePage, rounded);
        // only advice: without huge pages the block works with small ones
        if (block != nullptr)
            madvise(block, rounded, MADV_HUGEPAGE);
        return block;
    }
#else
    (void)writers;
#endif
    return std::malloc(size);
}

void ReleaseLarge(void* block) { std::free(block); }

void* ShrinkLarge(void* block, size_t size)
{
    void* shrunk = size == 0 ? nullptr : std::realloc(block, size);
    return shrunk != nullptr ? shrunk : block;
}

void FaultInForWriting(void* begin, size_t size)
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    // A kernel older than the advice says EINVAL, and is not asked again (so is a mapping that
    // cannot take it, such as device memory: the writes then fault as they always did).
    static std::atomic<bool> unsupported{false};
    constexpr uintptr_t kPage = 4096;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(begin) + kPage - 1) & ~(kPage - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(begin) + size) & ~(kPage - 1);
    if (end <= first || unsupported.load(std::memory_order_relaxed))
        return;
    const int saved = errno;
    if (madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE) != 0 && errno == EINVAL)
        unsupported.store(true, std::memory_order_relaxed);
    errno = saved;
#else
    (void)begin;
    (void)size;
#endif
}

} // namespace UtilsPolygon::detail
