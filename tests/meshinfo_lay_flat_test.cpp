// meshinfo --inspect and --lay-flat --out, run as a person would.
#include "meshinfo_run.h"

#include <utilspolygon/Mesh.h>

namespace
{

// A 2 x 3 x 4 box standing 1 above the origin: its largest faces are the 3 x 4 sides.
std::string Box()
{
    std::vector<std::array<float, 9>> facets;
    const auto p = [](int i) {
        // Each bit of the corner number picks one coordinate: bit 0 gives x 0 or 2, bit 1 gives y
        // 0 or 3, bit 2 gives z 1 or 5. Corner 6 (binary 110) is (0, 3, 5).
        return std::array<float, 3>{i & 1 ? 2.0f : 0.0f, i & 2 ? 3.0f : 0.0f, i & 4 ? 5.0f : 1.0f};
    };
    // Corners run counter-clockwise seen from outside, so the facet normals point outward.
    // Reordering a row could turn its face inward.
    const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                             {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& f : faces)
        for (const auto& tri : {std::array<int, 3>{f[0], f[1], f[2]}, std::array<int, 3>{f[0], f[2], f[3]}})
        {
            // Corner k fills places 3k to 3k + 2, so the y of corner 2 lands at 7.
            std::array<float, 9> facet;
            for (int k = 0; k < 3; ++k)
                for (int c = 0; c < 3; ++c)
                    facet[static_cast<size_t>(3 * k + c)] =
                        p(tri[static_cast<size_t>(k)])[static_cast<size_t>(c)];
            facets.push_back(facet);
        }
    return testing_support::BinaryStl(facets);
}

TEST_F(MeshinfoRun, InspectListsTheSupportingPlanes)
{
    const std::string model = Write("box.stl", Box());
    const RunResult text = Run("--inspect " + model);
    ASSERT_EQ(0, text.status) << text.err;
    // The center lies midway between z 1 and 5, hence 3. The sides measure 12, 8 and 6 in pairs,
    // so two planes tie at area 12 and plane 1 is expected as the best.
    EXPECT_NE(
        std::string::npos,
        text.out.find(
            "lay flat    6 supporting of 6 planes; center of mass of the solid (1, 1.5, 3); best plane 1"))
        << text.out;
    EXPECT_NE(std::string::npos, text.out.find("    plane 1     area 12")) << text.out;
    EXPECT_NE(std::string::npos, text.out.find("stable")) << text.out;

    const RunResult json = Run("--inspect --json " + model);
    ASSERT_EQ(0, json.status) << json.err;
    EXPECT_NE(std::string::npos, json.out.find("\"lay_flat\": {\"planes\": 6")) << json.out;
    EXPECT_NE(std::string::npos,
              json.out.find("\"best\": 1, \"candidates\": [{\"plane\": 1, \"facets\": 2, \"area\": 12"))
        << json.out;
    EXPECT_EQ(std::string::npos, Run("--json " + model).out.find("lay_flat")); // only when asked
}

TEST_F(MeshinfoRun, LayFlatWritesTheMovedModelAndNeverTheInput)
{
    const std::string model = Write("box.stl", Box());
    // Write() quotes the paths it returns; a path built from dir_ needs Quoted() for the shell,
    // but must stay bare for LoadFromFile.
    const std::string out = Quoted((dir_ / "flat.stl").string());
    const RunResult laid = Run("--lay-flat --out " + out + " " + model);
    ASSERT_EQ(0, laid.status) << laid.err;
    EXPECT_NE(std::string::npos, laid.out.find("  laid flat   plane 1, contact area 12, margin 1"))
        << laid.out;
    UtilsPolygon::LoadOptions asRead;
    asRead.placement = UtilsPolygon::Placement::AsRead;
    const auto flat = UtilsPolygon::LoadFromFile((dir_ / "flat.stl").string(), asRead);
    ASSERT_TRUE(flat.Ok());
    // Resting on a 3 x 4 side, the box is as high as its x extent, 2, and its lowest point has
    // moved to 0.
    EXPECT_EQ(0.0f, flat.mesh.Bounds().srcMinZ);
    EXPECT_EQ(2.0f, flat.mesh.Bounds().srcMaxZ);

    // by direction: the bottom, as it stands; by number; a face that is not there
    ASSERT_EQ(0, Run("--lay-flat 0,0,-1 --out " + Quoted((dir_ / "b.obj").string()) + " " + model).status);
    const auto bottom = UtilsPolygon::LoadFromFile((dir_ / "b.obj").string(), asRead);
    ASSERT_TRUE(bottom.Ok());
    // Standing on its bottom, the box keeps its height of 4: z 1 to 5 drops to 0 to 4.
    EXPECT_EQ(4.0f, bottom.mesh.Bounds().srcMaxZ);
    // The box has six planes, so 6 is the last valid number and 7 the first one missing.
    EXPECT_EQ(0, Run("--lay-flat=6 --out " + out + " " + model).status);
    const RunResult missing = Run("--lay-flat 7 --out " + out + " " + model);
    EXPECT_EQ(1, missing.status);
    EXPECT_NE(std::string::npos, missing.err.find("there is no plane 7")) << missing.err;

    // Taken before the refused run, so that the comparison below can show the input kept its
    // bytes.
    const std::string before = testing_support::ReadFile(dir_ / "box.stl");
    const RunResult refused = Run("--lay-flat --out " + model + " " + model);
    EXPECT_EQ(1, refused.status);
    EXPECT_NE(std::string::npos, refused.err.find("will not write the mesh to")) << refused.err;
    EXPECT_EQ(before, testing_support::ReadFile(dir_ / "box.stl"));

    EXPECT_EQ(2, Run("--lay-flat " + model).status); // no --out
    // Status 2 marks a wrong command line, whereas the missing plane and the refused output above
    // give 1.
    EXPECT_EQ(2, Run("--out " + out + " " + model).status);
    EXPECT_EQ(2, Run("--lay-flat=sideways --out " + out + " " + model).status);
}

} // namespace
