// Records grouped by a vertex: counted, then placed by many threads.
#pragma once

#include "api/api_types.h"
#include "mesh/table_pages.h"
#include "threads/task_pool.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace UtilsPolygon::detail
{

// Work is cut into fixed blocks (of facets, or of vertices) whose size does not depend on the
// thread count, so that whatever a block adds up comes out the same however many threads ran.
constexpr uint64_t kFacetsPerBlock = uint64_t{1} << 15;
constexpr uint64_t kVerticesPerBlock = uint64_t{1} << 14;

inline uint64_t BlockCount(uint64_t items, uint64_t perBlock) { return (items + perBlock - 1) / perBlock; }

// fn(block, begin, end) for each block of kVerticesPerBlock of the vertices [0, vertices), on the pool.
template <class Fn> void ForEachVertexBlock(TaskPool& pool, uint64_t vertices, Fn&& fn)
{
    pool.Run(static_cast<int64_t>(BlockCount(vertices, kVerticesPerBlock)),
             [&](int64_t block)
             {
                 const uint64_t begin = static_cast<uint64_t>(block) * kVerticesPerBlock;
                 fn(static_cast<size_t>(block), begin, std::min(vertices, begin + kVerticesPerBlock));
             });
}

// fn(block, begin, end) for each block of kFacetsPerBlock of the facets [0, facets), on the pool;
// fn(block, begin, end, worker) gets the worker number too (see TaskPool::Run).
template <class Fn> void ForEachFacetBlock(TaskPool& pool, uint64_t facets, Fn&& fn)
{
    pool.Run(static_cast<int64_t>(BlockCount(facets, kFacetsPerBlock)),
             [&](int64_t block, int worker)
             {
                 const uint64_t begin = static_cast<uint64_t>(block) * kFacetsPerBlock;
                 const uint64_t end = std::min(facets, begin + kFacetsPerBlock);
                 if constexpr (std::is_invocable_v<Fn&, size_t, uint64_t, uint64_t, int>)
                     fn(static_cast<size_t>(block), begin, end, worker);
                 else
                     fn(static_cast<size_t>(block), begin, end);
             });
}

// For vertex v, records [start[v], start[v + 1]) of `records`, in the order they were placed (facet
// order on one thread, any order on several). Null tables when the memory cannot be had.
template <class Index, class Record> struct VertexLists
{
    RecordArray<Index> start;
    RecordArray<Record> records;
    uint64_t vertexCount = 0;
};

// Builds the lists in two passes over the facets: visit(facet, emit) calls emit(vertex) while
// counting, then emit(vertex, record) while placing. The order of one vertex's records depends on
// which thread placed which: whoever reads them must not depend on it.
template <class Index, class Record, class Visit>
bool BuildVertexLists(TaskPool& pool, uint64_t facets, uint64_t vertices, Visit&& visit,
                      VertexLists<Index, Record>& lists)
{
    lists.vertexCount = vertices;
    lists.start = AllocateRecords<Index>(static_cast<int64_t>(vertices + 1), WritersOf(pool));
    RecordArray<Index> cursor = AllocateRecords<Index>(static_cast<int64_t>(vertices + 1), WritersOf(pool));
    if (lists.start == nullptr || cursor == nullptr)
        return false;
    Index* start = lists.start.get();
    Index* next = cursor.get();
    const uint64_t vertexBlocks = BlockCount(vertices + 1, kVerticesPerBlock);
    pool.Run(static_cast<int64_t>(vertexBlocks),
             [&](int64_t block)
             {
                 const uint64_t begin = static_cast<uint64_t>(block) * kVerticesPerBlock;
                 std::fill(next + begin, next + std::min(vertices + 1, begin + kVerticesPerBlock), Index{0});
             });
    // One thread needs no atomic increments, which cost it about a third of the two passes.
    const bool shared = pool.ThreadCount() > 1;
    auto bump = [shared](Index& counter)
    {
        if (!shared)
            return counter++;
        return std::atomic_ref<Index>(counter).fetch_add(1, std::memory_order_relaxed);
    };
    ForEachFacetBlock(pool, facets,
                      [&](size_t, uint64_t begin, uint64_t end)
                      {
                          for (uint64_t f = begin; f < end; ++f)
                              visit(
                                  f, [&](Index v) { bump(next[v]); }, [](Index, const Record&) {});
                      });
    // Exclusive prefix sum, block totals first.
    std::vector<Index> blockTotal(vertexBlocks, 0);
    pool.Run(static_cast<int64_t>(vertexBlocks),
             [&](int64_t block)
             {
                 const uint64_t begin = static_cast<uint64_t>(block) * kVerticesPerBlock;
                 const uint64_t end = std::min(vertices + 1, begin + kVerticesPerBlock);
                 Index sum = 0;
                 for (uint64_t v = begin; v < end; ++v)
                     sum = static_cast<Index>(sum + next[v]);
                 blockTotal[static_cast<size_t>(block)] = sum;
             });
    Index total = 0;
    for (Index& t : blockTotal)
    {
        const Index before = total;
        total = static_cast<Index>(total + t);
        t = before;
    }
    pool.Run(static_cast<int64_t>(vertexBlocks),
             [&](int64_t block)
             {
                 const uint64_t begin = static_cast<uint64_t>(block) * kVerticesPerBlock;
                 const uint64_t end = std::min(vertices + 1, begin + kVerticesPerBlock);
                 Index sum = blockTotal[static_cast<size_t>(block)];
                 for (uint64_t v = begin; v < end; ++v)
                 {
                     const Index n = next[v];
                     start[v] = sum;
                     next[v] = sum;
                     sum = static_cast<Index>(sum + n);
                 }
             });
    lists.records = AllocateRecords<Record>(static_cast<int64_t>(std::max<Index>(total, 1)), WritersOf(pool));
    if (lists.records == nullptr)
        return false;
    Record* records = lists.records.get();
    ForEachFacetBlock(pool, facets,
                      [&](size_t, uint64_t begin, uint64_t end)
                      {
                          for (uint64_t f = begin; f < end; ++f)
                              visit(
                                  f, [](Index) {},
                                  [&](Index v, const Record& r) { records[bump(next[v])] = r; });
                      });
    cursor.reset();
    return true;
}

} // namespace UtilsPolygon::detail
