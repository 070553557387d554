// Large uninitialised blocks, on transparent huge pages where the system has them and several
// threads write the block first.
#include "api/api_types.h"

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

} // namespace UtilsPolygon::detail
