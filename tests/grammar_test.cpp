// The standard grammar of the text formats: real-world variants, rejections with their place, and
// the shared models through both grammars.
#include "standard_grammar_diff.h"
#include "test_support.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <map>
#include <span>
#include <utilspolygon/LibraryOpenGL.h>
#include <utilspolygon/Mesh.h>

using UtilsPolygon::Grammar;
using UtilsPolygon::LoadOptions;
using UtilsPolygon::MeshPart;
using UtilsPolygon::Status;

namespace
{

UtilsPolygon::LoadResult Load(const std::string& text, Grammar grammar, int32_t threads = 1,
                              const std::string& name = "")
{
    LoadOptions options;
    options.grammar = grammar;
    options.threads = threads;
    options.nameHint = name;
    return UtilsPolygon::LoadFromMemory(text, options);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool SameBits(std::span<const UtilsPolygon::_Triangle> a, std::span<const UtilsPolygon::_Triangle> b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size_bytes()) == 0);
}

std::string Facet(const char* v1, const char* v2, const char* v3)
{
    return std::string(" facet normal 0 0 0\n  outer loop\n   vertex ") + v1 + "\n   vertex " + v2 +
           "\n   vertex " + v3 + "\n  endloop\n endfacet\n";
}

const std::string kA = Facet("0 0 0", "1 0 0", "0 1 0");
const std::string kB = Facet("0 0 1", "1 0 1", "0 1.5 1");
const std::string kObjSquare = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";

struct Variant
{
    const char* name;
    std::string text;
    int64_t triangles; // -1: rejected
    // the same model as the class reads it, or empty: the standard read must give its bits
    std::string canonical;
    const char* note = ""; // a note (accepted) or a part of the message (rejected) that must appear
    std::vector<MeshPart> parts = {};
    int64_t line = 0; // of a rejection
};

