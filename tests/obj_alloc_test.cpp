// The OBJ reader under exhausted memory: every allocation of GetArray_OBJ fails in turn; each
// failure must reach the host as std::bad_alloc with nothing left allocated and bounds untouched.
#include "allocation_hook.h"
#include "readers/obj/obj_vertex_table.h"
#include "test_support.h"

#include <new>
#include <string>
#include <vector>

namespace
{

using testing_support::AllocationHook;
using UtilsPolygon::_MinMax;
using UtilsPolygon::_Triangle;
using UtilsPolygon::LibraryOpenGL;

AllocationHook& hook = testing_support::allocationHook;

TEST(ObjReaderOutOfMemory, EveryFailureReachesTheHostAndLeaksNothing)
{
    // five blocks of the vertex table: its list of blocks grows from one to two, four and eight,
    // so failures fall both on a block and on the list that must take it
    const int64_t vertexCount = 4 * UtilsPolygon::detail::VertexTable::kBlockSize + 3;
    std::string text;
    for (int64_t i = 0; i < vertexCount; ++i)
        text += "v " + std::to_string(i % 1000) + " 1 2\n";
    text += "f 1 2 -1\nf 3 65537 -2 4\n";
    testing_support::ExactBuffer buffer(text);
    const int32_t count = LibraryOpenGL().GetCountTriangles_OBJ(buffer.data, buffer.length);
    ASSERT_EQ(3, count);
    std::vector<_Triangle> expected(static_cast<size_t>(count));
    _MinMax expectedBounds;
    const float written =
        LibraryOpenGL().GetArray_OBJ(buffer.data, buffer.length, expected.data(), count, &expectedBounds);
    ASSERT_EQ(3.0f, written);

    long failures = 0;
    for (long failAt = 1;; ++failAt)
    {
        SCOPED_TRACE("allocation " + std::to_string(failAt) + " fails");
        std::vector<_Triangle> triangles(static_cast<size_t>(count));
        _MinMax bounds = testing_support::SentinelBounds();
        bool threw = false;
        hook = AllocationHook{true, failAt, 0, 0, false};
        try
        {
            const float result =
                LibraryOpenGL().GetArray_OBJ(buffer.data, buffer.length, triangles.data(), count, &bounds);
            hook.armed = false;
            EXPECT_EQ(written, result);
        }
        catch (const std::bad_alloc&)
        {
            hook.armed = false;
            threw = true;
        }
        const AllocationHook after = hook;
        hook.armed = false;
        EXPECT_EQ(0, after.live) << "working memory left allocated";
        EXPECT_EQ(after.fired, threw) << "the failure did not reach the host";
        if (!after.fired)
        {
            EXPECT_TRUE(testing_support::SameFloats(testing_support::Floats(expected[0]),
                                                    testing_support::Floats(triangles[0]), 12 * 3));
            break;
        }
        ++failures;
        // the bounds are written last, after everything that can fail
        const _MinMax untouched = testing_support::SentinelBounds();
        EXPECT_EQ(0, std::memcmp(&untouched, &bounds, sizeof bounds));
    }
    // five blocks and three growths of their list
    EXPECT_GE(failures, 8);
}

} // namespace
