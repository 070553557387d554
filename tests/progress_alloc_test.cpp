// A cancel from the progress callback frees every allocation the load or plane search made, at
// every report. On one thread: the hook's counters belong to the calling thread.
#include "allocation_hook.h"
#include "test_support.h"

#include <utilspolygon/utilspolygon.h>

namespace
{

using testing_support::AllocationHook;

// Loads a binary STL and an OBJ from memory, then searches a mesh for planes, over and over,
// cancelling one report later each time. CancelAtEachReport arms the shared hook around each run,
// and CountAndCancel, reached through the callback's user pointer, decides when to stop. The
// sequence ends with the first run that finishes before its cancel is due, so the test needs no
// report count written into it.
AllocationHook& hook = testing_support::allocationHook;

struct Cancel
{
    int64_t reports = 0;
    int64_t at = 0; // the 1-based report that cancels; 0 for none
};

int CountAndCancel(void* user, utilspolygon_progress_stage, int64_t, int64_t)
{
    auto& cancel = *static_cast<Cancel*>(user);
    // The count goes up before the comparison, so reports number from 1 and an `at` of 0 never
    // matches.
    return ++cancel.reports == cancel.at ? 1 : 0;
}

// Runs `call(cancel)` cancelling at report 1, 2, ... until a run that ends first; each cancelled
// run must leave nothing allocated.
template <class Call> void CancelAtEachReport(Call&& call)
{
    for (int64_t at = 1;; ++at)
    {
        SCOPED_TRACE("cancelled at report " + std::to_string(at));
        Cancel cancel{0, at};
        // Armed after the trace text is built and disarmed before the checks, so the test's own
        // strings stay out of the count.
        hook = AllocationHook{true, 0, 0, 0, false};
        const utilspolygon_status status = call(cancel);
        hook.armed = false;
        EXPECT_EQ(0, hook.live) << "allocations left behind";
        // With two reports in all, runs 1 and 2 are cancelled and run 3 counts only 2, which ends
        // the loop; `at` must exceed 2, so a call has to report at least twice.
        if (cancel.reports < at)
        {
            EXPECT_EQ(UTILSPOLYGON_OK, status);
            EXPECT_LT(2, at);
            break;
        }
        EXPECT_EQ(UTILSPOLYGON_CANCELLED, status);
    }
}

} // namespace

TEST(ProgressCancel, FreesEverythingAtEachReport)
{
    std::vector<std::array<float, 9>> triangles(5000);
    for (size_t i = 0; i < triangles.size(); ++i)
        triangles[i] = {
            0.0f, 0.0f, 0.0f, 1.0f, static_cast<float>(i % 7), 0.0f, 0.0f, 1.0f, static_cast<float>(i)};
    const std::string stl = testing_support::BinaryStl(triangles);
    std::string obj; // built below
    for (size_t i = 0; i < 3000; ++i)
        obj += "v " + std::to_string(i) + " 0 1\nv 0 " + std::to_string(i) + " 2\nv 1 1 " +
               std::to_string(i % 5) + "\nf -3 -2 -1\n";
    // The cast gives both pointers one type, which the braced list needs.
    for (const std::string* bytes : {&stl, static_cast<const std::string*>(&obj)})
        CancelAtEachReport(
            [&](Cancel& cancel)
            {
                utilspolygon_load_options options = utilspolygon_load_options_default();
                options.threads = 1;
                const utilspolygon_progress progress{CountAndCancel, &cancel};
                utilspolygon_mesh* mesh = nullptr;
                const utilspolygon_status status = utilspolygon_load_bytes_with_progress(
                    bytes->data(), static_cast<int64_t>(bytes->size()), &options, &progress, &mesh, nullptr);
                // Freed while the hook is still armed, so the run that completes must balance too.
                utilspolygon_mesh_free(mesh);
                return status;
            });

    utilspolygon_mesh* mesh = nullptr;
    // Loaded with the hook disarmed, so this mesh does not count against the searches.
    ASSERT_EQ(UTILSPOLYGON_OK,
              utilspolygon_load_bytes(stl.data(), static_cast<int64_t>(stl.size()), nullptr, &mesh, nullptr));
    CancelAtEachReport(
        [&](Cancel& cancel)
        {
            utilspolygon_plane_options options = utilspolygon_plane_options_default();
            options.threads = 1;
            const utilspolygon_progress progress{CountAndCancel, &cancel};
            utilspolygon_planes* planes = nullptr;
            const utilspolygon_status status =
                utilspolygon_find_planes_with_progress(mesh, &options, &progress, &planes, nullptr);
            utilspolygon_planes_free(planes);
            return status;
        });
    utilspolygon_mesh_free(mesh);
}
