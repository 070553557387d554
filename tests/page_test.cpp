// meshinfo's page: base64 and the mesh payload against slow references, bit for bit; names made
// HTML text; and the page written by the tool: its triangles decoded back, hostile names kept as
// text, side-cars, and never a model file replaced.
#include "meshinfo_run.h"
#include "page/base64.h"
#include "page/html_page.h"
#include "page/mesh_payload.h"
#include "page/supports.h"
#include "page/viewer_assets.h"
#include "report/escape.h"
#include "test_support.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace
{

using UtilsPolygon::_Triangle;
namespace fs = std::filesystem;

// Decodes by the alphabet's positions one character at a time: the slow reading of RFC 4648.
std::vector<uint8_t> DecodeBase64(const std::string& text)
{
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<uint8_t> out;
    uint32_t bits = 0;
    int count = 0;
    for (const char c : text)
    {
        if (c == '=')
            break;
        const size_t value = alphabet.find(c);
        EXPECT_NE(std::string::npos, value) << "not base64: " << c;
        bits = bits << 6 | static_cast<uint32_t>(value);
        count += 6;
        if (count >= 8)
        {
            count -= 8;
            out.push_back(static_cast<uint8_t>(bits >> count));
        }
    }
    return out;
}

std::string Encode(const std::vector<uint8_t>& bytes)
{
    std::string out = "kept:";
    meshinfo::AppendBase64(out, bytes);
    return out;
}

TEST(PageBase64, Rfc4648VectorsAndEveryLengthAndByte)
{
    const std::pair<const char*, const char*> vectors[] = {{"", ""},
                                                           {"f", "Zg=="},
                                                           {"fo", "Zm8="},
                                                           {"foo", "Zm9v"},
                                                           {"foob", "Zm9vYg=="},
                                                           {"fooba", "Zm9vYmE="},
                                                           {"foobar", "Zm9vYmFy"}};
    for (const auto& [plain, encoded] : vectors)
    {
        SCOPED_TRACE(plain);
        EXPECT_EQ(std::string("kept:") + encoded, Encode({plain, plain + std::strlen(plain)}));
    }
    // every byte value in every position of a group, and every remainder
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 256 * 3 + 2; ++i)
        bytes.push_back(static_cast<uint8_t>(i * 7 + i / 256));
    for (size_t length : {bytes.size() - 2, bytes.size() - 1, bytes.size()})
    {
        const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(length));
        const std::string text = Encode(part);
        EXPECT_EQ(5 + (length + 2) / 3 * 4, text.size());
        EXPECT_EQ(part, DecodeBase64(text.substr(5)));
    }
}

TEST(PageText, NamesBecomeTextNeverMarkup)
{
    const std::pair<std::string, std::string> cases[] = {
        {"<img src=x onerror=alert(1)>.stl", "&lt;img src=x onerror=alert(1)&gt;.stl"},
        {"a & b \"c\" 'd'", "a &amp; b &quot;c&quot; &#39;d&#39;"},
        {"</script><script>x()</script>", "&lt;/script&gt;&lt;script&gt;x()&lt;/script&gt;"},
        {"line\nbreak\x01", "line\\nbreak\\x01"},  // as the terminal report shows them
        {"caf\xC3\xA9 \xFF", "caf\xC3\xA9 \\xFF"}, // valid UTF-8 kept, a stray byte shown
    };
    for (const auto& [name, html] : cases)
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(html, meshinfo::HtmlText(name));
    }
}

_Triangle Tri(float a, float b, float c, float d, float e, float f, float g, float h, float i)
{
    _Triangle t{};
    t.normal = {9, 9, 9}; // not carried: the page recomputes what it needs
    t.v1 = {a, b, c};
    t.v2 = {d, e, f};
    t.v3 = {g, h, i};
    return t;
}

