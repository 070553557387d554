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
    // `manyThreads` false: one thread alone uses the sets, which needs no atomic exchanges.
    explicit ConcurrentUnionFind(Index* parents, bool manyThreads = true)
        : parent(parents), shared(manyThreads)
    {
    }

    Index Find(Index x) const
    {
        for (;;)
        {
            const Index p = Load(x);
            if (p == x)
                return x;
            const Index grand = Load(p);
            if (grand != p)
                Exchange(x, p, grand);
            x = grand;
        }
    }

    void Unite(Index a, Index b) const
    {
        if (Load(a) == Load(b))
            return; // one set already (sets only ever merge)
        for (;;)
        {
            a = Find(a);
            b = Find(b);
            if (a == b)
                return;
            if (a < b)
                std::swap(a, b);
            if (Exchange(a, a, b))
                return;
        }
    }

  private:
    Index Load(Index x) const
    {
        return shared ? std::atomic_ref<Index>(parent[x]).load(std::memory_order_relaxed) : parent[x];
    }

    // parent[x] = to if it is still `from`.
    bool Exchange(Index x, Index from, Index to) const
    {
        if (!shared)
        {
            parent[x] = to; // nobody else changes it
            return true;
        }
        return std::atomic_ref<Index>(parent[x]).compare_exchange_strong(from, to, std::memory_order_relaxed);
    }

    Index* parent;
    bool shared;
};

} // namespace UtilsPolygon::detail
