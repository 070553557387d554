// The indexed OBJ read: the file's own vertex table and face indices, nothing merged. A fixture of
// every reference rule with exact indices and bits, the soup against the standard load on the shared
// models, and the checks against welding where the file repeats no vertex.
#include "api/indexed_obj_file.h"
#include "changing_file.h"
#include "readers/obj/obj_indices.h"
#include "test_support.h"
#include "utilspolygon/Mesh.h"

#include <array>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace
{

using testing_support::Bits;
using UtilsPolygon::AnalysisSummary;
using UtilsPolygon::IndexedMesh;
using UtilsPolygon::Status;

// Flattens the faces to three corner numbers each, in file order. Widening each number to 64 bits
// lets the tests compare against plain literal lists, whatever index width the mesh uses.
std::vector<uint64_t> Faces(const IndexedMesh& m)
{
    std::vector<uint64_t> out;
    for (int64_t f = 0; f < m.FaceCount(); ++f)
        for (int k = 0; k < 3; ++k)
            out.push_back(m.VertexOf(f, k));
    return out;
}

TEST(IndexedObj, KeepsTheFileVertexTableAndResolvesEveryReferenceRule)
{
    // Each corner after the third adds a triangle made of itself, the first corner of the triangle
    // before, and the third corner. The pentagon's corners resolve to 1 5 6 2 0, so its triangles
    // are 1 5 6, then 2 1 6, then 0 2 6. Triangles in another order or rotation would fail the
    // exact list below.
    const std::string obj = "# a quad, a relative triangle, a pentagon and faces left out\n"
                            "v 0 0 0\n"
                            "v 1 0 0\n"
                            "v 1 1 0\n"
                            "v 0 1 0 1\n"            // a weight is ignored
                            "v 0.1 -0 1e-50\n"       // never used: kept, in its place
                            "v 5 5\n"                // two values: no vertex
                            "v\t2 \\\n 0 0\r\n"      // a continued line: vertex 6 (index 5)
                            "f 1 2 3 4\n"            // 0 1 2, 3 0 2
                            "f -1 -5 -4\n"           // against 6 vertices: 5 1 2
                            "f 1 2 9\n"              // names no vertex: left out
                            "f 1 7 2\n"              // a vertex defined later: left out
                            "f 1 2\n"                // two corners: nothing
                            "f 0 1 2\n"              // 0 names no vertex
                            "v 2 1 0\n"              // index 6
                            "f 2/1/1 6//2 7/3 3 1\n" // 1 5 6, 2 1 6, 0 2 6
                            "g part\nf 1 2 3 # a comment\n";
    const auto loaded = UtilsPolygon::LoadIndexedObjFromMemory(obj);
    ASSERT_TRUE(loaded.Ok()) << loaded.error.message;
    const IndexedMesh& m = loaded.indexed;
    // Seven vertices fit 32-bit indices, so each index takes four bytes.
    EXPECT_EQ(m.IndexSize(), 4);
    EXPECT_EQ(Faces(m),
              (std::vector<uint64_t>{0, 1, 2, 3, 0, 2, 5, 1, 2, 1, 5, 6, 2, 1, 6, 0, 2, 6, 0, 1, 2}));
    // Seven vertices of three floats. The line "v 5 5" takes no place, so the continued vertex
    // follows index 4 directly. 1e-50 is too small for a float and reads as +0, while -0 keeps its
    // sign.
    const std::vector<float> expected = {0, 0,    0,     1,    0, 0, 1, 1, 0, 0, 1,
                                         0, 0.1f, -0.0f, 0.0f, 2, 0, 0, 2, 1, 0};
    ASSERT_EQ(m.VertexCount(), 7);
    const auto v = m.Vertices();
    // Compares bit patterns, because == would let -0 pass for +0.
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(Bits(v[i]), Bits(expected[i])) << "coordinate " << i;

    // the soup of the result is the standard load's, coordinates as read
    const auto soup = UtilsPolygon::LoadFromMemory(obj);
    ASSERT_TRUE(soup.Ok());
    const auto triangles = soup.mesh.Triangles();
    // The face counts must agree before the loop below uses one index for both results.
    ASSERT_EQ(static_cast<int64_t>(triangles.size()), m.FaceCount());
    for (int64_t f = 0; f < m.FaceCount(); ++f)
    {
        // The standard load stores each triangle's corners by value, the indexed read stores
        // numbers into one flat array. Vertex n starts at element 3 * n there, and the 12 bytes
        // compared are its three floats.
        const UtilsPolygon::_Vector3* corners[3] = {&triangles[size_t(f)].v1, &triangles[size_t(f)].v2,
                                                    &triangles[size_t(f)].v3};
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(std::memcmp(corners[k], &v[3 * m.VertexOf(f, k)], 12), 0)
                << "facet " << f << " corner " << k;
    }
}

// The soup of the indexed read against the standard load on random texts of the grammar's own bytes:
// continuations, comments, relative and invalid references, short vertices, CR line ends.
std::vector<std::array<uint32_t, 9>> SoupBits(const IndexedMesh& m)
{
    // Nine words per face: axis a of corner k lands at 3 * k + a, so corner 2's y is word 7.
    // Holding bits instead of floats lets whole vectors be compared with == while -0 and +0 stay
    // different.
    std::vector<std::array<uint32_t, 9>> out;
    const auto v = m.Vertices();
    for (int64_t f = 0; f < m.FaceCount(); ++f)
    {
        std::array<uint32_t, 9> t{};
        for (int k = 0; k < 3; ++k)
            for (int a = 0; a < 3; ++a)
                t[size_t(3 * k + a)] = Bits(v[3 * m.VertexOf(f, k) + size_t(a)]);
        out.push_back(t);
    }
    return out;
}

// A random OBJ text of up to 24 statements: vertices (some of two values), faces of 1 to 6 corners
// by every reference rule (some naming no vertex), groups; separators and line ends of every kind,
// continued lines and comments that end in a backslash.
std::string RandomObjText(std::mt19937& rng)
{
    // The fourth separator continues the line, so a single statement can spread over several
    // physical lines.
    static const char* const kSeparators[] = {" ", "\t", "  ", " \\\n ", "\f"};
    // The third line end closes a comment with a backslash. Both readers must agree on whether the
    // next line still belongs to that comment, or their faces would differ.
    static const char* const kLineEnds[] = {"\n", "\r\n", " # a comment \\\n", "\r"};
    // Whether most of these name a vertex depends on how many came before: "-4" needs four earlier
    // vertices and "7/1" needs seven. "0" and "99" name none in any text, since a text holds at
    // most 23 statements.
    static const char* const kReferences[] = {"1",   "2",    "3",     "-1", "-2", "-4",
                                              "7/1", "4//2", "5/2/1", "0",  "99"};
    static const char* const kValues[] = {"0", "1", "-0", "0.5", "1e3", "-2.25", "1e-50"};
    const auto pick = [&](const auto& table) { return std::string(table[rng() % std::size(table)]); };
    std::string text;
    // Gives 0 to 23. With 0 the text is empty, a case that the tests using this function handle
    // apart.
    const int statements = int(rng() % 24);
    for (int i = 0; i < statements; ++i)
    {
        // Of the eight equally likely values three make a vertex, four a face and one a group, so
        // there are usually some vertices for the faces to name.
        const unsigned kind = rng() % 8;
        if (kind < 3) // a vertex, sometimes of two values
        {
            text += "v";
            // About one vertex in eight gets two values. Such a line defines no vertex and so
            // shifts what every later reference means.
            for (unsigned n = rng() % 8 == 0 ? 2 : 3; n > 0; --n)
                text += pick(kSeparators) + pick(kValues);
        }
        else if (kind < 7) // a face of 1 to 6 corners
        {
            text += "f";
            for (unsigned n = 1 + rng() % 6; n > 0; --n)
                text += pick(kSeparators) + pick(kReferences);
        }
        else
            text += "g part";
        text += pick(kLineEnds);
    }
    return text;
}

TEST(IndexedObj, RandomTextsGiveTheStandardLoadsSoup)
{
    // The fixed seed repeats the same sequence of draws on each run, and the trace below prints
    // the text that failed.
    std::mt19937 rng(24);
    UtilsPolygon::LoadOptions asObj;
    // The format is forced so that detection has no say: a short random text may hold little that
    // marks it as OBJ.
    asObj.format = UtilsPolygon::Format::Obj;
    asObj.threads = 1;
    int64_t faces = 0;
    for (int round = 0; round < 400; ++round)
    {
        const std::string text = RandomObjText(rng);
        SCOPED_TRACE(text);
        const auto indexed = UtilsPolygon::LoadIndexedObjFromMemory(text, asObj);
        // An empty text is an error even with the format forced, so there is no soup to compare.
        if (text.empty())
        {
            EXPECT_EQ(indexed.error.code, Status::Empty);
            continue;
        }
        const auto soup = UtilsPolygon::LoadFromMemory(text, asObj);
        ASSERT_TRUE(indexed.Ok() && soup.Ok()) << indexed.error.message;
        // Lays out the soup's corners in the order SoupBits uses, v1 to v3 and x to z within each,
        // so equal vectors mean the same triangles in the same order.
        std::vector<std::array<uint32_t, 9>> expected;
        for (const auto& t : soup.mesh.Triangles())
            expected.push_back({Bits(t.v1.x), Bits(t.v1.y), Bits(t.v1.z), Bits(t.v2.x), Bits(t.v2.y),
                                Bits(t.v2.z), Bits(t.v3.x), Bits(t.v3.y), Bits(t.v3.z)});
        ASSERT_EQ(SoupBits(indexed.indexed), expected);
        faces += indexed.indexed.FaceCount();
    }
    // Without this the test could pass on texts whose faces were all left out, comparing empty
    // lists 400 times.
    EXPECT_GT(faces, 100); // the texts hold faces, not only statements left out
}

TEST(IndexedObj, RefusesWhatIsNotAnObjAndOptionsItCannotHonour)
{
    const std::string stl = testing_support::BinaryStl({{0, 0, 0, 1, 0, 0, 0, 1, 0}});
    const std::string ascii = "solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n"
                              "vertex 0 1 0\nendloop\nendfacet\nendsolid s\n";
    UtilsPolygon::LoadOptions centered;
    centered.placement = UtilsPolygon::Placement::Centered;
    UtilsPolygon::LoadOptions specified;
    specified.grammar = UtilsPolygon::Grammar::Specified;
    UtilsPolygon::LoadOptions asStl;
    asStl.format = UtilsPolygon::Format::BinaryStl;
    // A recognised but different format is Rejected, and bytes of no known format are
    // UnknownFormat. The last three rows hold OBJ text, so only the option can be the cause of
    // their InvalidArgument. The explicit length 12 takes in the literal's closing zero byte:
    // three control bytes, a space, seven letters and the zero.
    const struct
    {
        std::string bytes;
        UtilsPolygon::LoadOptions options;
        Status status;
    } cases[] = {
        {stl, {}, Status::Rejected},
        {ascii, {}, Status::Rejected},
        {std::string("\x01\x02\x03 nothing", 12), {}, Status::UnknownFormat},
        {"", {}, Status::Empty},
        {"v 0 0 0\n", centered, Status::InvalidArgument},
        {"v 0 0 0\n", specified, Status::InvalidArgument},
        {"v 0 0 0\n", asStl, Status::InvalidArgument},
    };
    for (const auto& c : cases)
    {
        const auto r = UtilsPolygon::LoadIndexedObjFromMemory(c.bytes, c.options);
        EXPECT_EQ(r.error.code, c.status) << r.error.message;
        // A refusal must leave no mesh behind and must carry a message, whatever its status.
        EXPECT_FALSE(r.indexed);
        EXPECT_FALSE(r.error.message.empty());
    }
    // the format forced: any text is read as OBJ
    UtilsPolygon::LoadOptions asObj;
    asObj.format = UtilsPolygon::Format::Obj;
    // The STL's lines begin with words such as "vertex" and "facet", not with the statements "v"
    // and "f", so reading it as OBJ succeeds with no face.
    const auto forced = UtilsPolygon::LoadIndexedObjFromMemory(ascii, asObj);
    ASSERT_TRUE(forced.Ok()) << forced.error.message;
    EXPECT_EQ(forced.indexed.FaceCount(), 0);

    // Starts as a non-null value that is no real handle, its own address, so that the check after
    // the first call proves the failing call cleared it.
    utilspolygon_indexed* handle = reinterpret_cast<utilspolygon_indexed*>(&handle);
    // Null bytes with a size of 3 are refused. The two calls after it cover a null place for the
    // handle and a null path.
    EXPECT_EQ(utilspolygon_load_indexed_obj_bytes(nullptr, 3, nullptr, &handle, nullptr),
              UTILSPOLYGON_INVALID_ARGUMENT);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(utilspolygon_load_indexed_obj_bytes("v", 1, nullptr, nullptr, nullptr),
              UTILSPOLYGON_INVALID_ARGUMENT);
    EXPECT_EQ(utilspolygon_load_indexed_obj_path(nullptr, nullptr, &handle, nullptr),
              UTILSPOLYGON_INVALID_ARGUMENT);
}

class IndexedObjFile : public testing_support::ScratchFolder
{
  protected:
    IndexedObjFile() : ScratchFolder("utilspolygon-indexed-obj") {}
};

TEST_F(IndexedObjFile, APathReadsAsItsBytes)
{
    const std::string obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    const auto fromFile = UtilsPolygon::LoadIndexedObjFromFile(Write("t.obj", obj));
    ASSERT_TRUE(fromFile.Ok()) << fromFile.error.message;
    EXPECT_EQ(Faces(fromFile.indexed), (std::vector<uint64_t>{0, 1, 2}));
    EXPECT_EQ(UtilsPolygon::LoadIndexedObjFromFile((dir_ / "missing.obj").string()).error.code,
              Status::Unreadable);
#if !defined(_WIN32) // as in the error tables: the directory case is checked where POSIX opens it
    EXPECT_EQ(UtilsPolygon::LoadIndexedObjFromFile(dir_.string()).error.code, Status::Unreadable);
#endif
    // The explicit length keeps the zero byte inside the name. Taken as a C string the path would
    // end there and name the file "a" instead, so it has to be refused.
    EXPECT_EQ(UtilsPolygon::LoadIndexedObjFromFile(std::string("a\0b", 3)).error.code,
              Status::InvalidArgument);
}

// An indexed read's status, vertex bits and corner numbers as one comparable text.
std::string Describe(const UtilsPolygon::detail::ApiError& error, const UtilsPolygon::detail::IndexedMesh& m)
{
    // The message is part of the text, so two failing reads must agree in wording as well as in
    // code. Vertices are written as bits, which keeps -0 apart from +0, and the index width is
    // marked because equal numbers could be stored in either table.
    std::string out = std::to_string(error.code) + ": " + error.message + "\nvertices";
    for (int64_t i = 0; i < 3 * m.vertexCount; ++i)
        out += ' ' + std::to_string(Bits(m.vertices[i]));
    out += "\nfaces" + std::string(m.Wide() ? " (wide)" : "");
    for (int64_t i = 0; i < 3 * m.faceCount; ++i)
        out += ' ' + std::to_string(m.Wide() ? m.faces64[i] : m.faces32[i]);
    return out;
}

// The file read a window at a time by both passes: the read of its bytes in memory, whatever the
// window (of one byte up), on random texts of every statement kind, continued lines and comments
// ending in a backslash cut at every byte, a face longer than the windows, and the shared models.
TEST_F(IndexedObjFile, APathReadInWindowsIsItsBytes)
{
    std::vector<std::pair<std::string, std::string>> files;
    std::mt19937 rng(23);
    // Two texts joined give up to 46 statements. The second one's faces can then refer back to
    // vertices of the first, across more window ends.
    for (int i = 0; i < 60; ++i)
        files.emplace_back("random text " + std::to_string(i), RandomObjText(rng) + RandomObjText(rng));
    std::string longFace = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf";
    // Each round adds 8 bytes, so the face statement runs to about 4000 bytes, well past the
    // windows of 1, 7 and 100. Its 2000 corners make 1998 triangles.
    for (int i = 0; i < 500; ++i)
        longFace += " 1 2 3 4";
    files.emplace_back("a face longer than the windows", longFace + "\nf 1 2 3\n");
    const utilspolygon_load_options options = utilspolygon_load_options_default();
    for (const auto& [name, bytes] : files)
    {
        if (bytes.empty())
            continue;
        SCOPED_TRACE(name + ": " + bytes);
        const std::string path = Write("windows.obj", bytes);
        UtilsPolygon::detail::IndexedMesh memory;
        UtilsPolygon::detail::ObjIndicesResult result;
        // The reference result comes from the in-memory reader itself, below the public API, since
        // the window size can be set only at that level.
        const auto memoryError = UtilsPolygon::detail::ReadObjIndices(
            bytes.data(), static_cast<int64_t>(bytes.size()), memory, result);
        for (const int64_t window : {int64_t{1}, int64_t{7}, int64_t{100}, int64_t{0}})
        {
            SCOPED_TRACE("windows of " + std::to_string(window));
            UtilsPolygon::detail::IndexedMesh fromPath;
            const auto pathError =
                UtilsPolygon::detail::ReadIndexedObjFile(path.c_str(), options, window, fromPath);
            ASSERT_EQ(Describe(memoryError, memory), Describe(pathError, fromPath));
        }
    }
    // Returns instead of skipping: the random texts above have already been checked, and a skip
    // would report the whole test as not run.
    if (testing_support::ModelsDir().empty() ||
        !std::filesystem::is_directory(testing_support::ModelsDir() / "obj"))
        return;
    int models = 0;
    for (const auto& entry : std::filesystem::directory_iterator(testing_support::ModelsDir() / "obj"))
    {
        SCOPED_TRACE(entry.path().string());
        const std::string bytes = testing_support::ReadFile(entry.path());
        UtilsPolygon::detail::IndexedMesh memory, fromPath;
        UtilsPolygon::detail::ObjIndicesResult result;
        const auto memoryError = UtilsPolygon::detail::ReadObjIndices(
            bytes.data(), static_cast<int64_t>(bytes.size()), memory, result);
        // windows of 4 KiB: every model's statements are cut at many window ends
        const auto pathError =
            UtilsPolygon::detail::ReadIndexedObjFile(entry.path().string().c_str(), options, 4096, fromPath);
        ASSERT_EQ(Describe(memoryError, memory), Describe(pathError, fromPath));
        ++models;
    }
    std::printf("%d OBJ models read from their paths in windows\n", models);
}

#if !defined(_WIN32)
// Another writer shrinks and grows the file during the reads: each gives the tables of some version
// of it or says the file changed; none may stop the process.
TEST_F(IndexedObjFile, AFileThatShrinksOrGrowsIsReported)
{
    std::string text;
    // Builds at least 2 MiB, so that a read takes long enough for the writer to interfere. Faces
    // begin with the third vertex because "-3" needs three vertices before it, so the unchanged
    // text has no face to leave out.
    for (int i = 1; text.size() < (size_t{2} << 20); ++i)
        text += "v " + std::to_string(i % 13) + " 1 -" + std::to_string(i) + "\n" +
                (i >= 3 ? "f -1 -2 -3\n" : "");
    const std::string path = Write("changing.obj", text);
    int changed = 0;
    {
        // The inner block bounds the life of the writer, which is gone before the count is
        // printed.
        const testing_support::ChangingFile changing(path, text, std::chrono::microseconds(300));
        for (int i = 0; i < 40; ++i)
        {
            UtilsPolygon::detail::IndexedMesh m;
            const auto error = UtilsPolygon::detail::ReadIndexedObjFile(
                path.c_str(), utilspolygon_load_options_default(), i % 2 ? 4096 : 0, m);
            // Any other code fails the test. A file cut in the middle of a statement must not
            // surface as a different error.
            EXPECT_TRUE(error.code == UTILSPOLYGON_OK || error.code == UTILSPOLYGON_CHANGED_WHILE_READ)
                << error.message;
            changed += error.code == UTILSPOLYGON_CHANGED_WHILE_READ;
        }
    }
    // The count is printed and not checked, because how many reads meet a change depends on
    // timing.
    std::printf("%d of 40 reads saw the file change\n", changed);
}
#endif

// Whether the used vertices are pairwise different as floats (+0 == -0) and none has a NaN: then
// welding numbers them otherwise but finds the same vertices.
bool UsedVerticesDistinct(const IndexedMesh& m)
{
    // Only vertices that some face names are marked. Welding starts from the triangles and never
    // sees the others, so repeats among unused vertices do not matter.
    std::vector<bool> used(static_cast<size_t>(m.VertexCount()));
    for (int64_t f = 0; f < m.FaceCount(); ++f)
        for (int k = 0; k < 3; ++k)
            used[m.VertexOf(f, k)] = true;
    std::set<std::array<float, 3>> seen;
    const auto v = m.Vertices();
    for (size_t i = 0; i < used.size(); ++i)
    {
        if (!used[i])
            continue;
        // Adding 0.0f turns -0 into +0 and leaves other numbers as they are, so (0, 1, 0) and (-0,
        // 1, 0) count as one repeated vertex.
        const std::array<float, 3> p = {v[3 * i] + 0.0f, v[3 * i + 1] + 0.0f, v[3 * i + 2] + 0.0f};
        // The NaN tests must come before the insert: a NaN has no place in the set's ordering and
        // would break its lookups. A NaN is the one value that differs from itself.
        if (p[0] != p[0] || p[1] != p[1] || p[2] != p[2] || !seen.insert(p).second)
            return false;
    }
    return true;
}

// Does not compare vertex_count, so a test that depends on it has to check it itself, as the cube
// test does.
void ExpectSameChecks(const AnalysisSummary& a, const AnalysisSummary& b)
{
    EXPECT_EQ(a.facet_count, b.facet_count);
    EXPECT_EQ(a.edge_count, b.edge_count);
    EXPECT_EQ(a.shell_count, b.shell_count);
    EXPECT_EQ(a.closed_shell_count, b.closed_shell_count);
    // Pointers to members let one loop cover the five results of the same type. Comparing their
    // bytes takes in every member of utilspolygon_check_count, not just one total.
    const utilspolygon_check_count AnalysisSummary::*counts[] = {
        &AnalysisSummary::boundary_edges, &AnalysisSummary::non_manifold_edges,
        &AnalysisSummary::same_direction_edges, &AnalysisSummary::degenerate_facets,
        &AnalysisSummary::duplicate_facets};
    for (const auto count : counts)
        EXPECT_EQ(std::memcmp(&(a.*count), &(b.*count), sizeof(utilspolygon_check_count)), 0);
    // Area and volume must match to the last bit. Floating-point sums depend on order, so this
    // also expects both analyses to take the same facets in the same order.
    EXPECT_EQ(std::bit_cast<uint64_t>(a.area), std::bit_cast<uint64_t>(b.area));
    EXPECT_EQ(std::bit_cast<uint64_t>(a.signed_volume), std::bit_cast<uint64_t>(b.signed_volume));
    EXPECT_EQ(a.watertight, b.watertight);
    EXPECT_EQ(a.consistently_oriented, b.consistently_oriented);
}

TEST(IndexedObj, ACubeOfQuadsChecksAsItsWeldedLoad)
{
    // Six quads over eight shared corners, each wound to face outward, so the signed volume is +1.
    // They give 12 triangles and 18 edges: the cube's 12 and one diagonal per quad. That fits a
    // closed surface, as 8 - 18 + 12 = 2.
    const std::string cube = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nv 0 0 1\nv 1 0 1\nv 0 1 1\nv 1 1 1\n"
                             "f 1 3 4 2\nf 5 6 8 7\nf 1 2 6 5\nf 3 7 8 4\nf 1 5 7 3\nf 2 4 8 6\n";
    const auto indexed = UtilsPolygon::LoadIndexedObjFromMemory(cube);
    ASSERT_TRUE(indexed.Ok()) << indexed.error.message;
    const auto checked = UtilsPolygon::Analyze(indexed.indexed);
    ASSERT_TRUE(checked.Ok());
    const AnalysisSummary s = checked.analysis.Summary();
    EXPECT_EQ(s.facet_count, 12);
    EXPECT_EQ(s.vertex_count, 8);
    EXPECT_EQ(s.edge_count, 18);
    EXPECT_EQ(s.watertight, 1);
    EXPECT_EQ(s.consistently_oriented, 1);
    EXPECT_NEAR(s.signed_volume, 1.0, 1e-12);
    const auto welded = UtilsPolygon::Analyze(UtilsPolygon::LoadFromMemory(cube).mesh);
    ASSERT_TRUE(welded.Ok());
    ExpectSameChecks(s, welded.analysis.Summary());
}

TEST(IndexedObj, SharedModelsGiveTheStandardLoadsTrianglesAndItsChecks)
{
    SKIP_WITHOUT_MODELS();
    const auto dir = testing_support::ModelsDir() / "obj";
    if (!std::filesystem::is_directory(dir))
        GTEST_SKIP() << "no obj folder among the shared models";
    int compared = 0, checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
    {
        const std::string path = entry.path().string();
        SCOPED_TRACE(path);
        UtilsPolygon::LoadOptions serial;
        serial.threads = 1;
        const auto soup = UtilsPolygon::LoadFromFile(path, serial);
        const auto indexed = UtilsPolygon::LoadIndexedObjFromFile(path);
        // The two loads must agree on refusals too: a file that the standard load fails on, or
        // reads as another format, must not succeed as an indexed OBJ.
        if (!soup.Ok() || soup.mesh.Info().format != UtilsPolygon::Format::Obj)
        {
            EXPECT_FALSE(indexed.Ok()) << "a file the load does not read as OBJ";
            continue;
        }
        ASSERT_TRUE(indexed.Ok()) << indexed.error.message;
        const IndexedMesh& m = indexed.indexed;
        const auto triangles = soup.mesh.Triangles();
        ASSERT_EQ(static_cast<int64_t>(triangles.size()), m.FaceCount());
        const auto v = m.Vertices();
        // Mismatches are counted and checked once after the loop, so a bad model gives one failure
        // and not one for each corner.
        int64_t differing = 0;
        for (int64_t f = 0; f < m.FaceCount(); ++f)
        {
            const UtilsPolygon::_Vector3* corners[3] = {&triangles[size_t(f)].v1, &triangles[size_t(f)].v2,
                                                        &triangles[size_t(f)].v3};
            for (int k = 0; k < 3; ++k)
                differing += std::memcmp(corners[k], &v[3 * m.VertexOf(f, k)], 12) != 0;
        }
        EXPECT_EQ(differing, 0);
        ++compared;
        // Where used vertices repeat, welding joins faces that the file keeps apart. Two triangles
        // that meet along an edge but have their own copies of its ends share it only after
        // welding, so the edge and shell counts would rightly differ.
        if (!UsedVerticesDistinct(m))
            continue;
        const auto own = UtilsPolygon::Analyze(m, {});
        const auto welded = UtilsPolygon::Analyze(soup.mesh);
        ASSERT_TRUE(own.Ok() && welded.Ok());
        ExpectSameChecks(own.analysis.Summary(), welded.analysis.Summary());
        // Shells are compared by position in the list, so their order must match as well as their
        // contents.
        const auto ownShells = own.analysis.Shells(), weldedShells = welded.analysis.Shells();
        ASSERT_EQ(ownShells.size(), weldedShells.size());
        for (size_t i = 0; i < ownShells.size(); ++i)
            EXPECT_EQ(std::memcmp(&ownShells[i], &weldedShells[i], sizeof ownShells[i]), 0) << "shell " << i;
        ++checked;
    }
    // Fails when the folder exists but holds nothing that reads as OBJ, since the loop would then
    // have compared nothing. The number checked against welding is only printed.
    EXPECT_GT(compared, 0);
    std::printf("%d OBJ models compared, %d of them checked against welding\n", compared, checked);
}

} // namespace