// The payload's triangle k: its nine floats, read back byte by byte as little-endian.
std::vector<float> CornersAt(const meshinfo::MeshPayload& payload, int64_t k)
{
    std::vector<float> out;
    for (int c = 0; c < 9; ++c)
    {
        uint32_t bits = 0;
        for (int b = 0; b < 4; ++b)
            bits |= uint32_t{payload.bytes[static_cast<size_t>(k * 36 + c * 4 + b)]} << (8 * b);
        out.push_back(std::bit_cast<float>(bits));
    }
    return out;
}

uint32_t PlaneAt(const meshinfo::MeshPayload& payload, int64_t k)
{
    uint32_t value = 0;
    const size_t at = static_cast<size_t>(payload.shown * 36 + k * payload.planeBytes);
    for (int b = 0; b < payload.planeBytes; ++b)
        value |= uint32_t{payload.bytes[at + static_cast<size_t>(b)]} << (8 * b);
    return value;
}

TEST(PageMesh, CornersBitForBitAndPlaneNumbersInTheNarrowestWidth)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::vector<_Triangle> triangles = {Tri(0, 1, 2, 3, 4, 5, 6, 7, 8),
                                              Tri(-0.0f, nan, inf, -inf, 1e-45f, 3.4028235e38f, 0.1f, -2, 5),
                                              Tri(1, 1, 1, 1, 1, 1, 1, 1, 1)};
    struct Case
    {
        int32_t maxPlane;
        std::vector<int32_t> planeIndex;
        int planeBytes;
    };
    const Case cases[] = {{10, {0, 3, 10}, 1},
                          {255, {255, 0, 1}, 1},
                          {256, {256, 7, 0}, 2},
                          {65536, {65536, 65535, 1}, 4},
                          {1000000, {}, 4}}; // no plane table: every facet in none
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.maxPlane);
        const meshinfo::MeshPayload payload =
            meshinfo::BuildMeshPayload(triangles, c.planeIndex, c.maxPlane, int64_t{1} << 30);
        EXPECT_EQ(c.planeBytes, payload.planeBytes);
        ASSERT_EQ(3, payload.shown);
        EXPECT_EQ(1, payload.stride);
        ASSERT_EQ(static_cast<size_t>(3 * (36 + c.planeBytes)), payload.bytes.size());
        for (int64_t k = 0; k < 3; ++k)
        {
            testing_support::ExpectSameFloats(&triangles[static_cast<size_t>(k)].v1.x,
                                              CornersAt(payload, k).data(), 9);
            EXPECT_EQ(c.planeIndex.empty() ? 0u : static_cast<uint32_t>(c.planeIndex[static_cast<size_t>(k)]),
                      PlaneAt(payload, k));
        }
    }
}

// A model over the limit keeps facets 0, k, 2k, ... with the smallest k that fits, and their planes.
TEST(PageMesh, ALargeModelIsReducedToEveryKthFacet)
{
    std::vector<_Triangle> triangles;
    std::vector<int32_t> planes;
    for (int i = 0; i < 10; ++i)
    {
        triangles.push_back(Tri(static_cast<float>(i), 0, 0, 0, 1, 0, 0, 0, 1));
        planes.push_back(i % 3);
    }
    struct Case
    {
        int64_t maxBytes;
        int64_t stride, shown;
    };
    const Case cases[] = {{10 * 37, 1, 10}, {10 * 37 - 1, 2, 5}, {3 * 37, 4, 3}, {37, 10, 1}, {1, 10, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.maxBytes);
        const meshinfo::MeshPayload payload = meshinfo::BuildMeshPayload(triangles, planes, 2, c.maxBytes);
        EXPECT_EQ(c.stride, payload.stride);
        ASSERT_EQ(c.shown, payload.shown);
        EXPECT_LE(static_cast<int64_t>(payload.bytes.size()), std::max<int64_t>(c.maxBytes, 37));
        for (int64_t k = 0; k < payload.shown; ++k)
        {
            EXPECT_EQ(static_cast<float>(k * c.stride), CornersAt(payload, k)[0]);
            EXPECT_EQ(static_cast<uint32_t>(k * c.stride % 3), PlaneAt(payload, k));
        }
    }
    EXPECT_EQ(0, meshinfo::BuildMeshPayload({}, {}, 10, 100).shown);
}

