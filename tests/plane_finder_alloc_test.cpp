// The plane finder under exhausted memory: every allocation in turn fails, and each failure must give
// -1 with the working memory released, planeIndex untouched and stage at the last progress value.
#include "allocation_hook.h"
#include "planes/plane_finder.h"
#include "reference_plane_finder.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <new>
#include <set>

namespace
{

using testing_support::AllocationHook;
using UtilsPolygon::_Triangle;

AllocationHook& hook = testing_support::allocationHook;

constexpr int32_t kUntouched = 0x5EED5EED;
constexpr int32_t kStageBefore = -7;

using Finder = std::function<int32_t(const _Triangle*, int32_t, int32_t*, int32_t, int32_t*)>;

// A mesh of many groups with distinct nonzero totals, so that every step has work to do.
std::vector<_Triangle> SmallMesh()
{
    std::vector<_Triangle> mesh(60);
    for (size_t i = 0; i < mesh.size(); ++i)
    {
        const float f = static_cast<float>(i);
        mesh[i].v1 = {0, 0, 0};
        mesh[i].v2 = {1 + f, 0, f * 0.25f};
        mesh[i].v3 = {0, 1 + 0.5f * f, static_cast<float>(i % 7)};
    }
    return mesh;
}

// Fails allocation 1, 2, 3, ... until a call gets through; returns the stage values left behind.
std::set<int32_t> StagesLeftByFailures(const Finder& find, int32_t maxPlanes)
{
    const std::vector<_Triangle> mesh = SmallMesh();
    const int32_t count = static_cast<int32_t>(mesh.size());
    std::vector<int32_t> expected(mesh.size(), kUntouched);
    int32_t expectedStage = kStageBefore;
    const int32_t groups = find(mesh.data(), count, expected.data(), maxPlanes, &expectedStage);
    EXPECT_EQ(7, expectedStage);

    std::set<int32_t> stages;
    int32_t previousStage = kStageBefore;
    for (long failAt = 1;; ++failAt)
    {
        SCOPED_TRACE("allocation " + std::to_string(failAt) + " fails");
        std::vector<int32_t> planeIndex(mesh.size(), kUntouched);
        int32_t stage = kStageBefore;
        hook = AllocationHook{true, failAt, 0, 0, false};
        const int32_t result = find(mesh.data(), count, planeIndex.data(), maxPlanes, &stage);
        const AllocationHook after = hook;
        hook.armed = false;

        EXPECT_EQ(0, after.live) << "working memory left allocated";
        if (!after.fired)
        {
            EXPECT_EQ(groups, result);
            EXPECT_EQ(7, stage);
            EXPECT_EQ(expected, planeIndex);
            return stages;
        }
        EXPECT_EQ(-1, result);
        EXPECT_EQ(std::vector<int32_t>(mesh.size(), kUntouched), planeIndex);
        EXPECT_GE(stage, previousStage) << "a later allocation left an earlier stage";
        previousStage = stage;
        stages.insert(stage);
    }
}

int32_t Library(const _Triangle* triangles, int32_t count, int32_t* planeIndex, int32_t maxPlanes,
                int32_t* stage)
{
    return UtilsPolygon::LibraryOpenGL().FindPlanes(triangles, count, nullptr, planeIndex, nullptr, maxPlanes,
                                                    stage);
}

TEST(FindPlanesOutOfMemory, EveryFailureGivesMinusOne)
{
    // The library allocates its per-facet arrays before 1, the grouping table after 2 and the ranking
    // arrays after 4; numbering and output allocate nothing. A small limit takes the partial
    // selection instead of the full sort, which needs one array less.
    for (int32_t maxPlanes : {-1, 2})
    {
        SCOPED_TRACE("maxPlanes " + std::to_string(maxPlanes));
        EXPECT_EQ((std::set<int32_t>{kStageBefore, 2, 4}), StagesLeftByFailures(Library, maxPlanes));
    }
    SCOPED_TRACE("maxPlanes 0 ranks nothing");
    EXPECT_EQ((std::set<int32_t>{kStageBefore, 2}), StagesLeftByFailures(Library, 0));
}

TEST(FindPlanesOutOfMemory, LiteralReferenceFailsAtEveryStep)
{
    // the literal walk also allocates its plane-number map while numbering; the geometry pass
    // allocates nothing, so 1 is never left behind
    EXPECT_EQ((std::set<int32_t>{kStageBefore, 2, 4, 5}), StagesLeftByFailures(reference::FindPlanes, -1));
}

// The parallel form on one thread (the pool then starts none, so the allocations come in a fixed
// order) with runs of 7 facets, so that every step splits: each failure gives -1 as well. Ranking
// allocates its table of run offsets before it knows the limit, so maxPlanes 0 can leave 4 too.
TEST(FindPlanesOutOfMemory, ParallelFormFailsAtTheSameSteps)
{
    const Finder parallel = [](const _Triangle* triangles, int32_t count, int32_t* planeIndex,
                               int32_t maxPlanes, int32_t* stage) {
        return UtilsPolygon::detail::FindPlanesParallel(triangles, count, planeIndex, maxPlanes, stage,
                                                        {1, 7});
    };
    for (int32_t maxPlanes : {-1, 2, 0})
    {
        SCOPED_TRACE("maxPlanes " + std::to_string(maxPlanes));
        EXPECT_EQ((std::set<int32_t>{kStageBefore, 2, 4}), StagesLeftByFailures(parallel, maxPlanes));
    }
}

} // namespace