// One row per variant that real exporters and other projects' test files show.
std::vector<Variant> Variants()
{
    const std::string canonicalAB = "solid a\n" + kA + kB + "endsolid a\n";
    const std::string canonicalA = "solid a\n" + kA + "endsolid a\n";
    return {
        {"multi-solid (one solid per patch)",
         "solid inlet\n" + kA + "endsolid inlet\nsolid outlet\n" + kB + "endsolid outlet\n",
         2,
         canonicalAB,
         "",
         {{"inlet", 0, 1}, {"outlet", 1, 1}}},
        {"names with keywords and ou",
         "solid mouse outlet cloud facet vertex endloop\n" + kA + "endsolid mouse\n",
         1,
         canonicalA,
         "",
         {{"mouse outlet cloud facet vertex endloop", 0, 1}}},
        {"empty solid", "solid x\nendsolid x\n", 0, "", "the solid holds no facet", {{"x", 0, 0}}},
        {"a file of empty solids", "solid a\nendsolid a\nsolid b\nendsolid\n", 0, "",
         "the 2 solids hold no facet"},
        {"capitals",
         "SOLID PART\n FACET NORMAL 0 0 1\n  OUTER LOOP\n   VERTEX 0 0 0\n   VERTEX 1 0 0\n   VERTEX 0 1 0\n"
         "  ENDLOOP\n ENDFACET\nENDSOLID PART\n",
         1, canonicalA},
        {"TABs and white space of every kind",
         "solid\tt\n\tfacet\tnormal\t0\t0\t1\n\t\touter\tloop\n\t\t\tvertex\t0\t0\t0\n\f\vvertex\t1 \t 0\t0\n"
         "vertex\t0\t1\t0\n\t\tendloop\n\tendfacet\nendsolid\tt\n",
         1, canonicalA},
        {"CR-only line ends",
         "solid a\r facet normal 0 0 1\r outer loop\r vertex 0 0 0\r vertex 1 0 0\r vertex 0 1 0\r"
         " endloop\r endfacet\rendsolid a\r",
         1, canonicalA},
        {"missing last endsolid", "solid a\n" + kA + kB, 2, canonicalAB,
         "the last solid has no \"endsolid\""},
        {"stray control byte",
         "solid a\n" + kA + "\x01" + kB + "endsolid a\n",
         -1,
         "",
         "expected \"facet\" or \"endsolid\", found \"?\", at line 9, column 1; it holds the control byte "
         "0x01 at line 9, column 1",
         {},
         9},
        {"byte that is not UTF-8",
         "solid a\n" + Facet("0 0 0", "1 0 0", "0 1\xFF 0") + "endsolid a\n",
         -1,
         "",
         "the coordinate \"1?\" is not a number, at line 6, column 13; it holds the byte 0xFF, which is not "
         "UTF-8",
         {},
         6},
        {"four vertices",
         "solid a\n" + Facet("0 0 0", "1 0 0", "0 1 0\n vertex 1 1 1") + "endsolid a\n",
         -1,
         "",
         "a fourth \"vertex\" in one loop",
         {},
         7},
        {"two vertices",
         "solid a\n facet normal 0 0 1\n outer loop\n vertex 0 0 0\n vertex 1 0 0\n endloop\n",
         -1,
         "",
         "a loop closed with 2 vertices instead of 3, at line 6, column 2",
         {},
         6},
        {"a coordinate that is not one number",
         "solid a\n" + Facet("0 0 0", "1 0 0", "0 1 0x") + "endsolid\n",
         -1,
         "",
         "the coordinate \"0x\" is not a number",
         {},
         6},
        {"a solid inside a solid",
         "solid a\n" + kA + "solid b\n" + kB,
         -1,
         "",
         "a \"solid\" before the \"endsolid\" of the solid before it",
         {},
         9},
        {"OBJ: TABs", kObjSquare + "v\t0\t0\t1\nf\t1\t2\t5\n", 1, kObjSquare + "v 0 0 1\nf 1 2 5\n"},
        {"OBJ: continuation lines", "v 0 0 0\nv 1 \\\n 0 0\nv 1 1 0\nf 1 2 \\\r\n3\n", 1,
         "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n"},
        {"OBJ: invalid corners", kObjSquare + "f 1 2 3\nf 0 1 2\nf 1 2 9\nf 1 2 3 -5\n", 1,
         kObjSquare + "f 1 2 3\n",
         "3 faces refer to vertices that do not exist (first: line 6); they were left out"},
        {"OBJ: a corner before its vertex", "f 1 2 3\n" + kObjSquare + "f 1 2 3\n", 1,
         kObjSquare + "f 1 2 3\n",
         "1 face refers to vertices that do not exist (first: line 1); it was left out"},
        {"OBJ: relative corners, groups and objects",
         "o box\n" + kObjSquare + "g front\nf -4 -3 -2 -1\ng back # a comment\nf 1 3 2\n",
         3,
         kObjSquare + "f 1 2 3 4\nf 1 3 2\n",
         "",
         {{"box", 0, 0}, {"front", 0, 2}, {"back", 2, 1}}},
        {"OBJ: a \"#\" inside a token", "v 1.#IND 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3 # 4\n", 1,
         "v 1 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"},
    };
}