TEST(PageFiles, SidecarNames)
{
    const std::pair<const char*, const char*> cases[] = {{"page.html", "page.mesh-1.js"},
                                                         {"dir/Page.HTM", "dir/Page.mesh-1.js"},
                                                         {"report", "report.mesh-1.js"},
                                                         {"dir/.html", "dir/.html.mesh-1.js"},
                                                         {"a.html.txt", "a.html.txt.mesh-1.js"}};
    for (const auto& [page, sidecar] : cases)
        EXPECT_EQ(sidecar, meshinfo::SidecarPath(page, 1)) << page;
    EXPECT_EQ("p.mesh-12.js", meshinfo::SidecarPath("p.html", 12));
}

// The page as the tool writes it.
class PageRun : public MeshinfoRun
{
  protected:
    void SetUp() override
    {
        if (meshinfo::PageViewerAssets() == nullptr)
            GTEST_SKIP()
                << "meshinfo was built without node_modules/ (three.js, esbuild): scripts/install-deps.sh";
        MeshinfoRun::SetUp();
    }

    std::string Read(const std::string& name) { return testing_support::ReadFile(dir_ / name); }
    std::string Path(const std::string& name) { return Quoted((dir_ / name).string()); }
};

std::string BinaryStl(const std::vector<_Triangle>& triangles)
{
    std::string bytes(84, '\0');
    const uint32_t count = static_cast<uint32_t>(triangles.size());
    std::memcpy(&bytes[80], &count, 4);
    for (const _Triangle& t : triangles)
    {
        char record[50] = {};
        std::memcpy(record, &t, 48);
        bytes.append(record, 50);
    }
    return bytes;
}

const std::vector<_Triangle> kTetrahedron = {Tri(0, 0, 0, 0, 1, 0, 1, 0, 0), Tri(0, 0, 0, 1, 0, 0, 0, 0, 1),
                                             Tri(0, 0, 0, 0, 0, 1, 0, 1, 0), Tri(1, 0, 0, 0, 1, 0, 0, 0, 1)};

// Text between `open` and the next `close` after it.
std::string Between(const std::string& text, const std::string& open, const std::string& close,
                    size_t from = 0)
{
    const size_t start = text.find(open, from);
    if (start == std::string::npos)
        return "";
    const size_t end = text.find(close, start + open.size());
    return end == std::string::npos ? "" : text.substr(start + open.size(), end - start - open.size());
}

TEST_F(PageRun, TheEmbeddedTrianglesAreTheLoadedOnesBitForBit)
{
    Write("part.stl", BinaryStl(kTetrahedron));
    const RunResult r = Run("--html " + Path("part.html") + " " + Path("part.stl"));
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("  page        " + (dir_ / "part.html").string() + "\n"))
        << r.out;
    const std::string page = Read("part.html");
    const std::vector<uint8_t> payload = DecodeBase64(
        Between(page, "<script type=\"application/octet-stream\" class=\"model-mesh\">", "</script>"));
    const meshinfo::LoadedModel model = meshinfo::LoadModelFile((dir_ / "part.stl").string(), 1);
    ASSERT_EQ(4u * 37u, payload.size());
    for (size_t t = 0; t < 4; ++t)
    {
        float corners[9];
        std::memcpy(corners, payload.data() + t * 36, 36); // little-endian, as the host
        testing_support::ExpectSameFloats(&model.triangles[t].v1.x, corners, 9);
    }
    // a page of its own: no address outside it, a policy that runs only its own scripts
    for (const char* address : {"src=\"http", "href=\"http", "url(http", "@import", "src=\"//"})
        EXPECT_EQ(std::string::npos, page.find(address)) << address;
    EXPECT_NE(std::string::npos, page.find("default-src 'none'; script-src 'nonce-"));
    EXPECT_NE(std::string::npos, page.find("The MIT License")); // three.js's licence travels with it
    EXPECT_EQ((std::vector<std::string>{"part.html", "part.stl", "stderr.txt", "stdout.txt"}),
              [&]
              {
                  std::vector<std::string> names;
                  for (const auto& entry : fs::directory_iterator(dir_))
                      names.push_back(entry.path().filename().string());
                  std::sort(names.begin(), names.end());
                  return names;
              }());
}

