// meshinfo: format detection, the JSON report, exit statuses and messages, and the picture.
#include "load/model_loader.h"
#include "load/plane_groups.h"
#include "load/sample_model.h"
#include "meshinfo_run.h"
#include "picture/render_png.h"
#include "report/report.h"
#include "test_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <png.h>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace
{

using testing_support::BinaryStl;
using UtilsPolygon::Format;

namespace fs = std::filesystem;

const std::string kAsciiFacet = "facet normal 0 0 1\n outer loop\n  vertex 0 0 0\n  vertex 1 0 0\n"
                                "  vertex 0 1 0\n endloop\nendfacet\n";

// A binary STL whose 80-byte header is the given text, padded with spaces.
std::string BinaryWithHeader(const std::string& header, int triangles)
{
    std::vector<std::array<float, 9>> records(static_cast<size_t>(triangles), {0, 0, 0, 1, 0, 0, 0, 1, 0});
    std::string file = BinaryStl(records);
    std::string padded = header;
    padded.resize(80, ' ');
    file.replace(0, 80, padded);
    return file;
}

TEST(MeshinfoDetect, TrickyCases)
{
    const std::string binary = BinaryWithHeader("", 3);
    struct Case
    {
        const char* name;
        std::string file;
        std::string bytes;
        Format expected;
    };
    const Case cases[] = {
        // exporters write "solid" (even "facet") into binary headers; the size rule must win
        {"binary, header starts with solid", "part.stl", BinaryWithHeader("solid part", 2),
         Format::BinaryStl},
        {"binary, header holds facet normal", "x", BinaryWithHeader("solid x    facet normal 0 0 1", 1),
         Format::BinaryStl},
        {"binary, no extension", "model", binary, Format::BinaryStl},
        {"binary with bytes after the records", "model", binary + std::string(100, '\0'), Format::BinaryStl},
        {"binary cut short, .STL", "part.STL", binary.substr(0, 150), Format::BinaryStl},
        {"binary cut short, no extension", "model", binary.substr(0, 150), Format::Unknown},
        {"ascii", "a.stl", "solid a\n" + kAsciiFacet + "endsolid a\n", Format::AsciiStl},
        {"ascii with a BOM", "a.stl", "\xEF\xBB\xBFsolid a\n" + kAsciiFacet, Format::AsciiStl},
        {"ascii after blank lines", "a", "\r\n\r\n  \tsolid a\r\n" + kAsciiFacet, Format::AsciiStl},
        {"ascii in capitals", "a.stl", "SOLID A\nFACET NORMAL 0 0 1\n", Format::AsciiStl},
        {"obj by content, no extension", "mesh",
         "# made by hand\n\nmtllib a.mtl\no box\nv 0 0 0\nv 1 0 0\n"
         "v 0 1 0\nvn 0 0 1\nusemtl red\nf 1//1 2//1 3//1\n",
         Format::Obj},
        {"obj by extension, any case", "MESH.Obj", "this is not even OBJ", Format::Obj},
        // the bytes decide; the name only where they leave a doubt
        {"binary named .obj", "part.obj", binary, Format::BinaryStl},
        {"binary whose header counts 0, named .obj", "part.obj",
         BinaryWithHeader("", 3).replace(80, 4, 4, '\0'), Format::BinaryStl},
        {"binary cut short, named .obj", "part.obj", binary.substr(0, 150), Format::Obj},
        {"ascii named .obj", "part.obj", "solid a\n" + kAsciiFacet, Format::AsciiStl},
        {"obj faces without vertices", "mesh", "f 1 2 3\n", Format::Unknown},
        {"text with an unknown first word", "notes", "v 1 2 3\nhello world\n", Format::Unknown},
        // text the bytes cannot place: the .stl name makes it ASCII STL, which its reader then rejects
        {"plain text named .stl", "readme.stl", "hello world, this is not a model at all", Format::AsciiStl},
        {"plain text", "readme", "hello world, this is not a model at all", Format::Unknown},
        {"binary junk", "blob", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(200, '\x7f'),
         Format::Unknown},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const UtilsPolygon::Detection d =
            UtilsPolygon::DetectFormat(c.bytes.data(), static_cast<int64_t>(c.bytes.size()), c.file);
        EXPECT_EQ(UtilsPolygon::FormatName(c.expected), std::string(UtilsPolygon::FormatName(d.format)))
            << d.reason;
    }
}

// Every real model file sits in the folder of its format; detection must agree with the folder.
TEST(MeshinfoDetect, RealModelsByFolder)
{
    SKIP_WITHOUT_MODELS();
    const std::pair<const char*, Format> folders[] = {
        {"stl-binary", Format::BinaryStl}, {"stl-ascii", Format::AsciiStl}, {"obj", Format::Obj}};
    for (const auto& [folder, format] : folders)
    {
        for (const fs::directory_entry& entry : fs::directory_iterator(testing_support::ModelsDir() / folder))
        {
            SCOPED_TRACE(entry.path().string());
            const std::string bytes = testing_support::ReadFile(entry.path());
            // OBJ in UTF-16 is OBJ by its extension only
            if (format == Format::Obj && bytes.find('\0') != std::string::npos)
                continue;
            // the name without its extension, so OBJ is found by content too
            const UtilsPolygon::Detection d = UtilsPolygon::DetectFormat(
                bytes.data(), static_cast<int64_t>(bytes.size()), entry.path().stem().string());
            EXPECT_STREQ(UtilsPolygon::FormatName(format), UtilsPolygon::FormatName(d.format)) << d.reason;
        }
    }
}

TEST(MeshinfoReport, JsonOfASmallModel)
{
    // Two facets facing up, 5 apart, and one facing down: the first two form one group wherever
    // they lie. The binary header begins with "solid", and the size rule still finds binary STL.
    std::string bytes =
        BinaryStl({{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 5, 2, 0, 5, 0, 2, 5}, {0, 0, 5, 0, 2, 5, 2, 0, 5}});
    bytes.replace(0, 11, "solid three");
    meshinfo::FileReport report;
    report.name = "three \"facets\".stl";
    report.model = meshinfo::LoadModelBytes(bytes, report.name, 1);
    report.planes = meshinfo::FindPlaneGroups(report.model.triangles, 10, 1);
    report.showTimes = false;
    // areas 0.5 + 2^-23 and 2 + 2^-21 (Heron's formula in single precision), summed per group
    // one line per file (JSON Lines), split here for reading
    const std::string expected =
        R"({"file": "three \"facets\".stl", "status": "ok", "error": null, "format": "binary_stl", )"
        R"("detected_by": "size is 84 + 50 x 3 bytes", "grammar": "standard", "size_bytes": 234, "count": 3, "triangles": 3, )"
        R"("header_count": 3, "complete_records": 3, "notes": [], "parts": [], "bounds": {"maxX": 1, "minX": -1, "maxY": 1, "minY": -1, "maxZ": 2.5, "minZ": -2.5, )"
        R"("srcMaxX": 2, "srcMinX": 0, "srcMaxY": 2, "srcMinY": 0, "srcMaxZ": 5, "srcMinZ": 0}, )"
        R"("planes": {"groups": 2, "model_area": 4.500001, "table": [)"
        R"({"plane": 1, "facets": 2, "area": 2.5000005, "share": 0.555555543781801, "normal": [0, 0, 1]}, )"
        R"({"plane": 2, "facets": 1, "area": 2.0000005, "share": 0.44444445621819895, "normal": [0, 0, -1]}]}, )"
        R"("checks": null})"
        "\n";
    EXPECT_EQ(expected, meshinfo::JsonReport(report));
}

