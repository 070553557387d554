// meshinfo's picture: the rasterizer against its pixel-box reference, its cost on slivers, the
// shading, the legend's font, and how the picture file replaces (or refuses) its destination.
#include "load/model_loader.h"
#include "load/plane_groups.h"
#include "load/sample_model.h"
#include "picture/font.h"
#include "picture/rasterizer.h"
#include "picture/render_png.h"
#include "picture/replacement_file.h"
#include "picture/shading.h"
#include "reference_rasterizer.h"
#include "test_support.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <png.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

using meshinfo::Image;
using meshinfo::Rgb;
using UtilsPolygon::_Triangle;

namespace fs = std::filesystem;

_Triangle Tri(float x1, float y1, float z1, float x2, float y2, float z2, float x3, float y3, float z3)
{
    _Triangle t{};
    t.v1 = {x1, y1, z1};
    t.v2 = {x2, y2, z2};
    t.v3 = {x3, y3, z3};
    return t;
}

std::vector<_Triangle> SampleTriangles()
{
    const std::string bytes = meshinfo::SampleModelStl();
    const meshinfo::LoadedModel model = meshinfo::LoadModelBytes(bytes, "s.stl", 1);
    return {model.triangles.begin(), model.triangles.end()};
}

// Long thin triangles between opposite corners of a cube: each one's pixel box covers most of the
// frame while it covers a line of pixels (the 32 KB file that took seconds to draw was of these).
std::vector<_Triangle> Slivers(int count)
{
    const float corners[4][6] = {{0, 0, 0, 100, 100, 100},
                                 {100, 0, 0, 0, 100, 100},
                                 {0, 100, 0, 100, 0, 100},
                                 {0, 0, 100, 100, 100, 0}};
    std::vector<_Triangle> slivers;
    for (int i = 0; i < count; ++i)
    {
        const float* c = corners[i % 4];
        const float e = 1e-3f * static_cast<float>(1 + i % 7);
        slivers.push_back(Tri(c[0], c[1], c[2], c[3], c[4], c[5], c[3] + e, c[4], c[5]));
    }
    return slivers;
}

std::vector<Rgb> ColorsFor(size_t count)
{
    std::vector<Rgb> colors;
    for (size_t i = 0; i < count; ++i)
        colors.push_back(i % 5 == 4 ? meshinfo::kOtherFacetColor
                                    : meshinfo::PlaneColor(static_cast<int32_t>(i % 13) + 1));
    return colors;
}

const meshinfo::View kFront{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

struct RasterCase
{
    const char* name;
    std::vector<_Triangle> triangles;
    meshinfo::View view;
    int width, height;
};

std::vector<RasterCase> RasterCases()
{
    std::vector<RasterCase> cases;
    const std::vector<_Triangle> sample = SampleTriangles();
    const std::vector<int32_t> none;
    cases.push_back(
        {"sample, z up", sample, meshinfo::ChooseView(sample, none, meshinfo::UpAxis::Z), 400, 300});
    cases.push_back(
        {"sample, x up, tall", sample, meshinfo::ChooseView(sample, none, meshinfo::UpAxis::X), 97, 331});
    cases.push_back(
        {"slivers", Slivers(300), meshinfo::ChooseView(Slivers(4), none, meshinfo::UpAxis::Z), 500, 500});

    // vertices on pixel centers and coplanar overlaps: edges through sample points, depth ties
    std::vector<_Triangle> grid;
    grid.push_back(Tri(0, 0, 0, 90, 0, 0, 0, 90, 0)); // spans 0..90 so that one unit is one pixel
    grid.push_back(Tri(90, 90, 0, 90, 0, 0, 0, 90, 0));
    for (int i = 0; i < 40; ++i)
    {
        const float a = 0.5f + static_cast<float>(i), b = 0.5f + static_cast<float>((i * 7) % 40);
        grid.push_back(Tri(a, b, 1, a + 20, b, 1, a, b + 13, 1));
        grid.push_back(Tri(a, b, 1, a + 20, b + 0.5f, 1, a + 20, b, 1));  // a sliver along a row
        grid.push_back(Tri(b, a, 2, b, a + 30, 2, b + 0.25f, a + 30, 2)); // and along a column
    }
    cases.push_back({"pixel-center grid", grid, kFront, 100, 100});

    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coordinate(-50.0f, 50.0f);
    std::vector<_Triangle> random;
    for (int i = 0; i < 400; ++i)
    {
        float c[9];
        for (float& f : c)
            f = coordinate(rng);
        random.push_back(Tri(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8]));
    }
    random.push_back(Tri(1, 1, 1, 1, 1, 1, 1, 1, 1)); // a point: not drawn, not framed
    cases.push_back({"random", random, meshinfo::ChooseView(random, none, meshinfo::UpAxis::Y), 256, 200});
    return cases;
}

