// The parallel text fills under exhausted memory, on one thread with tiny tasks (the hook counts
// the calling thread's allocations, and one thread runs the tasks inline, in order): every
// allocation fails in turn. OBJ lets std::bad_alloc reach the caller with bounds untouched and
// nothing left allocated, as the serial fill does; ASCII STL, whose serial scan allocates nothing,
// falls back to it and gives the serial result.
#include "allocation_hook.h"
#include "readers/obj/obj.h"
#include "readers/obj/obj_parallel.h"
#include "readers/stl_ascii/stl_ascii_parallel.h"
#include "test_support.h"

#include <new>
#include <string>
#include <vector>

namespace
{

using testing_support::AllocationHook;
using UtilsPolygon::_MinMax;
using UtilsPolygon::_Triangle;
using UtilsPolygon::detail::ParallelOptions;
using UtilsPolygon::detail::Placement;

// Bound by reference, so assigning a whole AllocationHook below resets the shared hook's state,
// not a local copy.
AllocationHook& hook = testing_support::allocationHook;

// Compares raw bytes, so 0 and -0 differ and NaNs with equal bits match. The length comes from a
// alone: b must hold at least as many records, which the callers ensure by sizing both from one
// count.
bool SameBytes(const std::vector<_Triangle>& a, const std::vector<_Triangle>& b, const _MinMax& boundsA,
               const _MinMax& boundsB)
{
    return std::memcmp(a.data(), b.data(), a.size() * sizeof(_Triangle)) == 0 &&
           std::memcmp(&boundsA, &boundsB, sizeof boundsA) == 0;
}

TEST(ParallelTextOutOfMemory, ObjFailuresReachTheCaller)
{
    // three blocks of the vertex table, grown while the tasks run
    std::string text;
    for (int64_t i = 0; i < 2 * 65536 + 5; ++i)
        text += "v " + std::to_string(i % 1000) + " 1 2\n";
    // The corners reach across the table of 131077 vertices: -1 is vertex 131077, -2 is 131076,
    // and 65537 is the first one past 65536. The three-corner face gives one triangle and the
    // four-corner face two.
    text += "f 1 2 -1\nf 3 65537 -2 4\n";
    const testing_support::ExactBuffer buffer(text);
    const int64_t count = UtilsPolygon::detail::CountObjTriangles(buffer.data, buffer.length);
    std::vector<_Triangle> expected(static_cast<size_t>(count));
    _MinMax expectedBounds;
    UtilsPolygon::detail::FillObj(buffer.data, buffer.length, expected.data(), count, &expectedBounds,
                                  Placement::Centered);
    const ParallelOptions options{1, 1 << 16};

    long failures = 0;
    // Has no upper limit: it ends at the first round in which the fill finishes before reaching
    // allocation number failAt.
    for (long failAt = 1;; ++failAt)
    {
        SCOPED_TRACE("allocation " + std::to_string(failAt) + " fails");
        std::vector<_Triangle> triangles(static_cast<size_t>(count));
        // The sentinel lets a failed round show that the fill wrote no bounds before it threw.
        _MinMax bounds = testing_support::SentinelBounds();
        bool threw = false;
        // Armed only after the trace string, the array and the bounds exist, so that their
        // allocations are not counted as the fill's.
        hook = AllocationHook{true, failAt, 0, 0, false};
        try
        {
            const int64_t written = UtilsPolygon::detail::FillObjParallel(
                buffer.data, buffer.length, triangles.data(), count, &bounds, Placement::Centered, options);
            // Disarmed before the assertion, whose own allocations could otherwise be counted or
            // made to fail.
            hook.armed = false;
            EXPECT_EQ(count, written);
        }
        catch (const std::bad_alloc&)
        {
            threw = true;
        }
        // Copied before disarming and before the assertions, so the checks below see the state the
        // fill left on either path.
        const AllocationHook after = hook;
        hook.armed = false;
        EXPECT_EQ(0, after.live) << "allocations left behind";
        if (!after.fired)
        {
            EXPECT_FALSE(threw);
            EXPECT_TRUE(SameBytes(expected, triangles, expectedBounds, bounds));
            break;
        }
        ++failures;
        EXPECT_TRUE(threw);
        const _MinMax untouched = testing_support::SentinelBounds();
        EXPECT_EQ(0, std::memcmp(&untouched, &bounds, sizeof bounds)) << "bounds written before the failure";
    }
    // Guards against an empty pass: a hook that never fired would end the loop in round one with
    // no failure tested.
    EXPECT_GT(failures, 5);
}

TEST(ParallelTextOutOfMemory, StlAsciiFallsBackToTheSerialScan)
{
    std::string text = "solid t\n";
    // The facet number and f % 3 vary the coordinates, so a record written to the wrong place
    // shows up in the comparison.
    for (int f = 0; f < 40; ++f)
        text += " facet normal 0 0 0\n outer loop\n vertex " + std::to_string(f) +
                " 0 0\n vertex 1 2 3\n vertex 0 1 " + std::to_string(f % 3) + "\n endloop\n endfacet\n";
    text += "endsolid t\n";
    const testing_support::ExactBuffer buffer(text);
    const auto count = static_cast<size_t>(
        UtilsPolygon::LibraryOpenGL().GetCountTriangles_ASCII(buffer.data, buffer.length));
    std::vector<_Triangle> expected(count);
    _MinMax expectedBounds;
    const int64_t expectedResult = UtilsPolygon::detail::FillStlAscii(
        buffer.data, buffer.length, expected.data(), &expectedBounds, Placement::Centered, nullptr);
    ASSERT_EQ(40, expectedResult);
    // Each facet's text takes 93 or 94 bytes, more than one 64-byte task, so the scan has to carry
    // records across tasks.
    const ParallelOptions options{1, 64};

    long failures = 0;
    for (long failAt = 1;; ++failAt)
    {
        SCOPED_TRACE("allocation " + std::to_string(failAt) + " fails");
        std::vector<_Triangle> triangles(count);
        _MinMax bounds;
        hook = AllocationHook{true, failAt, 0, 0, false};
        // No try block here: an escaping std::bad_alloc fails the test, since the fallback must
        // absorb it.
        const int64_t result = UtilsPolygon::detail::FillStlAsciiParallel(
            buffer.data, buffer.length, triangles.data(), &bounds, Placement::Centered, nullptr, options);
        const AllocationHook after = hook;
        hook.armed = false;
        EXPECT_EQ(0, after.live) << "allocations left behind";
        EXPECT_EQ(expectedResult, result);
        EXPECT_TRUE(SameBytes(expected, triangles, expectedBounds, bounds));
        // Tested after the comparisons, so rounds with a failed allocation must also match the
        // serial result.
        if (!after.fired)
            break;
        ++failures;
    }
    EXPECT_GT(failures, 3);
}

} // namespace