// A solid named "outlet" opens a record at each "ou" of its name; the report says why.
TEST(MeshinfoLoad, AsciiRecordsWithoutFacets)
{
    const std::string text = "solid outlet\n" + kAsciiFacet + "endsolid outlet\n";
    const meshinfo::LoadedModel model =
        meshinfo::LoadModelBytes(text, "o.stl", 1, UtilsPolygon::Grammar::Specified);
    ASSERT_TRUE(model.error.Ok()) << model.error.message;
    EXPECT_EQ(3, model.info.triangleCount);
    ASSERT_EQ(1u, model.notes.size());
    EXPECT_NE(std::string::npos, model.notes[0].find("3 records for 1 \"facet normal\" keyword"));
    EXPECT_NE(std::string::npos, model.notes[0].find("line 1 (\"solid outlet\")"));
}

// The count and fill results the shared models' manifest expects of the class's rules, through the
// tool's own loading with the specified grammar.
TEST(MeshinfoLoad, RealModelsAsTheManifestExpects)
{
    SKIP_WITHOUT_MODELS();
    int checked = 0;
    for (const testing_support::ManifestRow& row : testing_support::ManifestRows())
    {
        const std::string& file = row.file;
        SCOPED_TRACE(file);
        const std::string bytes = testing_support::ReadFile(testing_support::ModelsDir() / file);
        const meshinfo::LoadedModel model =
            meshinfo::LoadModelBytes(bytes, file, 1, UtilsPolygon::Grammar::Specified);
        // a rejected file has no mesh to give its count: the count operation gives it
        const bool rejected = model.error.code == UtilsPolygon::Status::Rejected;
        const int64_t count = rejected ? UtilsPolygon::LibraryOpenGL().GetCountTriangles_ASCII(
                                             bytes.data(), static_cast<int64_t>(bytes.size()))
                                       : model.info.count;
        const std::string fill = rejected ? "-1" : std::to_string(model.info.triangleCount);
        EXPECT_EQ(row.countFill, std::to_string(count) + "/" + fill) << model.error.message;
        ++checked;
    }
    EXPECT_GT(checked, 0); // the manifest's table was found
}