size_t DifferingPixels(const Image& a, const Image& b)
{
    size_t differing = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        differing += !(a.pixels[i] == b.pixels[i]);
    return differing;
}

// Scan conversion changes which pixels are tested, never which are drawn: the same picture as the
// pixel-box rasterizer, pixel for pixel, drawn whole or in bands of any height.
TEST(PictureRasterizer, SamePictureAsThePixelBoxReference)
{
    for (const RasterCase& c : RasterCases())
    {
        SCOPED_TRACE(c.name);
        const std::vector<Rgb> colors = ColorsFor(c.triangles.size());
        Image expected(c.width, c.height, meshinfo::kBackground);
        reference::DrawByPixelBoxes(expected, c.triangles, colors, c.view);

        Image whole(c.width, c.height, meshinfo::kBackground);
        meshinfo::RasterStats stats;
        meshinfo::Rasterize(whole, c.triangles, colors, c.view, &stats);
        EXPECT_EQ(0u, DifferingPixels(expected, whole));
        EXPECT_GT(stats.pixelsCovered, 0);

        for (const int bandRows : {1, 2, 7, 64})
        {
            SCOPED_TRACE(bandRows);
            meshinfo::Rasterizer rasterizer(c.triangles, colors, c.view, c.width, c.height);
            Image banded(c.width, c.height, meshinfo::kBackground);
            for (int first = 0; first < c.height; first += bandRows)
            {
                Image band(c.width, std::min(bandRows, c.height - first), meshinfo::kBackground);
                rasterizer.DrawBand(band, first);
                std::copy(band.pixels.begin(), band.pixels.end(),
                          banded.pixels.begin() + static_cast<std::ptrdiff_t>(first) * c.width);
            }
            EXPECT_EQ(0u, DifferingPixels(expected, banded));
            EXPECT_EQ(stats.trianglesDrawn, rasterizer.stats().trianglesDrawn);
            EXPECT_EQ(stats.pixelsCovered, rasterizer.stats().pixelsCovered);
        }
    }
}

// The cost of a triangle is its rows plus the pixels it covers, not its pixel box: a thousand
// slivers whose boxes hold about a billion pixels test a few pixels per row beyond those covered.
TEST(PictureRasterizer, SliversCostTheirRowsNotTheirBoxes)
{
    const std::vector<_Triangle> slivers = Slivers(1000);
    const std::vector<Rgb> colors = ColorsFor(slivers.size());
    const meshinfo::View view = meshinfo::ChooseView(slivers, {}, meshinfo::UpAxis::Z);
    Image image(2000, 2000, meshinfo::kBackground);
    meshinfo::RasterStats stats;
    EXPECT_EQ(1000, meshinfo::Rasterize(image, slivers, colors, view, &stats));
    EXPECT_EQ(1000, stats.trianglesDrawn);
    EXPECT_LE(stats.rows, 1000 * 2000);
    EXPECT_LE(stats.pixelsTested, stats.pixelsCovered + 4 * stats.rows);
    EXPECT_LT(stats.pixelsTested, 20'000'000); // the boxes: about 1.2e9 pixels
}

// Shading keeps a plane's colour recognisable: between 78 % and all of the legend's colour, in
// proportion (the hue stays); grey facets go darker, to half, to show the model's form.
TEST(PictureShading, ColoursStayNearTheLegend)
{
    for (int32_t plane = 1; plane <= 40; ++plane)
        for (int step = 0; step <= 20; ++step)
        {
            const Rgb base = meshinfo::PlaneColor(plane);
            const double facing = step / 20.0;
            const Rgb lit = meshinfo::Shade(base, facing);
            const double k = 0.78 + 0.22 * facing;
            for (const auto& [b, l] : {std::pair{base.r, lit.r}, {base.g, lit.g}, {base.b, lit.b}})
                EXPECT_NEAR(b * k, l, 0.5) << "plane " << plane << " facing " << facing;
        }
    EXPECT_EQ(meshinfo::kOtherFacetColor, meshinfo::Shade(meshinfo::kOtherFacetColor, 1.0));
    EXPECT_EQ((Rgb{89, 89, 89}), meshinfo::Shade(meshinfo::kOtherFacetColor, 0.0));
    EXPECT_EQ((Rgb{214, 39, 40}), meshinfo::Shade({214, 39, 40}, 7.0)); // clamped
}

