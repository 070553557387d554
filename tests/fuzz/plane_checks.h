// Invariants of the plane finder on any records, shared by every fuzz target.
#pragma once

#include "fuzz_checks.h"
#include "planes/plane_finder.h"

namespace fuzzing
{

// FindPlanes on any records: plane numbers 1..k with every number used, k <= result <= count,
// progress ends at 7, untouched entries keep what was there, and a limit m numbers exactly the
// facets that carry 1..m without a limit.
inline void CheckPlanes(const UtilsPolygon::_Triangle* triangles, int32_t count, int32_t limit)
{
    UtilsPolygon::LibraryOpenGL library;
    constexpr int32_t kUntouched = -7;
    const size_t n = static_cast<size_t>(count);
    std::vector<int32_t> planes(n, kUntouched);
    int32_t stage = -100;
    const int32_t groups = library.FindPlanes(triangles, count, nullptr, planes.data(), nullptr, -1, &stage);
    FUZZ_CHECK(stage == 7);
    FUZZ_CHECK(groups >= 0 && groups <= count);
    FUZZ_CHECK(count != 0 || groups == 0);

    int32_t k = 0;
    for (int32_t p : planes)
    {
        FUZZ_CHECK(p == kUntouched || p >= 1);
        k = std::max(k, p);
    }
    FUZZ_CHECK(k <= groups);
    std::vector<bool> used(static_cast<size_t>(k) + 1, false);
    for (int32_t p : planes)
        if (p != kUntouched)
            used[static_cast<size_t>(p)] = true;
    for (int32_t number = 1; number <= k; ++number)
        FUZZ_CHECK(used[static_cast<size_t>(number)]);

    // the parallel finder's steps, its work split into four or five runs (on the calling thread: the
    // races are ThreadSanitizer's part, and threads per input would slow the fuzzer a hundredfold):
    // the same result, numbers and progress
    std::vector<int32_t> parallel(n, kUntouched);
    stage = -100;
    FUZZ_CHECK(UtilsPolygon::detail::FindPlanesParallel(triangles, count, parallel.data(), -1, &stage,
                                                        {1, static_cast<int64_t>(n / 4 + 1)}) == groups);
    FUZZ_CHECK(stage == 7 && parallel == planes);

    if (limit < 0)
        return;
    std::vector<int32_t> limited(n, kUntouched);
    stage = -100;
    const int32_t limitedGroups =
        library.FindPlanes(triangles, count, nullptr, limited.data(), nullptr, limit, &stage);
    FUZZ_CHECK(stage == 7);
    FUZZ_CHECK(limitedGroups == groups);
    for (size_t i = 0; i < n; ++i)
        FUZZ_CHECK(limited[i] == (planes[i] != kUntouched && planes[i] <= limit ? planes[i] : kUntouched));
}

} // namespace fuzzing
