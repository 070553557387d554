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

// For vertex v, records [start[v], start[v + 1]) of `records`, in an order that depends on which
// thread placed which: whoever reads them must not depend on it (and may reorder them in place).
// Null tables when the memory cannot be had.
template <class Index, class Record> struct VertexLists
{
    RecordArray<Index> start;
    RecordArray<Record> records;
    uint64_t vertexCount = 0;
};

// Builds the lists in two passes over the facets, visit(facet, emit) calling emit(vertex, record)
// for each record of the facet: the first pass counts each vertex's records, the second places
// them from the end of the vertex's list down, so that one table serves as the counts, the places
// and at last the starts.
template <class Index, class Record, class Visit>
bool BuildVertexLists(TaskPool& pool, uint64_t facets, uint64_t vertices, Visit&& visit,
                      VertexLists<Index, Record>& lists)
{
    lists.vertexCount = vertices;
    lists.start = AllocateRecords<Index>(static_cast<int64_t>(vertices + 1), WritersOf(pool));
    if (lists.start == nullptr)
        return false;
    Index* at = lists.start.get();
    const uint64_t vertexBlocks = BlockCount(vertices + 1, kVerticesPerBlock);
    pool.Run(static_cast<int64_t>(vertexBlocks),
             [&](int64_t block)
             {
                 const uint64_t begin = static_cast<uint64_t>(block) * kVerticesPerBlock;
                 std::fill(at + begin, at + std::min(vertices + 1, begin + kVerticesPerBlock), Index{0});
             });
    // One thread needs no atomic changes, which cost it about a third of the two passes.
    const bool shared = pool.ThreadCount() > 1;
    ForEachFacetBlock(pool, facets,
                      [&](size_t, uint64_t begin, uint64_t end)
                      {
                          for (uint64_t f = begin; f < end; ++f)
                              visit(f,
                                    [&](Index v, const Record&)
                                    {
                                        if (!shared)
                                            ++at[v];
                                        else
                                            std::atomic_ref<Index>(at[v]).fetch_add(
                                                1, std::memory_order_relaxed);
                                    });
                      });
    // Inclusive prefix sum (each vertex's end), block totals first; at[vertices] is the total.
    std::vector<Index> blockTotal(vertexBlocks, 0);
    pool.Run(static_cast<int64_t>(vertexBlocks),
             [&](int64_t block)
             {
                 const uint64_t begin = static_cast<uint64_t>(block) * kVerticesPerBlock;
                 const uint64_t end = std::min(vertices, begin + kVerticesPerBlock);
                 Index sum = 0;
                 for (uint64_t v = begin; v < end; ++v)
                     sum = static_cast<Index>(sum + at[v]);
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
                 const uint64_t end = std::min(vertices, begin + kVerticesPerBlock);
                 Index sum = blockTotal[static_cast<size_t>(block)];
                 for (uint64_t v = begin; v < end; ++v)
                 {
                     sum = static_cast<Index>(sum + at[v]);
                     at[v] = sum;
                 }
             });
    at[vertices] = total;
    lists.records = AllocateRecords<Record>(static_cast<int64_t>(std::max<Index>(total, 1)), WritersOf(pool));
    if (lists.records == nullptr)
        return false;
    Record* records = lists.records.get();
    if (!shared)
        FaultInForWriting(records, sizeof(Record) * uint64_t{total});
    ForEachFacetBlock(
        pool, facets,
        [&](size_t, uint64_t begin, uint64_t end)
        {
            for (uint64_t f = begin; f < end; ++f)
                visit(f,
                      [&](Index v, const Record& r)
                      {
                          if (!shared)
                              records[--at[v]] = r;
                          else
                              records[std::atomic_ref<Index>(at[v]).fetch_sub(1, std::memory_order_relaxed) -
                                      1] = r;
                      });
        });
    return true;
}

} // namespace UtilsPolygon::detail