meshinfo::PlaneSummary SamplePlanes(const std::vector<_Triangle>& triangles)
{
    return meshinfo::FindPlaneGroups(triangles, 10, 1);
}

// Rows [top, bottom] of the legend panel that hold text ink (dark pixels that are no swatch).
std::pair<int, int> InkRows(const Image& image, int left)
{
    int top = -1, bottom = -1;
    for (int y = 0; y < image.height; ++y)
        for (int x = left + 1; x < image.width; ++x)
        {
            const Rgb p = image.at(x, y);
            if (p.r == p.g && p.g == p.b && p.r < 120)
            {
                top = top < 0 ? y : top;
                bottom = y;
                break;
            }
        }
    return {top, bottom};
}

// The legend is real text that grows with the picture; without a font the swatches remain.
TEST(PictureLegend, TextScalesWithThePictureAndIsOptional)
{
    std::unique_ptr<meshinfo::Font> font = meshinfo::Font::OpenDefault();
    if (font == nullptr)
        GTEST_SKIP() << "no font: install fonts-dejavu-core (scripts/install-deps.sh does)";
    font->SetPixelSize(20);
    EXPECT_GT(font->Width("plane 10"), font->Width("plane 1"));
    EXPECT_GE(font->lineHeight(), 20);

    const std::vector<_Triangle> triangles = SampleTriangles();
    const meshinfo::PlaneSummary planes = SamplePlanes(triangles);
    int previousHeight = 0;
    for (const meshinfo::PictureSize size : {meshinfo::PictureSize{480, 360}, {960, 720}, {2400, 1800}})
    {
        SCOPED_TRACE(size.height);
        const Image image =
            meshinfo::RenderPlanePicture(triangles, planes, meshinfo::UpAxis::Z, size, font.get());
        const int left = size.width - meshinfo::LegendWidth(size);
        const auto [top, bottom] = InkRows(image, left);
        ASSERT_GE(top, 0);
        const int inkHeight = bottom - top;
        EXPECT_GT(inkHeight, previousHeight * 3 / 2);
        previousHeight = inkHeight;
        // every plane's swatch, unshaded
        for (const meshinfo::PlaneRow& row : planes.rows)
            EXPECT_GE(std::count(image.pixels.begin(), image.pixels.end(), meshinfo::PlaneColor(row.plane)),
                      16);
    }

    const meshinfo::PictureSize size{960, 720};
    const Image bare = meshinfo::RenderPlanePicture(triangles, planes, meshinfo::UpAxis::Z, size, nullptr);
    EXPECT_EQ(-1, InkRows(bare, size.width - meshinfo::LegendWidth(size)).first);
    EXPECT_GE(std::count(bare.pixels.begin(), bare.pixels.end(), meshinfo::PlaneColor(1)), 100);
    EXPECT_EQ(nullptr, meshinfo::Font::Open("/nonexistent/font.ttf"));
}

// Pixels of the model's part of the picture that show `base` as Shade leaves a plane colour: each
// channel base * k, rounded, for one k in [0.78, 1].
int64_t ShadedPixels(const Image& image, int modelWidth, Rgb base)
{
    std::vector<Rgb> shades;
    for (int step = 0; step <= 1000; ++step)
    {
        const double k = meshinfo::kPlaneDarkest + (1.0 - meshinfo::kPlaneDarkest) * step / 1000.0;
        const auto scaled = [k](uint8_t c) { return static_cast<uint8_t>(std::lround(c * k)); };
        const Rgb shade{scaled(base.r), scaled(base.g), scaled(base.b)};
        if (std::find(shades.begin(), shades.end(), shade) == shades.end())
            shades.push_back(shade);
    }
    int64_t found = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < modelWidth; ++x)
            found += std::find(shades.begin(), shades.end(), image.at(x, y)) != shades.end();
    return found;
}