void ExpectVariant(const Variant& v, int32_t threads)
{
    const UtilsPolygon::LoadResult r = Load(v.text, Grammar::Standard, threads);
    if (v.triangles < 0)
    {
        EXPECT_EQ(Status::Rejected, r.error.code) << r.error.message;
        EXPECT_NE(std::string::npos, r.error.message.find(v.note)) << r.error.message;
        EXPECT_EQ(v.line, r.error.line) << r.error.message;
        return;
    }
    ASSERT_TRUE(r.Ok()) << r.error.message;
    const UtilsPolygon::MeshInfo info = r.mesh.Info();
    EXPECT_EQ(Grammar::Standard, info.grammar);
    EXPECT_EQ(v.triangles, r.mesh.TriangleCount());
    if (*v.note != '\0')
    {
        EXPECT_TRUE(std::any_of(info.notes.begin(), info.notes.end(),
                                [&](const std::string& n) { return n.find(v.note) != std::string::npos; }))
            << testing::PrintToString(info.notes);
    }
    if (!v.parts.empty())
    {
        ASSERT_EQ(v.parts.size(), info.parts.size());
        for (size_t i = 0; i < v.parts.size(); ++i)
        {
            EXPECT_EQ(v.parts[i].name, info.parts[i].name);
            EXPECT_EQ(v.parts[i].first, info.parts[i].first);
            EXPECT_EQ(v.parts[i].count, info.parts[i].count);
        }
    }
    if (!v.canonical.empty())
    {
        const UtilsPolygon::LoadResult c = Load(v.canonical, Grammar::Specified);
        ASSERT_TRUE(c.Ok()) << c.error.message;
        EXPECT_TRUE(SameBits(c.mesh.Triangles(), r.mesh.Triangles()));
        const UtilsPolygon::_MinMax a = c.mesh.Bounds(), b = r.mesh.Bounds();
        EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
    }
}

} // namespace

TEST(StandardGrammar, RealWorldVariants)
{
    for (const Variant& v : Variants())
        for (const int32_t threads : {1, 0})
        {
            SCOPED_TRACE(std::string(v.name) + ", threads " + std::to_string(threads));
            ExpectVariant(v, threads);
        }
}

// The same texts by the class's rules: what the standard grammar fixes is what they got wrong.
TEST(StandardGrammar, SpecifiedGrammarKeepsTheClassRules)
{
    const std::string multi =
        "solid inlet\n" + kA + "endsolid inlet\nsolid cloud\n" + kB + "endsolid cloud\n";
    const UtilsPolygon::LoadResult r = Load(multi, Grammar::Specified);
    EXPECT_EQ(Status::Rejected, r.error.code);
    EXPECT_NE(std::string::npos, r.error.message.find("a loop closed with 0 vertices")) << r.error.message;
    const UtilsPolygon::LoadResult obj = Load(kObjSquare + "f 1 2 9\n", Grammar::Specified);
    ASSERT_TRUE(obj.Ok());
    EXPECT_EQ(1, obj.mesh.TriangleCount());
    EXPECT_EQ(Grammar::Specified, obj.mesh.Info().grammar);
    EXPECT_TRUE(obj.mesh.Info().parts.empty());
}

// A text that starts with "solid" and holds a stray byte is an ASCII STL whose reader says where,
// never a binary STL of garbage records; a binary file whose header starts with "solid" stays binary.
TEST(StandardGrammar, DetectionOfTextWithStrayBytes)
{
    std::string text = "solid a\n" + kA + kA + kA + kA + kA + kA + kA + "endsolid a\n";
    text[40] = '\x1A';
    const UtilsPolygon::Detection d =
        UtilsPolygon::DetectFormat(text.data(), static_cast<int64_t>(text.size()));
    EXPECT_EQ(UtilsPolygon::Format::AsciiStl, d.format) << d.reason;
    const UtilsPolygon::LoadResult r = Load(text, Grammar::Standard);
    EXPECT_EQ(Status::Rejected, r.error.code);
    EXPECT_NE(std::string::npos, r.error.message.find("control byte 0x1A")) << r.error.message;

    std::string binary =
        testing_support::BinaryStl({{0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 0, 1, 1, 0, 1, 0, 1, 1}});
    std::memcpy(binary.data(), "solid binary", 12);
    binary += "xx"; // no longer the size its count gives
    const UtilsPolygon::Detection b =
        UtilsPolygon::DetectFormat(binary.data(), static_cast<int64_t>(binary.size()));
    EXPECT_EQ(UtilsPolygon::Format::BinaryStl, b.format) << b.reason;
}