// A picture whose planes were numbered by hand: right size, each plane's color on the model.
TEST(MeshinfoPicture, PlaneColorsOnTheModel)
{
    const std::string bytes = meshinfo::SampleModelStl();
    const meshinfo::LoadedModel model = meshinfo::LoadModelBytes(bytes, "s.stl", 1);
    meshinfo::PlaneSummary planes;
    planes.available = true;
    planes.groupCount = 2;
    planes.planeIndex.assign(model.triangles.size(), 0);
    for (size_t i = 0; i < model.triangles.size(); ++i)
    {
        const float z = model.triangles[i].normal.z;
        planes.planeIndex[i] = z > 0.5f ? 1 : (model.triangles[i].normal.x < -0.9f ? 2 : 0);
    }
    // the legend shows each plane's number and share
    for (const int32_t plane : {1, 2})
    {
        meshinfo::PlaneRow row{};
        row.plane = plane;
        row.facetCount = std::count(planes.planeIndex.begin(), planes.planeIndex.end(), plane);
        row.share = 0.25;
        planes.rows.push_back(row);
    }
    const meshinfo::PictureSize size{400, 300};
    const meshinfo::Image image =
        meshinfo::RenderPlanePicture(model.triangles, planes, meshinfo::UpAxis::Z, size);
    ASSERT_EQ(400, image.width);
    ASSERT_EQ(300, image.height);
    const int modelWidth = size.width - meshinfo::LegendWidth(size);
    for (const int32_t plane : {1, 2})
    {
        SCOPED_TRACE(plane);
        const meshinfo::Rgb base = meshinfo::PlaneColor(plane);
        int shaded = 0; // pixels that are the plane's color under some light
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < modelWidth; ++x)
            {
                const meshinfo::Rgb p = image.at(x, y);
                const double k = static_cast<double>(p.r + p.g + p.b) / (base.r + base.g + base.b);
                if (k > 0.2 && std::abs(p.r - k * base.r) < 3 && std::abs(p.g - k * base.g) < 3 &&
                    std::abs(p.b - k * base.b) < 3)
                    ++shaded;
            }
        EXPECT_GT(shaded, 200);
    }
}

// --- the executable --------------------------------------------------------------------------

