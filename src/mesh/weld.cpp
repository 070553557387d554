// Welding: corners with one key become one vertex, numbered in order of first appearance.
//
// A file lists neighbouring facets near each other, so most corners repeat a key seen a few facets
// before: a small cache of recent keys per run of corners links such a corner to the earlier one.
// The others (the candidates, among them the first corner of every key) are spread over buckets by
// their key's hash (a stable counting sort, so each bucket lists its corners in ascending order);
// each bucket then finds, with a small hash table of its own, the first corner of every key in it.
// A corner is a vertex's first corner exactly when it points at itself; the rank of that corner
// among all first corners is the vertex number (on one thread, counted in one pass in corner
// order). The result depends only on the corners, never on which thread ran which run or bucket
// (the cache only saves work: a linked corner and its candidate have one first corner), so every
// thread count gives the same vertices and numbers.
#include "bit_count.h"
#include "mesh/indexed_mesh.h"
#include "mesh/table_pages.h"
#include "mesh/weld_keys.h"
#include "threads/task_pool.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace UtilsPolygon::detail
{
namespace
{

// About this many corners per bucket keep a bucket's table in the core's own cache.
constexpr uint64_t kCornersPerBucket = 16384;
constexpr int kMaxBucketBits = 16;
// Corners per task of the passes that stream over every corner.
constexpr uint64_t kCornersPerChunk = uint64_t{1} << 16;
// Passes over the buckets of a large mesh when the candidates are many: the keyed records of at most
// about half the corners at a time.
constexpr uint64_t kPasses = 2;
// Entries of a run's cache of recent keys (direct mapped by the hash).
constexpr int kRecentKeyBits = 12;
constexpr uint64_t kRecentKeys = uint64_t{1} << kRecentKeyBits;
// The candidates of a run are kept beside it, for the buckets, while they number at most a quarter
// of its corners (16 bytes each: 12 bytes per triangle); a run with more is read again instead.
constexpr uint64_t kKeptCandidateShare = 4;

template <class Index> Index* FacesOf(IndexedMesh& out);
template <> uint32_t* FacesOf<uint32_t>(IndexedMesh& out) { return out.faces32.get(); }
template <> uint64_t* FacesOf<uint64_t>(IndexedMesh& out) { return out.faces64.get(); }

template <class Index> bool AllocateFaces(IndexedMesh& out, uint64_t corners, FirstWriters writers)
{
    if constexpr (sizeof(Index) == 4)
        out.faces32 = AllocateRecords<uint32_t>(static_cast<int64_t>(corners), writers);
    else
        out.faces64 = AllocateRecords<uint64_t>(static_cast<int64_t>(corners), writers);
    return FacesOf<Index>(out) != nullptr;
}

struct Range
{
    uint64_t begin, end;
};

Range ChunkOf(uint64_t chunk, uint64_t chunks, uint64_t total)
{
    return Range{total / chunks * chunk + std::min(chunk, total % chunks),
                 total / chunks * (chunk + 1) + std::min(chunk + 1, total % chunks)};
}

// fn(corner, coordinates) for the corners of facets [r.begin, r.end) in ascending order.
template <class Fn> void ForEachCorner(const _Triangle* triangles, Range r, Fn&& fn)
{
    for (uint64_t f = r.begin; f < r.end; ++f)
    {
        const _Triangle& t = triangles[f];
        fn(3 * f, t.v1);
        fn(3 * f + 1, t.v2);
        fn(3 * f + 2, t.v3);
    }
}

// A keyed corner as the buckets hold it: the key beside its corner, so that a bucket's work reads
// only its own records and never the triangles.
template <class Index, class Keys> struct KeyedCorner
{
    typename Keys::Key key;
    Index corner;
};

// The last candidate seen with each of a few recent keys (slot by the key's hash).
template <class Index, class Keys> class RecentKeys
{
  public:
    RecentKeys() : entries(kRecentKeys) {}

    void Clear()
    {
        for (Entry& e : entries)
            e.corner = kNone;
    }

    // The earlier candidate with `key`, or kNone after remembering `corner` as the one for it.
    Index Link(const typename Keys::Key& key, Index corner)
    {
        Entry& e = entries[Keys::QuickHash(key) >> (64 - kRecentKeyBits)];
        if (e.corner != kNone && e.key == key)
            return e.corner;
        e = Entry{key, corner};
        return kNone;
    }

    static constexpr Index kNone = std::numeric_limits<Index>::max();

  private:
    struct Entry
    {
        typename Keys::Key key;
        Index corner;
    };
    std::vector<Entry> entries;
};

// One bucket's table: open addressing on the hash, each slot the record of the first corner of one
// key (a position in the bucket's records).
template <class Index> class FirstCornerTable
{
  public:
    static constexpr Index kEmpty = std::numeric_limits<Index>::max();

    void Reset(uint64_t expected)
    {
        uint64_t capacity = 16;
        while (capacity < 2 * std::min<uint64_t>(expected, 16384))
            capacity *= 2;
        slots.assign(capacity, Slot{0, kEmpty});
        used = 0;
    }

    // The first corner of records[at]'s key among records[0, at]: records[at].corner when new.
    template <class Keys> Index FirstOf(const KeyedCorner<Index, Keys>* records, Index at, uint64_t hash)
    {
        const uint32_t tag = static_cast<uint32_t>(hash);
        const uint64_t mask = slots.size() - 1;
        for (uint64_t i = SlotOf(hash, mask);; i = (i + 1) & mask)
        {
            Slot& slot = slots[i];
            if (slot.record == kEmpty)
            {
                slot = Slot{tag, at};
                if (++used * 2 > slots.size())
                    Grow(records);
                return records[at].corner;
            }
            if (slot.tag == tag && records[slot.record].key == records[at].key)
                return records[slot.record].corner;
        }
    }

  private:
    // The hash's bits above the tag's low half and below the bucket number's top 16 bits.
    static uint64_t SlotOf(uint64_t hash, uint64_t mask) { return hash >> 16 & mask; }

    struct Slot
    {
        uint32_t tag;
        Index record;
    };

    template <class Keys> void Grow(const KeyedCorner<Index, Keys>* records)
    {
        std::vector<Slot> old(slots.size() * 2, Slot{0, kEmpty});
        old.swap(slots);
        const uint64_t mask = slots.size() - 1;
        for (const Slot& s : old)
        {
            if (s.record == kEmpty)
                continue;
            uint64_t i = SlotOf(Keys::Hash(records[s.record].key), mask);
            while (slots[i].record != kEmpty)
                i = (i + 1) & mask;
            slots[i] = s;
        }
    }

    std::vector<Slot> slots;
    uint64_t used = 0;
};

template <class Index> uint64_t Sum(const std::vector<Index>& counts)
{
    uint64_t sum = 0;
    for (Index n : counts)
        sum += n;
    return sum;
}

// One thread: each corner points at itself (a first corner) or at an earlier corner of its key, so
// the corners in order number the first corners as they come and give every other corner the
// number its earlier corner already holds.
template <class Index>
ApiError NumberInOrder(const _Triangle* triangles, uint64_t facets, Index* faces, uint64_t vertexCount,
                       RecordArray<float> table, IndexedMesh& out)
{
    out.vertexCount = static_cast<int64_t>(vertexCount);
    out.vertices = std::move(table);
    if (out.vertices == nullptr)
    {
        out = IndexedMesh{};
        return Failure(UTILSPOLYGON_OUT_OF_MEMORY, "not enough memory for the welded vertices");
    }
    float* vertices = out.vertices.get();
    Index next = 0;
    ForEachCorner(triangles, Range{0, facets},
                  [&](uint64_t c, const _Vector3& v)
                  {
                      const Index to = faces[c];
                      if (to != c)
                      {
                          faces[c] = faces[to];
                          return;
                      }
                      vertices[3 * uint64_t{next}] = v.x;
                      vertices[3 * uint64_t{next} + 1] = v.y;
                      vertices[3 * uint64_t{next} + 2] = v.z;
                      faces[c] = next++;
                  });
    return ApiError{};
}

template <class Index, class Keys>
ApiError Weld(const _Triangle* triangles, uint64_t facets, const Keys& keys, int threads, IndexedMesh& out)
{
    out = IndexedMesh{};
    out.faceCount = static_cast<int64_t>(facets);
    const uint64_t corners = 3 * facets;
    if (corners == 0)
        return ApiError{};
    PoolLease pool(threads);
    if (!AllocateFaces<Index>(out, corners, WritersOf(pool)))
        return Failure(UTILSPOLYGON_OUT_OF_MEMORY, "not enough memory for the indexed facets");
    Index* faces = FacesOf<Index>(out);

    int bucketBits = 0;
    while (bucketBits < kMaxBucketBits && (corners >> bucketBits) > kCornersPerBucket)
        ++bucketBits;
    const uint64_t buckets = uint64_t{1} << bucketBits;
    auto bucketOf = [bucketBits](uint64_t hash) { return bucketBits == 0 ? 0 : hash >> (64 - bucketBits); };

    // The stable counting sort of the candidates into buckets. A candidate points at itself for
    // now, a corner linked to an earlier candidate at that candidate. A corner without a key is its
    // own first corner and stays out of the buckets.
    const uint64_t chunks = std::min<uint64_t>((corners + kCornersPerChunk - 1) / kCornersPerChunk,
                                               4 * static_cast<uint64_t>(pool.ThreadCount()));
    // (the passes over every corner take whole facets: chunk i is the corners of facets ChunkOf(i))
    std::vector<Index> counts(chunks * buckets, 0);
    // the corners that are their own first corner: those without a key, and below each bucket's new keys
    std::vector<Index> keyless(chunks, 0);
    using Record = KeyedCorner<Index, Keys>;
    // Each chunk's candidates in corner order, in its share of `kept`, while they fit.
    auto keptBegin = [&](uint64_t chunk)
    { return 3 * ChunkOf(chunk, chunks, facets).begin / kKeptCandidateShare; };
    RecordArray<Record> kept =
        AllocateRecords<Record>(static_cast<int64_t>(keptBegin(chunks) + 1), WritersOf(pool));
    if (kept == nullptr)
        return Failure(UTILSPOLYGON_OUT_OF_MEMORY, "not enough memory for the welding tables");
    std::vector<uint64_t> keptCount(chunks, 0);
    std::vector<char> keptAll(chunks, 0);
    {
        std::vector<RecentKeys<Index, Keys>> recent(
            static_cast<size_t>(pool.WorkerSlots(static_cast<int64_t>(chunks))));
        pool.Run(static_cast<int64_t>(chunks),
                 [&](int64_t task, int worker)
                 {
                     const uint64_t chunk = static_cast<uint64_t>(task);
                     Index* count = counts.data() + chunk * buckets;
                     RecentKeys<Index, Keys>& cache = recent[static_cast<size_t>(worker)];
                     cache.Clear();
                     Record* const keep = kept.get() + keptBegin(chunk);
                     const uint64_t room = keptBegin(chunk + 1) - keptBegin(chunk);
                     uint64_t held = 0; // room + 1 once the chunk's candidates did not fit
                     ForEachCorner(triangles, ChunkOf(chunk, chunks, facets),
                                   [&](uint64_t c, const _Vector3& v)
                                   {
                                       typename Keys::Key key{};
                                       if (!keys.Make(v, key))
                                       {
                                           faces[c] = static_cast<Index>(c);
                                           ++keyless[chunk];
                                           return;
                                       }
                                       const Index earlier = cache.Link(key, static_cast<Index>(c));
                                       if (earlier != RecentKeys<Index, Keys>::kNone)
                                       {
                                           faces[c] = earlier;
                                           return;
                                       }
                                       faces[c] = static_cast<Index>(c);
                                       ++count[bucketOf(Keys::Hash(key))];
                                       if (held < room)
                                           keep[held] = Record{key, static_cast<Index>(c)};
                                       held += held <= room;
                                   });
                     keptCount[chunk] = held;
                     keptAll[chunk] = held <= room;
                 });
    }
    std::vector<Index> bucketStart(buckets + 1, 0);
    {
        Index position = 0;
        for (uint64_t b = 0; b < buckets; ++b)
        {
            bucketStart[b] = position;
            for (uint64_t chunk = 0; chunk < chunks; ++chunk)
            {
                Index& count = counts[chunk * buckets + b];
                const Index n = count;
                count = position; // now where the chunk's corners of bucket b start
                position = static_cast<Index>(position + n);
            }
        }
        bucketStart[buckets] = position;
    }
    // The buckets are keyed in a few passes, each over a range of buckets, so that the records of
    // only one range exist at a time.
    const uint64_t passes =
        bucketStart[buckets] > std::max<uint64_t>(corners / kPasses, uint64_t{1} << 20) ? kPasses : 1;
    uint64_t largestPass = 1;
    for (uint64_t pass = 0; pass < passes; ++pass)
        largestPass = std::max<uint64_t>(largestPass, bucketStart[buckets * (pass + 1) / passes] -
                                                          bucketStart[buckets * pass / passes]);
    RecordArray<Record> records = AllocateRecords<Record>(static_cast<int64_t>(largestPass), WritersOf(pool));
    if (records == nullptr)
        return Failure(UTILSPOLYGON_OUT_OF_MEMORY, "not enough memory for the welding tables");
    std::vector<FirstCornerTable<Index>> tables(
        static_cast<size_t>(pool.WorkerSlots(static_cast<int64_t>(buckets))));
    std::vector<Index> newKeys(buckets, 0);
    for (uint64_t pass = 0; pass < passes; ++pass)
    {
        const uint64_t firstBucket = buckets * pass / passes, endBucket = buckets * (pass + 1) / passes;
        const Index base = bucketStart[firstBucket];
        pool.Run(static_cast<int64_t>(chunks),
                 [&](int64_t task)
                 {
                     const uint64_t chunk = static_cast<uint64_t>(task);
                     Index* next = counts.data() + chunk * buckets;
                     auto place = [&](const Record& r)
                     {
                         const uint64_t b = bucketOf(Keys::Hash(r.key));
                         if (b >= firstBucket && b < endBucket)
                             records[next[b]++ - base] = r;
                     };
                     if (keptAll[chunk])
                     {
                         const Record* keep = kept.get() + keptBegin(chunk);
                         for (uint64_t i = 0; i < keptCount[chunk]; ++i)
                             place(keep[i]);
                         return;
                     }
                     ForEachCorner(triangles, ChunkOf(chunk, chunks, facets),
                                   [&](uint64_t c, const _Vector3& v)
                                   {
                                       typename Keys::Key key{};
                                       if (faces[c] == c && keys.Make(v, key))
                                           place(Record{key, static_cast<Index>(c)});
                                   });
                 });
        // Each bucket: every corner points at the first corner of its key.
        pool.Run(static_cast<int64_t>(endBucket - firstBucket),
                 [&](int64_t task, int worker)
                 {
                     const uint64_t b = firstBucket + static_cast<uint64_t>(task);
                     FirstCornerTable<Index>& table = tables[static_cast<size_t>(worker)];
                     table.Reset(bucketStart[b + 1] - bucketStart[b]);
                     const Record* bucket = records.get() + (bucketStart[b] - base);
                     const Index size = static_cast<Index>(bucketStart[b + 1] - bucketStart[b]);
                     Index firsts = 0;
                     for (Index i = 0; i < size; ++i)
                     {
                         const Index first = table.FirstOf(bucket, i, Keys::Hash(bucket[i].key));
                         // a first corner points at itself already: only the others are written,
                         // each a write to the faces at random
                         if (first != bucket[i].corner)
                             faces[bucket[i].corner] = first;
                         else
                             ++firsts;
                     }
                     newKeys[b] = firsts;
                 });
    }
    records.reset();
    tables.clear();
    // The vertices take the kept candidates' block when it is large enough: its pages, written
    // already, cost no fresh memory.
    auto vertexTable = [&](uint64_t vertexCount)
    {
        const uint64_t bytes = 3 * sizeof(float) * vertexCount;
        if (bytes <= sizeof(Record) * (keptBegin(chunks) + 1))
            return RecordArray<float>(static_cast<float*>(ShrinkLarge(kept.release(), bytes)));
        kept.reset();
        return AllocateRecords<float>(3 * static_cast<int64_t>(vertexCount), WritersOf(pool));
    };
    if (pool.ThreadCount() == 1)
    {
        const uint64_t vertexCount = Sum(keyless) + Sum(newKeys);
        return NumberInOrder(triangles, facets, faces, vertexCount, vertexTable(vertexCount), out);
    }

    // First corners as bits, and the number of first corners before each word. A linked corner
    // takes its candidate's first corner (a candidate is never linked, so no corner read here
    // through a link is written here).
    const uint64_t words = (corners + 63) / 64;
    std::vector<uint64_t> firstBits(words, 0);
    std::vector<Index> firstsBefore(words + 1, 0);
    const uint64_t wordChunks = (words + 1023) / 1024;
    std::vector<Index> chunkFirsts(wordChunks, 0);
    pool.Run(static_cast<int64_t>(wordChunks),
             [&](int64_t task)
             {
                 const Range r = ChunkOf(static_cast<uint64_t>(task), wordChunks, words);
                 Index running = 0;
                 for (uint64_t w = r.begin; w < r.end; ++w)
                 {
                     uint64_t bits = 0;
                     const uint64_t end = std::min(corners, (w + 1) * 64);
                     for (uint64_t c = w * 64; c < end; ++c)
                     {
                         const Index to = faces[c];
                         bits |= static_cast<uint64_t>(to == c) << (c % 64);
                         const Index first = faces[to];
                         if (first != to)
                             faces[c] = first;
                     }
                     firstBits[w] = bits;
                     firstsBefore[w] = running;
                     running = static_cast<Index>(running + static_cast<Index>(CountBits(bits)));
                 }
                 chunkFirsts[static_cast<uint64_t>(task)] = running;
             });
    Index vertexCount = 0;
    for (uint64_t chunk = 0; chunk < wordChunks; ++chunk)
    {
        const Index before = vertexCount;
        vertexCount = static_cast<Index>(vertexCount + chunkFirsts[chunk]);
        chunkFirsts[chunk] = before;
    }
    pool.Run(static_cast<int64_t>(wordChunks),
             [&](int64_t task)
             {
                 const Range r = ChunkOf(static_cast<uint64_t>(task), wordChunks, words);
                 for (uint64_t w = r.begin; w < r.end; ++w)
                     firstsBefore[w] =
                         static_cast<Index>(firstsBefore[w] + chunkFirsts[static_cast<uint64_t>(task)]);
             });

    out.vertexCount = static_cast<int64_t>(vertexCount);
    out.vertices = vertexTable(vertexCount);
    if (out.vertices == nullptr)
    {
        out = IndexedMesh{};
        return Failure(UTILSPOLYGON_OUT_OF_MEMORY, "not enough memory for the welded vertices");
    }
    float* vertices = out.vertices.get();
    pool.Run(static_cast<int64_t>(chunks),
             [&](int64_t task)
             {
                 ForEachCorner(triangles, ChunkOf(static_cast<uint64_t>(task), chunks, facets),
                               [&](uint64_t c, const _Vector3& v)
                               {
                                   const uint64_t first = faces[c];
                                   const uint64_t below = (uint64_t{1} << (first % 64)) - 1;
                                   const Index vertex = static_cast<Index>(
                                       firstsBefore[first / 64] +
                                       static_cast<Index>(CountBits(firstBits[first / 64] & below)));
                                   faces[c] = vertex;
                                   if (first == c)
                                   {
                                       vertices[3 * uint64_t{vertex}] = v.x;
                                       vertices[3 * uint64_t{vertex} + 1] = v.y;
                                       vertices[3 * uint64_t{vertex} + 2] = v.z;
                                   }
                               });
             });
    return ApiError{};
}

template <class Index>
ApiError WeldAs(const _Triangle* triangles, int64_t count, const WeldSettings& settings, IndexedMesh& out)
{
    out = IndexedMesh{};
    if (count < 0 || (triangles == nullptr && count > 0))
        return Failure(UTILSPOLYGON_INVALID_ARGUMENT, "no triangles (a null pointer or a negative count)");
    if (!(settings.tolerance >= 0.0) || !std::isfinite(settings.tolerance))
        return Failure(UTILSPOLYGON_INVALID_ARGUMENT,
                       "the weld tolerance must be a finite number of 0 or more");
    if (static_cast<uint64_t>(count) > std::numeric_limits<uint64_t>::max() / 48)
        return Failure(UTILSPOLYGON_INVALID_ARGUMENT, "too many triangles");
    if (sizeof(Index) == 4 && static_cast<uint64_t>(count) * 3 > kNarrowCornerLimit)
        return Failure(UTILSPOLYGON_INVALID_ARGUMENT, "too many corners for 32-bit vertex numbers");
    const uint64_t facets = static_cast<uint64_t>(count);
    if (settings.tolerance == 0.0)
        return Weld<Index>(triangles, facets, ExactKeys{}, settings.threads, out);
    return Weld<Index>(triangles, facets, GridKeys{settings.tolerance}, settings.threads, out);
}

} // namespace

ApiError WeldTriangles(const _Triangle* triangles, int64_t count, const WeldSettings& settings,
                       IndexedMesh& out)
{
    if (count >= 0 && static_cast<uint64_t>(count) > kNarrowCornerLimit / 3)
        return WeldAs<uint64_t>(triangles, count, settings, out);
    return WeldAs<uint32_t>(triangles, count, settings, out);
}

ApiError WeldTrianglesWide(const _Triangle* triangles, int64_t count, const WeldSettings& settings,
                           IndexedMesh& out)
{
    return WeldAs<uint64_t>(triangles, count, settings, out);
}

} // namespace UtilsPolygon::detail