// Every shared model through both grammars: the specified one is checked against the class in
// api_test.cpp; the standard one reads what a token-based loader reads where the manifest says the
// readers agree (with the class's bits: the conversion is the same), and otherwise what is listed.
TEST(StandardGrammar, SharedModels)
{
    SKIP_WITHOUT_MODELS();
    // the files where the class's byte triggers and a conventional loader differ; -1: rejected
    const std::map<std::string, int64_t> differing = {
        {"stl-ascii/openfoam-outlet.stl", 2},
        {"stl-ascii/openfoam-opencfd_box.stl", 12},
        {"stl-ascii/openfoam-straightDuct.stl", 10400},
        {"stl-ascii/openscad-toomanyvertices.stl", -1}, // a loop of four vertices
        {"stl-ascii/openscad-invalidvertex.stl", -1},   // a coordinate "blah"
        {"stl-ascii/trimesh-stl_empty_ascii.stl", 0},
        {"stl-ascii/admesh-block.stl", 12},         // keywords in capitals
        {"stl-ascii/numpy-stl-HalfDonut.stl", 288}, // its last two facets in capitals
        {"obj/trimesh-face_in_group_name.obj", 0},
        {"obj/trimesh-face_in_group_name_mid_file.obj", 2},
        {"obj/trimesh-wallhole.obj", 66},
        {"obj/tinyobj-mtl_filename_with_whitespace.obj", 12},
        {"obj/assimp-box_UTF16BE.obj", 0},
        {"obj/assimp-malformed.obj", 8}, // two faces name vertices that do not exist
    };
    int checked = 0;
    for (const testing_support::ManifestRow& row : testing_support::ManifestRows())
    {
        if (row.format == "binary STL")
            continue;
        SCOPED_TRACE(row.file);
        const std::string bytes = testing_support::ReadFile(testing_support::ModelsDir() / row.file);
        const UtilsPolygon::LoadResult standard = Load(bytes, Grammar::Standard, 1, row.file);
        const UtilsPolygon::LoadResult parallel = Load(bytes, Grammar::Standard, 0, row.file);
        EXPECT_EQ(standard.error.message, parallel.error.message);
        EXPECT_TRUE(SameBits(standard.mesh.Triangles(), parallel.mesh.Triangles()));
        const int64_t triangles = standard.mesh ? standard.mesh.TriangleCount() : -1;
        if (row.format == "ASCII STL")
        {
            const testing_support::ExactBuffer buffer(bytes);
            EXPECT_EQ("", testing_support::StandardStlDifference(buffer, {3, 4096}));
        }
        else
        {
            const testing_support::ExactBuffer buffer(bytes);
            EXPECT_EQ("", testing_support::StandardObjDifference(buffer, {3, 4096}));
        }
        const auto listed = differing.find(row.file);
        if (listed != differing.end())
            EXPECT_EQ(listed->second, triangles) << standard.error.message;
        else
        {
            ASSERT_NE(std::string::npos, row.agreement.find("agree")) << row.agreement;
            const UtilsPolygon::LoadResult specified = Load(bytes, Grammar::Specified, 1, row.file);
            // "refused (tinyobjloader); assimp agrees": the class's count is the other loader's
            const int64_t conventional =
                IsDigit(row.conventional[0]) ? std::stoll(row.conventional) : specified.mesh.TriangleCount();
            EXPECT_EQ(conventional, triangles) << standard.error.message;
            // "v 1.#IND ...": the class takes the "#" for a comment and drops the vertex line (its
            // corners then read zeros); the standard grammar reads the token's number, 1
            const bool sameVertices = row.file != "obj/tinyobj-test-nan.obj";
            EXPECT_EQ(sameVertices, SameBits(specified.mesh.Triangles(), standard.mesh.Triangles()));
        }
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

// The texts and 40 random edits of each with `bytes`, read on one and three threads in pieces of 1,
// 9 and 200 bytes: `difference` names what differs from the serial read.
template <class Difference>
void ExpectThreadsGiveTheSerialRead(std::vector<std::string> texts, std::string_view bytes, uint64_t seed,
                                    Difference&& difference)
{
    std::mt19937_64 rng(seed);
    for (size_t t = 0, n = texts.size(); t < n; ++t)
        for (int round = 0; round < 40; ++round)
        {
            std::string edited = texts[t];
            testing_support::Mutate(edited, rng, bytes, 4, 6);
            texts.push_back(edited);
        }
    for (const std::string& text : texts)
    {
        SCOPED_TRACE(text);
        const testing_support::ExactBuffer buffer(text);
        for (const int64_t chunk : {1, 9, 200})
            for (const int threads : {1, 3})
                ASSERT_EQ("", difference(buffer, {threads, chunk}))
                    << "chunk " << chunk << ", threads " << threads;
    }
}

// The read on threads, in pieces of a few bytes that start in every state of the grammar, against
// the serial read: the variants and random edits of them with the bytes that matter to it.
TEST(ConcurrencyStandardStl, ThreadsGiveTheSerialRead)
{
    std::vector<std::string> texts;
    for (const Variant& v : Variants())
        if (v.text.rfind("solid", 0) == 0 || v.text.rfind("SOLID", 0) == 0)
            texts.push_back(v.text);
    ASSERT_FALSE(texts.empty());
    std::string many = "solid many\n";
    for (int i = 0; i < 40; ++i)
        many += i % 9 == 4 ? "endsolid many\nsolid more\n" : i % 2 ? kA : kB;
    texts.push_back(many + "endsolid more\n");
    ExpectThreadsGiveTheSerialRead(texts, " \n\r\tfacetnormalouterloopvertexendsolidFACET0123.e-\x01", 21,
                                   testing_support::StandardStlDifference);
}

// The same for OBJ: pieces of whole statements, continuation lines across their boundaries, faces
// left out in every piece, groups and objects.
TEST(ConcurrencyStandardObj, ThreadsGiveTheSerialRead)
{
    std::vector<std::string> texts;
    for (const Variant& v : Variants())
        if (std::string_view(v.name).rfind("OBJ", 0) == 0)
            texts.push_back(v.text);
    std::string many = "o many\n";
    for (int i = 0; i < 60; ++i)
        many += "v " + std::to_string(i % 7) + " " + std::to_string(i % 5) + " \\\n " + std::to_string(i) +
                "\nf -1 -2 -3\n" + (i % 9 == 4 ? "g g" + std::to_string(i) + "\nf 1 2 3 4 99\n" : "") +
                (i % 4 == 0 ? "f 1 2 3 4 5\r\n" : "");
    texts.push_back(many);
    // vertex lines that the second reading only counts: too few values, and values whose text is
    // not a plain decimal (the count must agree with the conversion on where each one ends)
    texts.push_back(kObjSquare +
                    "v 1 2\nv 0x1p3 nan(q1) -inf\nv 1.#IND 2e 3x\nv +.5 -0 1e-999\\\n\nv 7\tf 8\n" +
                    "f -1 -2 -3 -4\nf -5 -6 -7\nv\t1 2 \\\n\nf 1 2 3 5 6 7 8 9\n");
    // a triangle every two bytes: more than the storage's first guess, which then grows
    std::string fan = kObjSquare + "f";
    for (int i = 0; i < 300; ++i)
        fan += " 1 2 3 4";
    texts.push_back(fan + "\nf 1 2 3\n");
    ExpectThreadsGiveTheSerialRead(texts, " \n\r\t\\#fvgo0123-/.", 22,
                                   testing_support::StandardObjDifference);
}

// Long runs of vertex statements, which the threaded read's second reading jumps over: runs with
// blank lines, values that make no vertex, continuation lines and CR LF inside them, runs broken by
// comments, texture lines and groups, faces that name vertices before, inside and after a run (in
// other pieces too), and a run that ends the text without a line end; in pieces large enough to
// hold whole runs, and random edits of the texts.
TEST(ConcurrencyStandardObj, VertexRunsGiveTheSerialRead)
{
    std::string runs;
    for (int block = 0; block < 6; ++block)
    {
        for (int i = 0; i < 150; ++i)
        {
            runs += "v " + std::to_string(i % 11) + "." + std::to_string(block) + " " +
                    std::to_string(i % 7) + " " + std::to_string(block) + (block == 2 ? "\r\n" : "\n");
            if (i % 37 == 5)
                runs += "\n  \t\n";
            if (i % 53 == 7)
                runs += "v 1 2\nv 1 2 3 4\nv 4 5 \\\n 6\n";
            if (block == 3 && i == 70)
                runs += "# a comment\nvt 0 1\n";
            if (block == 4 && i == 90)
                runs += "g mid\n";
        }
        runs += "f 1 2 3\nf -1 -2 -3 -4\nf " + std::to_string(150 * block + 40) + " -150 -300\nf 1 2 " +
                std::to_string(150 * block + 400) + "\n";
    }
    std::vector<std::string> texts{runs, runs + "v 9 9 9\nv 8 8 8", kObjSquare + "f 1 2 3\n" + runs};
    std::mt19937_64 rng(23);
    for (size_t t = 0, n = texts.size(); t < n; ++t)
        for (int round = 0; round < 6; ++round)
        {
            std::string edited = texts[t];
            testing_support::Mutate(edited, rng, " \n\r\t\\#fvgo0123-", 4, 6);
            texts.push_back(edited);
        }
    for (const std::string& text : texts)
    {
        const testing_support::ExactBuffer buffer(text);
        for (const int64_t chunk : {700, 2500, 9000})
            ASSERT_EQ("", testing_support::StandardObjDifference(buffer, {3, chunk}))
                << "chunk " << chunk << ": " << testing::PrintToString(text);
    }
}

// The runs of vertices that the second reading jumps over still count as read for the reading
// stage's progress: every byte of the text is read or left out at least once in each reading.
TEST(ConcurrencyStandardObj, VertexRunsCountAsRead)
{
    class CoveringSource final : public UtilsPolygon::detail::TextSource
    {
      public:
        explicit CoveringSource(const std::string& text)
            : TextSource(static_cast<int64_t>(text.size()), 512), bytes(text), times(text.size())
        {
        }
        void Skipped(int64_t offset, int64_t count) override { Cover(offset, count); }
        int MinimumTimes() const
        {
            int least = INT_MAX;
            for (const std::atomic<int>& t : times)
                least = std::min(least, t.load());
            return least;
        }

      protected:
        bool ReadAt(int64_t offset, char* into, int64_t count) override
        {
            std::memcpy(into, bytes.data() + offset, static_cast<size_t>(count));
            Cover(offset, count);
            return true;
        }

      private:
        void Cover(int64_t offset, int64_t count)
        {
            for (int64_t i = offset; i < offset + count; ++i)
                ++times[static_cast<size_t>(i)];
        }
        const std::string& bytes;
        std::vector<std::atomic<int>> times;
    };
    std::string text;
    for (int block = 0; block < 4; ++block)
    {
        for (int i = 0; i < 200; ++i)
            text += "v " + std::to_string(i) + " " + std::to_string(block) + " 1.5\n";
        text += "f 1 2 3\nf -1 -2 -3\n";
    }
    CoveringSource source(text);
    std::vector<UtilsPolygon::_Triangle> records;
    UtilsPolygon::_MinMax bounds{};
    const UtilsPolygon::detail::StandardObjResult result =
        UtilsPolygon::detail::LoadStandardObj(source,
                                              [&records](int64_t n, int64_t) -> UtilsPolygon::_Triangle*
                                              {
                                                  records.resize(static_cast<size_t>(n) + 1);
                                                  return records.data();
                                              },
                                              &bounds, UtilsPolygon::detail::Placement::AsRead, {3, 2500});
    ASSERT_EQ(8, result.records);
    EXPECT_LE(2, source.MinimumTimes());
}