TEST_F(MeshinfoRun, ErrorsAndExitStatuses)
{
    std::string truncated = BinaryStl({{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 0, 1, 0, 0, 0, 1, 1}}, 10);
    std::string negative = BinaryStl({}, -7);
    fs::create_directories(dir_ / "folder");
    struct Case
    {
        const char* name;
        std::string args;
        int status;
        const char* message; // on stderr
    };
    const Case cases[] = {
        {"missing file", "'" + (dir_ / "nothing.stl").string() + "'", 1,
         "the file cannot be opened: no such file"},
        {"empty file", Write("empty.stl", ""), 1, "is empty"},
        {"a directory", (dir_ / "folder").string(), 1, "is a directory"},
        {"unknown format", Write("notes.txt", "just some words\n"), 3, "unknown format"},
        {"truncated binary", Write("cut.stl", truncated), 4,
         "truncated binary STL: the header promises 10 triangles (584 bytes), but the file has 184 bytes, "
         "which hold 2 of them"},
        {"negative count", Write("negative.stl", negative), 4, "negative triangle count (-7)"},
        {"shorter than a header", Write("tiny.stl", std::string(40, '\0')), 4,
         "truncated binary STL: 40 bytes, but the header and the triangle count alone take 84"},
        {"worst status wins",
         Write("ok.stl", BinaryStl({{0, 0, 0, 1, 0, 0, 0, 1, 0}})) + " " + (dir_ / "notes.txt").string() +
             " " + (dir_ / "empty.stl").string(),
         3, "unknown format"},
        {"ascii in capitals",
         "--grammar specified " + Write("caps.stl", "solid A\nFACET NORMAL 0 0 1\n OUTER LOOP\n"), 4,
         "the ASCII STL reader rejected the text: it reads a lower-case \"facet normal \" after a line break "
         "or white space"},
        {"ascii facet at byte 0",
         "--grammar specified " + Write("first.stl", "solid\n" + kAsciiFacet.substr(0, 12) + "\tx"), 4,
         "needs \"facet normal \" (lower case, then a space) after a line break or white space"},
        {"ascii loop of two vertices",
         "--grammar specified " + Write("two.stl",
                                        "solid a\n facet normal 0 0 1\n outer loop\n vertex 0 0 0\n"
                                        " vertex 1 0 0\n endloop\n"),
         4, "a loop closed with 2 vertices instead of 3, at the \"d\" of line 6 (\"endloop\")"},
        {"standard grammar: two vertices", (dir_ / "two.stl").string(), 4,
         "a loop closed with 2 vertices instead of 3, at line 6, column 2"},
        {"bad grammar", "--grammar strict", 2, "--grammar takes standard or specified"},
        {"unknown option", "--colour", 2, "unknown option --colour"},
        {"bad up axis", "--up w", 2, "--up takes x, y or z"},
        {"bad plane count", "--planes many", 2, "--planes takes a whole number"},
        {"two files for one picture", "--png x.png a.stl b.stl", 2, "--png draws one model"},
        {"unwritable picture", "--png '" + (dir_ / "no" / "such" / "dir.png").string() + "'", 1,
         "cannot write"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const RunResult r = Run(c.args);
        EXPECT_EQ(c.status, r.status) << r.out << r.err;
        EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
    }
}

TEST_F(MeshinfoRun, SampleHelpAndVersion)
{
    RunResult r = Run("");
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.out.find(meshinfo::kSampleModelName));
    EXPECT_NE(std::string::npos, r.out.find("binary STL"));
    EXPECT_EQ("", r.err);

    r = Run("--help");
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(0u, r.out.find("usage: meshinfo"));
    r = Run("--version");
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(0u, r.out.find("meshinfo "));

    // one JSON object per file, in order, with the status of each
    r = Run("--json " + Write("a.stl", BinaryStl({{0, 0, 0, 1, 0, 0, 0, 1, 0}})) + " " + Write("e.obj", ""));
    EXPECT_EQ(1, r.status);
    // the statuses are the library's: a 0-byte file is "empty", as in Python and the survey
    EXPECT_NE(std::string::npos, r.out.find("\"status\": \"ok\""));
    EXPECT_LT(r.out.find("\"status\": \"ok\""), r.out.find("\"status\": \"empty\""));
}

