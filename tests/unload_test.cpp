// The shared library opened and closed at run time, as a plugin host does. The library keeps idle
// worker threads for later calls, and they wait in its code until the process ends, so closing the
// library must leave it mapped: a later call through a new handle reuses them and answers the same.
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <utilspolygon/utilspolygon.h>
#include <vector>

namespace
{

using FindPlanesIn = utilspolygon_status (*)(const utilspolygon_triangle*, int64_t,
                                             const utilspolygon_plane_options*, utilspolygon_planes**,
                                             utilspolygon_error*);
using PlanesFree = void (*)(utilspolygon_planes*);
using PlanesIndex = const int32_t* (*)(const utilspolygon_planes*);

// Facets in many orientations, enough for the plane search to run on its threads.
std::vector<utilspolygon_triangle> Facets(int64_t count)
{
    std::vector<utilspolygon_triangle> triangles(static_cast<size_t>(count));
    uint32_t state = 12345;
    auto next = [&] { return static_cast<float>((state = state * 1664525u + 1013904223u) >> 8) / 65536.0f; };
    for (utilspolygon_triangle& t : triangles)
    {
        std::memset(&t, 0, sizeof t);
        for (float* corner : {t.v1, t.v2, t.v3})
            for (int axis = 0; axis < 3; ++axis)
                corner[axis] = next();
    }
    return triangles;
}

// The plane numbers of every facet, found on two threads through the symbols of `library`.
std::vector<int32_t> PlaneNumbers(void* library, const std::vector<utilspolygon_triangle>& triangles)
{
    auto find = reinterpret_cast<FindPlanesIn>(dlsym(library, "utilspolygon_find_planes_in"));
    auto release = reinterpret_cast<PlanesFree>(dlsym(library, "utilspolygon_planes_free"));
    auto index = reinterpret_cast<PlanesIndex>(dlsym(library, "utilspolygon_planes_index"));
    if (find == nullptr || release == nullptr || index == nullptr)
        return {};
    const utilspolygon_plane_options options{-1, 2};
    utilspolygon_planes* planes = nullptr;
    utilspolygon_error error;
    if (find(triangles.data(), static_cast<int64_t>(triangles.size()), &options, &planes, &error) !=
        UTILSPOLYGON_OK)
        return {};
    const int32_t* numbers = index(planes);
    std::vector<int32_t> copy(numbers, numbers + triangles.size());
    release(planes);
    return copy;
}

} // namespace

TEST(Unload, ClosingTheLibraryLeavesItsKeptThreadsInMappedCode)
{
    const std::vector<utilspolygon_triangle> triangles = Facets(200000);
    void* first = dlopen(UTILSPOLYGON_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(first, nullptr) << dlerror();
    const std::vector<int32_t> before = PlaneNumbers(first, triangles);
    ASSERT_EQ(before.size(), triangles.size());
    ASSERT_EQ(dlclose(first), 0);

    void* still = dlopen(UTILSPOLYGON_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    ASSERT_NE(still, nullptr) << "the library was unmapped by dlclose";
    EXPECT_EQ(PlaneNumbers(still, triangles), before);
    dlclose(still);
}
