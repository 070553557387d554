// The high-level load and plane table under exhausted memory: every allocation fails in turn, and
// each failure comes back as UTILSPOLYGON_OUT_OF_MEMORY with a sentence and no mesh, and nothing
// leaks. On one thread: the hook's counters belong to the calling thread.
#include "allocation_hook.h"
#include "readers/obj/obj_vertex_table.h"
#include "test_support.h"

#include <string>
#include <utilspolygon/utilspolygon.h>

namespace
{

using testing_support::AllocationHook;

AllocationHook& hook = testing_support::allocationHook;

// Runs `call` with allocation failAt failing, for failAt = 1, 2, ... until a run where none fails;
// `call` returns the status and must leave nothing allocated.
template <class Call> void FailEachAllocation(Call&& call)
{
    long failures = 0;
    for (long failAt = 1;; ++failAt)
    {
        SCOPED_TRACE("allocation " + std::to_string(failAt) + " fails");
        hook = AllocationHook{true, failAt, 0, 0, false};
        utilspolygon_error error;
        const utilspolygon_status status = call(error);
        hook.armed = false;
        EXPECT_EQ(0, hook.live) << "allocations left behind";
        if (!hook.fired)
        {
            EXPECT_EQ(UTILSPOLYGON_OK, status);
            break;
        }
        ++failures;
        EXPECT_EQ(UTILSPOLYGON_OUT_OF_MEMORY, status);
        EXPECT_EQ(UTILSPOLYGON_OUT_OF_MEMORY, error.code);
        EXPECT_NE('\0', error.message[0]);
    }
    EXPECT_GT(failures, 3);
}

} // namespace

TEST(ApiOutOfMemory, ObjLoadAndPlanes)
{
    // two blocks of the OBJ vertex table, a face, and a name that detection reads
    std::string text;
    for (int64_t i = 0; i < UtilsPolygon::detail::VertexTable::kBlockSize + 3; ++i)
        text += "v " + std::to_string(i % 1000) + " 1 " + std::to_string(i % 7) + "\n";
    text += "f 1 2 8\nf 3 65537 -2 4\n";
    const int64_t length = static_cast<int64_t>(text.size());
    // one thread: the hook counts allocations on the calling thread's terms
    utilspolygon_load_options options = utilspolygon_load_options_default();
    options.threads = 1;
    utilspolygon_plane_options planeOptions = utilspolygon_plane_options_default();
    planeOptions.threads = 1;

    FailEachAllocation(
        [&](utilspolygon_error& error)
        {
            utilspolygon_mesh* mesh = nullptr;
            const utilspolygon_status status =
                utilspolygon_load_bytes(text.data(), length, &options, &mesh, &error);
            EXPECT_EQ(status == UTILSPOLYGON_OK, mesh != nullptr);
            utilspolygon_mesh_free(mesh);
            return status;
        });

    utilspolygon_mesh* mesh = nullptr;
    ASSERT_EQ(UTILSPOLYGON_OK, utilspolygon_load_bytes(text.data(), length, &options, &mesh, nullptr));
    FailEachAllocation(
        [&](utilspolygon_error& error)
        {
            utilspolygon_planes* planes = nullptr;
            const utilspolygon_status status = utilspolygon_find_planes(mesh, &planeOptions, &planes, &error);
            EXPECT_EQ(status == UTILSPOLYGON_OK, planes != nullptr);
            utilspolygon_planes_free(planes);
            return status;
        });
    utilspolygon_mesh_free(mesh);
}