TEST_F(MeshinfoRun, CheckSectionInTextAndJson)
{
    // a tetrahedron facing outward, and the same with one facet gone
    const std::array<float, 3> a{0, 0, 0}, b{1, 0, 0}, c{0, 1, 0}, d{0, 0, 1};
    auto facet = [](std::array<float, 3> p, std::array<float, 3> q, std::array<float, 3> r)
    { return std::array<float, 9>{p[0], p[1], p[2], q[0], q[1], q[2], r[0], r[1], r[2]}; };
    const std::vector<std::array<float, 9>> closed = {facet(a, c, b), facet(a, b, d), facet(a, d, c),
                                                      facet(b, c, d)};
    const std::string whole = Write("tetra.stl", BinaryStl(closed));
    const std::string open = Write("open.stl", BinaryStl({closed[0], closed[1], closed[2]}));

    RunResult r = Run("--check " + whole + " " + open);
    EXPECT_EQ(0, r.status) << r.err;
    const size_t second = r.out.find("open.stl");
    ASSERT_NE(std::string::npos, second);
    EXPECT_LT(r.out.find("checks      closed (watertight), consistently oriented; 1 shell, 1 closed"),
              second);
    EXPECT_NE(std::string::npos, r.out.find("boundary edges        3   facets 0, 1, 2", second));
    EXPECT_NE(std::string::npos, r.out.find("not closed", second));

    r = Run("--check --json " + whole);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_NE(
        std::string::npos,
        r.out.find(
            "\"checks\": {\"facets\": 4, \"vertices\": 4, \"edges\": 6, \"shells\": 1, \"closed_shells\": 1, "
            "\"boundary_edges\": {\"count\": 0, \"facets\": []}"))
        << r.out;
    EXPECT_NE(std::string::npos, r.out.find("\"watertight\": true, \"consistently_oriented\": true}}"));
    // without --check the field is there, null, and the text has no section
    r = Run("--json --planes 0 " + whole);
    EXPECT_NE(std::string::npos, r.out.find("\"planes\": null, \"checks\": null}"));
    r = Run(whole);
    EXPECT_EQ(std::string::npos, r.out.find("checks"));
}

struct PngInfo
{
    bool valid = false;
    uint32_t width = 0, height = 0;
    std::vector<meshinfo::Rgb> pixels;
};

PngInfo ReadPng(const std::string& path)
{
    PngInfo info;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return info;
    image.format = PNG_FORMAT_RGB;
    info.pixels.resize(static_cast<size_t>(image.width) * image.height);
    if (!png_image_finish_read(&image, nullptr, info.pixels.data(), 0, nullptr))
        return info;
    info.valid = true;
    info.width = image.width;
    info.height = image.height;
    return info;
}

TEST_F(MeshinfoRun, PngOfTheSample)
{
    const std::string png = (dir_ / "sample.png").string();
    const RunResult r = Run("--size 480x360 --png '" + png + "'");
    ASSERT_EQ(0, r.status) << r.err;
    const PngInfo info = ReadPng(png);
    ASSERT_TRUE(info.valid);
    EXPECT_EQ(480u, info.width);
    EXPECT_EQ(360u, info.height);
    // the legend's swatches carry the plane colors unshaded; the model carries them shaded. Planes 1
    // (the floors, facing down) and 2 (the wall facing +y) cannot be seen from the view the picture
    // takes: their swatches are hollow, an outline of a swatch's pixels, and a row says so.
    for (const int32_t plane : {1, 2, 3})
    {
        SCOPED_TRACE(plane);
        const meshinfo::Rgb color = meshinfo::PlaneColor(plane);
        const auto count = std::count(info.pixels.begin(), info.pixels.end(), color);
        if (plane == 3)
            EXPECT_GE(count, 36);
        else
            EXPECT_TRUE(count >= 12 && count < 36) << count;
    }
    size_t grey = 0;
    for (const meshinfo::Rgb& p : info.pixels)
        grey += p.r == p.g && p.g == p.b && p.r < 200;
    EXPECT_GT(grey, 1000u); // the facets outside the numbered planes
}

} // namespace
