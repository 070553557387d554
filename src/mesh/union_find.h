// Facets joined into shells by many threads at once; each shell's root is its lowest facet.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace UtilsPolygon::detail
{

// A root is only ever linked under a smaller root, and path halving only moves a link to an
// ancestor, so every facet's parent is at most the facet itself and the root that all threads
// arrive at is the lowest facet of the set, whatever the order of the unions.
template <class Index> class ConcurrentUnionFind
{
  public:
    explicit ConcurrentUnionFind(Index* parents) : parent(parents) {}

    Index Find(Index x) const
    {
        for (;;)
        {
            const Index p = Load(x);
            if (p == x)
                return x;
            const Index grand = Load(p);
            if (grand != p)
            {
                Index expected = p;
                std::atomic_ref<Index>(parent[x]).compare_exchange_weak(expected, grand,
                                                                        std::memory_order_relaxed);
            }
            x = grand;
        }
    }

    void Unite(Index a, Index b) const
    {
        for (;;)
        {
            a = Find(a);
            b = Find(b);
            if (a == b)
                return;
            if (a < b)
                std::swap(a, b);
            Index expected = a;
            if (std::atomic_ref<Index>(parent[a]).compare_exchange_strong(expected, b,
                                                                          std::memory_order_relaxed))
                return;
        }
    }

  private:
    Index Load(Index x) const { return std::atomic_ref<Index>(parent[x]).load(std::memory_order_relaxed); }

    Index* parent;
};

} // namespace UtilsPolygon::detail