// Every name, note and error reaches the page as text: nothing in it can open a tag.
TEST_F(PageRun, HostileNamesAndNotesStayText)
{
    const std::string name = "<img src=x onerror=alert(1)>.stl";
    // and an ASCII STL whose solid name is markup, in a file named like markup
    Write(name, BinaryStl(kTetrahedron));
    Write("<b onclick=x()>broken.stl", "solid <script>alert(2)</script>\nendsolid\n");
    const RunResult r =
        Run("--html " + Path("h.html") + " " + Path(name) + " " + Path("<b onclick=x()>broken.stl"));
    EXPECT_EQ(0, r.status) << r.err;
    const std::string page = Read("h.html");
    for (const char* raw : {"<img", "<b ", "<script>alert", "onerror=alert(1)>"})
        EXPECT_EQ(std::string::npos, page.find(raw)) << raw;
    EXPECT_NE(std::string::npos, page.find("&lt;img src=x onerror=alert(1)&gt;.stl</h2>"));
    EXPECT_NE(std::string::npos, page.find("<title>2 models - meshinfo</title>"));
    EXPECT_NE(std::string::npos, page.find("&lt;b onclick=x()&gt;broken.stl</h2>"));
}

// The page, and each side-car, replace nothing they should not: never a model being read.
TEST_F(PageRun, NeverReplacesAModelFile)
{
    const std::string model = BinaryStl(kTetrahedron);
    Write("part.stl", model);
    RunResult r = Run("--html " + Path("part.stl") + " " + Path("part.stl"));
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find("will not write the page to")) << r.err;
    EXPECT_EQ(model, Read("part.stl"));

    // the side-car's name is a model's: nothing is written, not even the page
    Write("p.mesh-1.js", model);
    r = Run("--html-inline 0 --html " + Path("p.html") + " " + Path("p.mesh-1.js"));
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find("will not write the page's side-car file to")) << r.err;
    EXPECT_EQ(model, Read("p.mesh-1.js"));
    EXPECT_FALSE(fs::exists(dir_ / "p.html"));

    // an older page and its side-car are replaced once both are written
    Write("q.html", "old page");
    Write("q.mesh-1.js", "old side-car");
    r = Run("--html-inline 0 --json --html " + Path("q.html") + " " + Path("part.stl"));
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(std::string::npos, r.out.find("page")); // JSON Lines only on standard output
    EXPECT_NE(std::string::npos, Read("q.html").find("class=\"model-sidecar\" src=\"q.mesh-1.js\""));
    const std::string sidecar = Read("q.mesh-1.js");
    EXPECT_EQ(0u, sidecar.find("(window.meshinfoMeshes = window.meshinfoMeshes || {})[1] = \""));
    EXPECT_EQ(4u * 37u, DecodeBase64(Between(sidecar, "= \"", "\"")).size());
}

