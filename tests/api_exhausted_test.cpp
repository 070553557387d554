// The C interface once memory has run out: from some allocation on, every one fails, including
// those the error path itself would make. Each call must still return its status with a sentence,
// never let an exception out of a C function (which ends the process).
#include "allocation_hook.h"
#include "test_support.h"

#include <string>
#include <utilspolygon/utilspolygon.h>

namespace
{

testing_support::AllocationHook& hook = testing_support::allocationHook;

template <class Call>
void ExhaustFromEachAllocation(Call&& call, utilspolygon_status enough = UTILSPOLYGON_OK)
{
    for (long failAt = 1;; ++failAt)
    {
        SCOPED_TRACE("allocations from " + std::to_string(failAt) + " on fail");
        hook = testing_support::AllocationHook{true, failAt, 0, 0, false, true};
        utilspolygon_error error;
        const utilspolygon_status status = call(error);
        hook.armed = false;
        if (!hook.fired)
        {
            EXPECT_EQ(enough, status);
            return;
        }
        EXPECT_EQ(status, error.code);
        EXPECT_NE(UTILSPOLYGON_OK, status);
        EXPECT_NE('\0', error.message[0]);
        if (testing::Test::HasFailure())
            return;
    }
}

} // namespace

TEST(ApiExhaustedMemory, EveryCallReturnsAStatus)
{
    const std::string obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3 4\nf 1 2 9\n";
    const std::string ascii =
        "solid mouse\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 1 0 0\n"
        "   vertex 0 1 0\n  endloop\n endfacet\nendsolid mouse\n";
    utilspolygon_load_options options = utilspolygon_load_options_default();
    options.threads = 1;
    for (const std::string* text : {&obj, &ascii})
        ExhaustFromEachAllocation(
            [&](utilspolygon_error& error)
            {
                utilspolygon_mesh* mesh = nullptr;
                const utilspolygon_status status = utilspolygon_load_bytes(
                    text->data(), static_cast<int64_t>(text->size()), &options, &mesh, &error);
                utilspolygon_mesh_free(mesh);
                return status;
            });

    utilspolygon_mesh* mesh = nullptr;
    ASSERT_EQ(UTILSPOLYGON_OK, utilspolygon_load_bytes(obj.data(), static_cast<int64_t>(obj.size()), &options,
                                                       &mesh, nullptr));
    const utilspolygon_plane_options planeOptions{-1, 1};
    ExhaustFromEachAllocation(
        [&](utilspolygon_error& error)
        {
            utilspolygon_planes* planes = nullptr;
            const utilspolygon_status status = utilspolygon_find_planes(mesh, &planeOptions, &planes, &error);
            utilspolygon_planes_free(planes);
            return status;
        });
    utilspolygon_mesh_free(mesh);
    // the error path of a null mesh makes its sentence too
    ExhaustFromEachAllocation([&](utilspolygon_error& error)
                              { return utilspolygon_find_planes(nullptr, &planeOptions, nullptr, &error); },
                              UTILSPOLYGON_INVALID_ARGUMENT);
}
