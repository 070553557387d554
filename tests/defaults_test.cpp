// The C interface's defaults are the ones of the C++ layer and of meshinfo (docs/defaults.md; the
// Python module and the survey are checked against the same table by python/tests/test_defaults.py).
#include "cli/options.h"

#include <cstring>
#include <gtest/gtest.h>
#include <utilspolygon/Mesh.h>

namespace
{

TEST(Defaults, EveryInterfaceTakesTheCDefaults)
{
    const utilspolygon_load_options load = utilspolygon_load_options_default();
    const utilspolygon_plane_options planes = utilspolygon_plane_options_default();
    EXPECT_EQ(UTILSPOLYGON_FORMAT_UNKNOWN, load.format);
    EXPECT_EQ(UTILSPOLYGON_PLACEMENT_AS_READ, load.placement);
    EXPECT_EQ(0, load.threads);
    EXPECT_EQ(nullptr, load.name_hint);
    EXPECT_EQ(UTILSPOLYGON_DEFAULT_MAX_PLANES, planes.max_planes);
    EXPECT_EQ(10, planes.max_planes);
    EXPECT_EQ(0, planes.threads);

    // a zeroed options struct is the defaults
    utilspolygon_load_options zeroed;
    std::memset(&zeroed, 0, sizeof zeroed);
    EXPECT_EQ(0, std::memcmp(&zeroed, &load, sizeof load));

    const UtilsPolygon::LoadOptions cxx;
    EXPECT_EQ(load.format, static_cast<utilspolygon_format>(cxx.format));
    EXPECT_EQ(load.placement, static_cast<utilspolygon_placement>(cxx.placement));
    EXPECT_EQ(load.threads, cxx.threads);
    EXPECT_TRUE(cxx.nameHint.empty());
    const UtilsPolygon::PlaneOptions cxxPlanes;
    EXPECT_EQ(planes.max_planes, cxxPlanes.maxPlanes);
    EXPECT_EQ(planes.threads, cxxPlanes.threads);

    const meshinfo::Options tool;
    EXPECT_EQ(planes.max_planes, tool.planes);
    EXPECT_EQ(load.threads, tool.threads);
    EXPECT_NE(std::string::npos, meshinfo::UsageText().find("(default 10)"));
}

// A default load leaves the vertices where the file put them; centering is one option away.
TEST(Defaults, TheDefaultLoadKeepsTheFilesCoordinates)
{
    const std::string obj = "v 10 20 30\nv 11 20 30\nv 10 21 30\nf 1 2 3\n";
    const UtilsPolygon::LoadResult asRead = UtilsPolygon::LoadFromMemory(obj);
    ASSERT_TRUE(asRead.Ok()) << asRead.error.message;
    EXPECT_EQ(UtilsPolygon::Placement::AsRead, asRead.mesh.Info().placement);
    EXPECT_EQ(10.0f, asRead.mesh.Triangles()[0].v1.x);
    EXPECT_EQ(30.0f, asRead.mesh.Triangles()[0].v1.z);

    UtilsPolygon::LoadOptions options;
    options.placement = UtilsPolygon::Placement::Centered;
    const UtilsPolygon::LoadResult centered = UtilsPolygon::LoadFromMemory(obj, options);
    ASSERT_TRUE(centered.Ok()) << centered.error.message;
    EXPECT_EQ(-0.5f, centered.mesh.Triangles()[0].v1.x);
    EXPECT_EQ(0.0f, centered.mesh.Triangles()[0].v1.z);

    utilspolygon_mesh* mesh = nullptr;
    ASSERT_EQ(UTILSPOLYGON_OK,
              utilspolygon_load_bytes(obj.data(), static_cast<int64_t>(obj.size()), nullptr, &mesh, nullptr));
    EXPECT_EQ(10.0f, utilspolygon_mesh_triangles(mesh)[0].v1[0]);
    utilspolygon_mesh_free(mesh);
}

} // namespace