// The lay-flat list: a box stands on each of its six faces, and each row's rotation turns that
// face's normal straight down.
TEST(PageSupports, ABoxStandsOnEachFaceAndEachRotationTurnsItsNormalDown)
{
    std::vector<_Triangle> box;
    const auto quad =
        [&](std::array<float, 3> a, std::array<float, 3> b, std::array<float, 3> c, std::array<float, 3> d)
    {
        box.push_back(Tri(a[0], a[1], a[2], b[0], b[1], b[2], c[0], c[1], c[2]));
        box.push_back(Tri(a[0], a[1], a[2], c[0], c[1], c[2], d[0], d[1], d[2]));
    };
    // 4 x 2 x 1, every face wound outward
    quad({0, 0, 0}, {0, 2, 0}, {4, 2, 0}, {4, 0, 0});
    quad({0, 0, 1}, {4, 0, 1}, {4, 2, 1}, {0, 2, 1});
    quad({0, 0, 0}, {4, 0, 0}, {4, 0, 1}, {0, 0, 1});
    quad({0, 2, 0}, {0, 2, 1}, {4, 2, 1}, {4, 2, 0});
    quad({0, 0, 0}, {0, 0, 1}, {0, 2, 1}, {0, 2, 0});
    quad({4, 0, 0}, {4, 2, 0}, {4, 2, 1}, {4, 0, 1});
    const meshinfo::SupportList list = meshinfo::FindSupports(box, 1, 8);
    ASSERT_TRUE(list.available) << list.notFound;
    EXPECT_EQ(6, list.supportingCount);
    ASSERT_EQ(6u, list.rows.size());
    const double areas[6] = {8, 8, 4, 4, 2, 2}; // largest first
    for (size_t i = 0; i < 6; ++i)
    {
        const meshinfo::Support& row = list.rows[i];
        SCOPED_TRACE("face " + std::to_string(row.plane));
        EXPECT_DOUBLE_EQ(areas[i], row.area);
        EXPECT_DOUBLE_EQ(areas[i], row.contactArea);
        EXPECT_TRUE(row.stable);
        const double* r = row.rotation;
        const double* n = row.normal;
        EXPECT_NEAR(0.0, r[0] * n[0] + r[1] * n[1] + r[2] * n[2], 1e-12);
        EXPECT_NEAR(0.0, r[3] * n[0] + r[4] * n[1] + r[5] * n[2], 1e-12);
        EXPECT_NEAR(-1.0, r[6] * n[0] + r[7] * n[1] + r[8] * n[2], 1e-12);
    }
    EXPECT_EQ(3u, meshinfo::FindSupports(box, 0, 3).rows.size()); // at most the rows asked for
    EXPECT_EQ(6, meshinfo::FindSupports(box, 0, 3).supportingCount);
}

// With --check, the page carries the faulty edges to draw: their ends as the loaded corners.
TEST_F(PageRun, ChecksCarryTheBoundaryEdgesEnds)
{
    // the tetrahedron without its slanted face: that face's three edges are boundary edges
    Write("open.stl", BinaryStl({kTetrahedron[0], kTetrahedron[1], kTetrahedron[2]}));
    const RunResult r = Run("--check --html " + Path("open.html") + " " + Path("open.stl"));
    ASSERT_EQ(0, r.status) << r.err;
    const std::string page = Read("open.html");
    EXPECT_NE(std::string::npos, page.find("\"boundary\":3,\"nonManifold\":0")) << page.substr(0, 200);
    const std::vector<uint8_t> bytes = DecodeBase64(Between(page, "\"edges\":{\"boundary\":\"", "\""));
    ASSERT_EQ(3u * 6u * 4u, bytes.size());
    std::vector<std::vector<float>> edges;
    for (size_t e = 0; e < 3; ++e)
    {
        float ends[6];
        std::memcpy(ends, bytes.data() + e * 24, 24);
        // each edge's two ends in a fixed order, to compare as sets
        std::vector<float> a(ends, ends + 3), b(ends + 3, ends + 6);
        if (b < a)
            std::swap(a, b);
        a.insert(a.end(), b.begin(), b.end());
        edges.push_back(a);
    }
    std::sort(edges.begin(), edges.end());
    const std::vector<std::vector<float>> expected = {
        {0, 0, 1, 0, 1, 0}, {0, 0, 1, 1, 0, 0}, {0, 1, 0, 1, 0, 0}};
    EXPECT_EQ(expected, edges);
    EXPECT_NE(std::string::npos, page.find("\"nonManifold\":\"\"")); // none to draw
}

} // namespace