// Every colour of the legend can be found in the picture, or its swatch is hollow: a plane that
// faces away from the view (or hides behind others) is marked, not listed as if it were there.
TEST(PictureLegend, EveryColourIsInThePictureOrMarkedAsNotInView)
{
    std::unique_ptr<meshinfo::Font> font = meshinfo::Font::OpenDefault();
    const std::vector<_Triangle> sample = SampleTriangles();
    // a box: from any corner, three of its six faces are in view
    std::vector<_Triangle> box;
    const float c[8][3] = {{0, 0, 0}, {4, 0, 0}, {4, 3, 0}, {0, 3, 0},
                           {0, 0, 2}, {4, 0, 2}, {4, 3, 2}, {0, 3, 2}};
    for (const auto& [a, b, d, e] : std::vector<std::array<int, 4>>{
             {0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {1, 2, 6, 5}, {3, 0, 4, 7}})
    {
        box.push_back(Tri(c[a][0], c[a][1], c[a][2], c[b][0], c[b][1], c[b][2], c[d][0], c[d][1], c[d][2]));
        box.push_back(Tri(c[a][0], c[a][1], c[a][2], c[d][0], c[d][1], c[d][2], c[e][0], c[e][1], c[e][2]));
    }
    struct Case
    {
        const char* name;
        const std::vector<_Triangle>& triangles;
        int hidden; // planes that no view of the eight can show
    };
    for (const Case& k : {Case{"sample", sample, 4}, Case{"box", box, 3}})
    {
        SCOPED_TRACE(k.name);
        const meshinfo::PlaneSummary planes = SamplePlanes(k.triangles);
        const meshinfo::PictureSize size{960, 720};
        const Image image =
            meshinfo::RenderPlanePicture(k.triangles, planes, meshinfo::UpAxis::Z, size, font.get());
        const int modelWidth = size.width - meshinfo::LegendWidth(size);
        const int swatch = meshinfo::LegendTextSize(size) * 4 / 5;
        int hollow = 0;
        for (const meshinfo::PlaneRow& row : planes.rows)
        {
            SCOPED_TRACE(row.plane);
            const Rgb color = meshinfo::PlaneColor(row.plane);
            int64_t inLegend = 0;
            for (int y = 0; y < image.height; ++y)
                for (int x = modelWidth; x < image.width; ++x)
                    inLegend += image.at(x, y) == color;
            const bool solid = inLegend >= swatch * swatch;
            hollow += !solid;
            const int64_t inModel = ShadedPixels(image, modelWidth, color);
            if (solid)
                EXPECT_GE(inModel, 9);
            else
                EXPECT_LT(inModel, 9) << "a hollow swatch for a plane in view";
        }
        EXPECT_EQ(k.hidden, hollow);
    }
}

// Where the preferred files are missing (or are no fonts), fontconfig's sans-serif stands in.
TEST(PictureLegend, FontconfigStandsInForAMissingFile)
{
    const fs::path notAFont =
        fs::temp_directory_path() / ("picture-test-" + std::to_string(::getpid()) + ".ttf");
    std::ofstream(notAFont) << "not a font";
    std::unique_ptr<meshinfo::Font> font =
        meshinfo::Font::OpenFirst({"/nonexistent/font.ttf", notAFont.string()});
    fs::remove(notAFont);
    if (font == nullptr)
        GTEST_SKIP() << "fontconfig knows no font here";
    EXPECT_NE("/nonexistent/font.ttf", font->path());
    EXPECT_NE(notAFont.string(), font->path());
    font->SetPixelSize(16);
    EXPECT_GT(font->Width("plane"), 16);
}

std::vector<std::string> FilesIn(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class PictureFile : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("picture-test-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // readable by the unprivileged user of ReadOnlyFolder
        fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::permissions(dir_, fs::perms::owner_all, ignored);
        fs::remove_all(dir_, ignored);
    }

    std::string Write(const std::string& name, const std::string& bytes)
    {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    struct RunResult
    {
        int status = -1;
        std::string err;
    };

    // The built tool as a person runs it; `asUser` drops root (root writes into read-only folders).
    RunResult Run(const std::string& args, bool asUser = false)
    {
        const fs::path err =
            fs::temp_directory_path() / ("picture-test-" + std::to_string(::getpid()) + ".err");
        const std::string prefix =
            asUser && ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
        const std::string command =
            prefix + "'" + MESHINFO_EXE + "' " + args + " >/dev/null 2>'" + err.string() + "'";
        const int raw = std::system(command.c_str());
        RunResult result;
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        result.err = testing_support::ReadFile(err);
        fs::remove(err);
        return result;
    }

    static bool IsPng(const std::string& path)
    {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        const bool ok = png_image_begin_read_from_file(&image, path.c_str()) != 0;
        png_image_free(&image);
        return ok;
    }

    fs::path dir_;
};

const std::string kModel =
    testing_support::BinaryStl({{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 0, 0, 1, 0, 0, 0, 1}});

// Destinations that are not the tool's to replace: refused before anything is written, the file
// left as it was, a sentence on standard error and exit status 1.
TEST_F(PictureFile, RefusesWhatItMustNotReplace)
{
    const std::string model = Write("part.stl", kModel);
    fs::create_hard_link(model, dir_ / "alias.stl");
    fs::create_directories(dir_ / "folder");
    ASSERT_EQ(0, ::mkfifo((dir_ / "pipe").c_str(), 0666));
    fs::create_symlink(dir_ / "nowhere.png", dir_ / "dangling.png");
    struct Case
    {
        const char* name;
        std::string target;
        std::string model;
        const char* message;
    };
    const Case cases[] = {
        {"the model itself", model, model, "it is the model file"},
        {"the model by another path", (dir_ / "." / "part.stl").string(), model, "it is the model file"},
        {"the model by a hard link", (dir_ / "alias.stl").string(), model, "it is the model file"},
        {"a character device", "/dev/full", model, "it is a character device, not a regular file"},
        {"a FIFO (must not block)", (dir_ / "pipe").string(), model, "it is a FIFO"},
        {"a folder", (dir_ / "folder").string(), model, "it is a directory"},
        {"a dangling link", (dir_ / "dangling.png").string(), model, "a symbolic link to nothing"},
    };
    const std::vector<std::string> before = FilesIn(dir_);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const RunResult r = Run("--png '" + c.target + "' '" + c.model + "'");
        EXPECT_EQ(1, r.status) << r.err;
        EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
        EXPECT_EQ(kModel, testing_support::ReadFile(model));
        EXPECT_EQ(before, FilesIn(dir_)); // nothing left behind
    }
    struct stat device;
    ASSERT_EQ(0, ::stat("/dev/full", &device));
    EXPECT_TRUE(S_ISCHR(device.st_mode));
    EXPECT_TRUE(fs::is_fifo(dir_ / "pipe"));
}

// A folder the user cannot write to: the tool says so, and exits 1.
TEST_F(PictureFile, ReadOnlyFolder)
{
    const std::string model = Write("part.stl", kModel);
    fs::create_directories(dir_ / "locked");
    fs::permissions(dir_ / "locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
    // root writes into read-only folders: run as nobody, where nobody can run the tool from here
    if (::geteuid() == 0 && Run("--version", true).status != 0)
        GTEST_SKIP() << "running as root, and the tool cannot be run as nobody (setpriv missing, or the "
                        "build folder is not readable by others)";
    const RunResult r = Run("--png '" + (dir_ / "locked" / "out.png").string() + "' '" + model + "'", true);
    EXPECT_EQ(1, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("cannot create a file in")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("Permission denied")) << r.err;
    EXPECT_TRUE(FilesIn(dir_ / "locked").empty());
}

// An existing picture is replaced by rename: a second name of the old file keeps the old bytes,
// the new file keeps the old one's permissions, and no temporary file remains. Through a symbolic
// link, the file it names is replaced and the link stays.
TEST_F(PictureFile, ReplacesAnExistingPictureWhole)
{
    const std::string model = Write("part.stl", kModel);
    const std::string target = Write("out.png", "an older picture");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_hard_link(target, dir_ / "older.png");
    RunResult r = Run("--png '" + target + "' '" + model + "'");
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(IsPng(target));
    EXPECT_EQ("an older picture", testing_support::ReadFile(dir_ / "older.png"));
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
              fs::status(target).permissions() & fs::perms::all);
    EXPECT_EQ((std::vector<std::string>{"older.png", "out.png", "part.stl"}), FilesIn(dir_));

    fs::create_symlink(target, dir_ / "link.png");
    fs::remove(target);
    Write("out.png", "old");
    r = Run("--png '" + (dir_ / "link.png").string() + "' '" + model + "'");
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.png"));
    EXPECT_TRUE(IsPng(target));
}

// In process: a write that fails removes only the temporary file it made; the destination stays.
TEST_F(PictureFile, FailedWriteLeavesTheDestination)
{
    const std::string target = Write("out.png", "keep me");
    {
        meshinfo::ReplacementFile file;
        std::string error;
        ASSERT_TRUE(file.Open(target, {}, error)) << error;
        std::fputs("half a picture", file.file());
        EXPECT_EQ(2u, FilesIn(dir_).size()); // the temporary file, beside the destination
    }                                        // abandoned without Commit
    EXPECT_EQ((std::vector<std::string>{"out.png"}), FilesIn(dir_));
    EXPECT_EQ("keep me", testing_support::ReadFile(target));

    meshinfo::ReplacementFile file;
    std::string error;
    const std::string longest(255, 'p'); // the usual limit of a file name
    ASSERT_TRUE(file.Open((dir_ / longest).string(), {}, error)) << error;
    std::fputs("whole", file.file());
    ASSERT_TRUE(file.Commit(error)) << error;
    EXPECT_EQ("whole", testing_support::ReadFile(dir_ / longest));
    EXPECT_EQ((std::vector<std::string>{"out.png", longest}), FilesIn(dir_));
}

} // namespace
