// Peak working memory of one call: every operator new and delete of the benchmark process is
// counted. Include this header in exactly one source file of a benchmark executable, since it
// replaces the global allocation functions.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace allocation_counter
{

// Bytes requested and not yet freed, and the most held since the last Start. The allocator's own
// overhead per block is not counted (it would only add to implementations with many small nodes).
inline std::atomic<int64_t> heldBytes{0};
inline std::atomic<int64_t> peakBytes{0};
constexpr std::size_t kHeader = 16; // keeps malloc's 16-byte alignment

inline void* Allocate(std::size_t size)
{
    void* block = std::malloc(size + kHeader);
    if (block == nullptr)
        throw std::bad_alloc();
    *static_cast<std::size_t*>(block) = size;
    const int64_t held = heldBytes += static_cast<int64_t>(size);
    int64_t peak = peakBytes.load();
    while (held > peak && !peakBytes.compare_exchange_weak(peak, held))
    {
    }
    return static_cast<char*>(block) + kHeader;
}

inline void Release(void* p) noexcept
{
    if (p == nullptr)
        return;
    void* block = static_cast<char*>(p) - kHeader;
    heldBytes -= static_cast<int64_t>(*static_cast<std::size_t*>(block));
    std::free(block);
}

// Starts a measurement; returns the bytes held now, to pass to PeakSince.
inline int64_t Start()
{
    const int64_t held = heldBytes.load();
    peakBytes = held;
    return held;
}

// The most bytes held beyond `baseline` since Start.
inline int64_t PeakSince(int64_t baseline) { return peakBytes.load() - baseline; }

} // namespace allocation_counter

void* operator new(std::size_t size) { return allocation_counter::Allocate(size); }
void* operator new[](std::size_t size) { return allocation_counter::Allocate(size); }
void operator delete(void* p) noexcept { allocation_counter::Release(p); }
void operator delete[](void* p) noexcept { allocation_counter::Release(p); }
void operator delete(void* p, std::size_t) noexcept { allocation_counter::Release(p); }
void operator delete[](void* p, std::size_t) noexcept { allocation_counter::Release(p); }
