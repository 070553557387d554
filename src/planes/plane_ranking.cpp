// Ranking planes by area: sorted runs merged pairwise, or the largest of each run and then of those.
#include "planes/plane_ranking.h"

#include "threads/task_pool.h"

#include <algorithm>

namespace UtilsPolygon::detail
{
namespace
{

// Reduces each plane to a small key and puts the keys in the order of RanksBefore. RankKeys copies
// area, first facet and place out of the pieces; ListedPlanes then either sorts all keys through
// SortAll or selects the leading ones from runs of 65536 keys. Tasks share the vectors but write
// only to their own range or run, so they need no locks, and the fixed run length keeps the work
// split independent of the thread count.
constexpr size_t kKeysPerRun = 1 << 16;

size_t RunCount(size_t size) { return (size + kKeysPerRun - 1) / kKeysPerRun; }

// All keys in rank order: runs sorted on their own, then merged pairwise, each round in parallel.
void SortAll(std::vector<RankKey>& keys, TaskPool& pool)
{
    std::vector<size_t> bounds;
    for (size_t b = 0; b < keys.size(); b += kKeysPerRun)
        bounds.push_back(b);
    bounds.push_back(keys.size());
    pool.Run(static_cast<int64_t>(bounds.size() - 1),
             [&](int64_t run)
             {
                 const size_t r = static_cast<size_t>(run);
                 std::sort(keys.begin() + static_cast<int64_t>(bounds[r]),
                           keys.begin() + static_cast<int64_t>(bounds[r + 1]), RanksBefore);
             });
    std::vector<RankKey> merged(keys.size());
    while (bounds.size() > 2)
    {
        // Half the number of runs, rounded up: 5 runs make 3 pairs, the last with an empty
        // partner.
        const size_t pairs = (bounds.size() - 1 + 1) / 2;
        pool.Run(static_cast<int64_t>(pairs),
                 [&](int64_t pair)
                 {
                     const size_t first = 2 * static_cast<size_t>(pair);
                     // Bounds past the end clamp to the key count. With 3 runs, pair 1 merges run
                     // 2 with an empty range, which copies it; without that copy its keys would be
                     // lost at the swap.
                     const auto at = [&](size_t b)
                     { return static_cast<int64_t>(bounds[std::min(b, bounds.size() - 1)]); };
                     std::merge(keys.begin() + at(first), keys.begin() + at(first + 1),
                                keys.begin() + at(first + 1), keys.begin() + at(first + 2),
                                merged.begin() + at(first), RanksBefore);
                 });
        std::vector<size_t> next;
        for (size_t b = 0; b < bounds.size() - 1; b += 2)
            next.push_back(bounds[b]);
        next.push_back(keys.size());
        bounds.swap(next);
        keys.swap(merged);
    }
}

} // namespace

std::vector<RankKey> RankKeys(const std::vector<SplitPlanes>& pieces, TaskPool& pool)
{
    // Prefix sums give each piece its own range of keys, so the tasks can fill them in parallel.
    std::vector<size_t> start(pieces.size() + 1, 0);
    for (size_t p = 0; p < pieces.size(); ++p)
        start[p + 1] = start[p] + pieces[p].planes.size();
    std::vector<RankKey> keys(start.back());
    pool.Run(static_cast<int64_t>(pieces.size()),
             [&](int64_t task)
             {
                 const size_t p = static_cast<size_t>(task);
                 for (size_t i = 0; i < pieces[p].planes.size(); ++i)
                 {
                     const PlaneStub& stub = pieces[p].planes[i];
                     // A plane's facets are ascending, so the one at facetOffset is its smallest,
                     // which breaks ties between equal areas.
                     keys[start[p] + i] =
                         RankKey{stub.area, pieces[p].facets[static_cast<size_t>(stub.facetOffset)],
                                 static_cast<uint32_t>(p), static_cast<uint32_t>(i)};
                 }
             });
    return keys;
}

std::vector<RankKey> ListedPlanes(const std::vector<RankKey>& keys, int64_t largest, int64_t number,
                                  TaskPool& pool)
{
    if (largest < 0 || static_cast<size_t>(largest) >= keys.size())
    {
        std::vector<RankKey> all = keys;
        SortAll(all, pool);
        return all;
    }
    // the largest of each run, then the largest of those
    const size_t wanted = static_cast<size_t>(largest);
    // A key among the first `wanted` overall is also among the first `wanted` of its run, so no
    // other key needs to be kept. For 10 of 200000 keys, 4 runs leave 40 candidates.
    const size_t runs = RunCount(keys.size());
    std::vector<std::vector<RankKey>> tops(runs);
    pool.Run(static_cast<int64_t>(runs),
             [&](int64_t run)
             {
                 const size_t begin = static_cast<size_t>(run) * kKeysPerRun;
                 const size_t end = std::min(keys.size(), begin + kKeysPerRun);
                 std::vector<RankKey>& top = tops[static_cast<size_t>(run)];
                 top.assign(keys.begin() + static_cast<int64_t>(begin),
                            keys.begin() + static_cast<int64_t>(end));
                 if (top.size() > wanted)
                 {
                     std::nth_element(top.begin(), top.begin() + static_cast<int64_t>(wanted), top.end(),
                                      RanksBefore);
                     top.resize(wanted);
                 }
             });
    std::vector<RankKey> listed;
    for (const std::vector<RankKey>& top : tops)
        listed.insert(listed.end(), top.begin(), top.end());
    if (listed.size() > wanted)
        std::nth_element(listed.begin(), listed.begin() + static_cast<int64_t>(wanted), listed.end(),
                         RanksBefore);
    // At least `wanted` keys are here, since a run is cut only down to that many, so this only
    // ever shortens the list.
    listed.resize(wanted);
    std::sort(listed.begin(), listed.end(), RanksBefore);
    // Plane numbers count from 1, so plane 25 is at index 24; a number up to `largest` is already
    // in the list.
    if (number > largest && static_cast<size_t>(number) <= keys.size())
    {
        std::vector<RankKey> all = keys;
        std::nth_element(all.begin(), all.begin() + (number - 1), all.end(), RanksBefore);
        listed.push_back(all[static_cast<size_t>(number - 1)]);
    }
    return listed;
}

} // namespace UtilsPolygon::detail
