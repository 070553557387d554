// The writers: every format read back gives the same triangles, the same bytes on every thread
// count, and a path write that never replaces what it must keep.
#include "test_support.h"
#include "utilspolygon/Mesh.h"
#include "writers/stl_binary_writer.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>
#include <thread>
#include <unistd.h>

using testing_support::Bits;
using UtilsPolygon::_Triangle;
using UtilsPolygon::Format;
using UtilsPolygon::LoadOptions;
using UtilsPolygon::Placement;
using UtilsPolygon::Status;
using UtilsPolygon::WriteOptions;
namespace fs = std::filesystem;

namespace
{

constexpr Format kFormats[] = {Format::BinaryStl, Format::AsciiStl, Format::Obj};

// The nine numbers are v1, v2 and v3 in turn. The normal stays zero, because the writers work it
// out from the vertices.
_Triangle Facet(std::array<float, 9> v)
{
    return _Triangle{{0, 0, 0}, {v[0], v[1], v[2]}, {v[3], v[4], v[5]}, {v[6], v[7], v[8]}};
}

// Floats that text round trips get wrong when written with too few digits or by a locale: the
// neighbours of 0.1, subnormals, the extremes, -0, integers past 2^24, infinities.
std::vector<_Triangle> HardFloats()
{
    const float denormMin = std::numeric_limits<float>::denorm_min();
    const float max = std::numeric_limits<float>::max();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<_Triangle> t = {
        Facet({0.1f, std::nextafter(0.1f, 1.0f), std::nextafter(0.1f, 0.0f), 1, 0, 0, 0, 1, 0}),
        Facet({denormMin, -denormMin, 1.1754942e-38f, 0, 1e-45f, 3e-39f, -0.0f, 0.0f, -0.0f}),
        Facet({max, -max, 16777217.0f, 1e38f, -3.4028233e38f, 123456792.0f, 1, 2, 3}),
        Facet({inf, -inf, 0, 1, 1, 1, 2, 2, 2}),
        Facet({1.0f / 3, 2.0f / 3, -1.0f / 7, 5e-8f, 2.8e-45f, 9.999999e-5f, 1e10f, 1e-10f, 33554436.0f}),
    };
    // The seed is fixed and the generator's sequence is set by the C++ standard, so a failure
    // comes back with the same facets.
    std::mt19937 rng(25);
    for (int i = 0; i < 400; ++i)
    {
        std::array<float, 9> v;
        for (float& c : v)
        {
            uint32_t bits = static_cast<uint32_t>(rng());
            // An exponent of all ones means infinity or NaN. Clearing bit 30 turns that exponent
            // from 255 into 127: 0x7FC00000, a NaN, becomes 0x3FC00000, which is 1.5. Random
            // infinities are changed as well, so the infinities come from the table above.
            if ((bits & 0x7F800000u) == 0x7F800000u) // no NaN: its payload is not part of a float's value
                bits &= 0xBFFFFFFFu;
            // Random bits spread the values over all exponents, where a uniform range would give
            // hardly any tiny numbers.
            c = std::bit_cast<float>(bits);
        }
        t.push_back(Facet(v));
    }
    return t;
}

// Reads bytes in the format they were written in, without relying on detection, and leaves the
// coordinates where the file has them, since a moved model could not match bit for bit.
std::vector<_Triangle> ReadBack(const std::string& bytes, Format format)
{
    LoadOptions options;
    options.format = format;
    options.placement = Placement::AsRead;
    const auto loaded = UtilsPolygon::LoadFromMemory(bytes, options);
    // EXPECT and not ASSERT, because a GoogleTest ASSERT returns without a value and this function
    // has to return one.
    EXPECT_TRUE(loaded.Ok()) << loaded.error.message;
    const auto t = loaded.mesh.Triangles();
    // The triangles are copied out because the mesh that holds them ends with this function.
    return std::vector<_Triangle>(t.begin(), t.end());
}

// The vertices bit for bit, and the normals as the loader recomputes them from those vertices.
void ExpectSameVertices(const std::vector<_Triangle>& expected, const std::vector<_Triangle>& actual,
                        const std::string& what)
{
    // The sizes must match before the loop, which indexes both lists by the length of the first.
    ASSERT_EQ(expected.size(), actual.size()) << what;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        // Nine floats in a row from v1.x cover the three vertices; the normal lies before them and
        // is not compared. Comparing bits tells -0 from +0, which == would treat as equal.
        const float* e = &expected[i].v1.x;
        const float* a = &actual[i].v1.x;
        for (int k = 0; k < 9; ++k)
            ASSERT_EQ(Bits(e[k]), Bits(a[k])) << what << ": facet " << i << " coordinate " << k;
    }
}

// Encodes in memory with all options but format and threads at their defaults. It is the reference
// that the file and stream tests compare with.
std::string Encode(const std::vector<_Triangle>& t, Format format, int threads = 0)
{
    WriteOptions options;
    options.format = format;
    options.threads = threads;
    const auto written = UtilsPolygon::WriteToMemory(t, options);
    EXPECT_TRUE(written.Ok()) << written.error.message;
    return written.bytes;
}

TEST(Writers, EveryFormatReadsBackBitForBit)
{
    const std::vector<_Triangle> t = HardFloats();
    // The format is passed to both sides, so each text or binary form is read by its own reader.
    for (const Format format : kFormats)
        ExpectSameVertices(t, ReadBack(Encode(t, format), format), UtilsPolygon::FormatName(format));
    // no facets: ASCII STL readers (this library's too) refuse a solid without a facet
    for (const Format format : {Format::BinaryStl, Format::Obj})
        EXPECT_EQ(0u, ReadBack(Encode({}, format), format).size()) << UtilsPolygon::FormatName(format);
    // An empty ASCII solid cannot be read back here, so its exact text is checked instead.
    EXPECT_EQ("solid utilspolygon\nendsolid utilspolygon\n", Encode({}, Format::AsciiStl));
}

// Text coordinates convert as C strtod does; each written number is the shortest that does.
TEST(Writers, TextNumbersAreTheShortestThatStrtodReadsBack)
{
    // The values need different treatment: 1.0f / 3 takes eight digits to come back, 1e-45f is the
    // smallest subnormal, and 16777216 is 2^24, written without an exponent.
    const std::vector<_Triangle> t = {
        Facet({0.1f, 1.0f / 3, -2.5f, 1e-45f, 100.0f, 0, 0, 16777216.0f, 0.3f})};
    const std::string obj = Encode(t, Format::Obj);
    EXPECT_NE(std::string::npos, obj.find("v 0.1 0.33333334 -2.5\n")) << obj;
    EXPECT_NE(std::string::npos, obj.find("v 1e-45 100 0\n")) << obj;
    EXPECT_NE(std::string::npos, obj.find("v 0 16777216 0.3\nf 1 2 3\n")) << obj;
    const std::string stl = Encode(t, Format::AsciiStl);
    EXPECT_EQ(0u, stl.find("solid utilspolygon\n  facet normal ")) << stl;
    EXPECT_NE(std::string::npos, stl.find("      vertex 0.1 0.33333334 -2.5\n")) << stl;
    // The loop has no step of its own: the body moves p past the three numbers, and the next
    // search goes on from there.
    for (size_t p = 0; (p = stl.find("vertex ", p)) != std::string::npos;)
    {
        // Seven is the length of "vertex " with its space, so p now stands on the first digit or
        // sign.
        p += 7;
        for (int k = 0; k < 3; ++k)
        {
            p += k > 0 ? 1 : 0; // the space between numbers
            char* end = nullptr;
            const float read = static_cast<float>(std::strtod(stl.c_str() + p, &end));
            char shortest[32];
            // Nine significant digits always identify a float, so this text is an upper bound for
            // the length. For 0.1f it is 0.100000001, eleven characters, against the three of 0.1.
            const int n = std::snprintf(shortest, sizeof shortest, "%.9g", static_cast<double>(read));
            EXPECT_LE(end - (stl.c_str() + p), n) << "longer than nine significant digits";
            p = static_cast<size_t>(end - stl.c_str());
        }
    }
}

// The binary header names the writer, the count follows, and each record carries the normal
// recomputed from its vertices whatever the triangle held.
TEST(Writers, BinaryStlHeaderCountAndRecomputedNormals)
{
    // The two facets turn in opposite directions. The first has edges (1,0,0) and (0,1,0), whose
    // cross product points to +z; the second has (0,2,0) and (2,0,0), which give (0,0,-4) and so
    // the unit normal (0,0,-1).
    std::vector<_Triangle> t = {Facet({0, 0, 0, 1, 0, 0, 0, 1, 0}), Facet({0, 0, 5, 0, 2, 5, 2, 0, 5})};
    // A wrong normal on purpose: if the writer copied it, the check for 1 below would see 7.
    t[0].normal = {7, 7, 7};
    const std::string bytes = Encode(t, Format::BinaryStl);
    // 80 header bytes, 4 for the count and 50 for each record: 184 in all.
    ASSERT_EQ(84u + 2 * 50, bytes.size());
    EXPECT_EQ(0, std::memcmp(bytes.data(), "binary STL written by utilspolygon", 34));
    // The name takes 34 bytes and the other 46 must be zero, so that equal input gives equal
    // files.
    EXPECT_EQ(std::string(80 - 34, '\0'), bytes.substr(34, 80 - 34));
    uint32_t count;
    std::memcpy(&count, bytes.data() + 80, 4);
    EXPECT_EQ(2u, count);
    float normal[3];
    std::memcpy(normal, bytes.data() + 84, 12);
    EXPECT_EQ(Bits(0.0f), Bits(normal[0]));
    EXPECT_EQ(Bits(1.0f), Bits(normal[2]));
    // The second record starts 50 bytes after the first, at byte 134.
    std::memcpy(normal, bytes.data() + 84 + 50, 12);
    EXPECT_EQ(Bits(-1.0f), Bits(normal[2]));
    // The last two bytes of the first record, after its 48 bytes of floats, are the attribute
    // field, written as zero.
    EXPECT_EQ(std::string(2, '\0'), bytes.substr(84 + 48, 2));
    // Many readers take a leading "solid" as the sign of ASCII STL; this header begins otherwise,
    // and detection has to answer binary.
    EXPECT_EQ(Format::BinaryStl,
              UtilsPolygon::DetectFormat(bytes.data(), static_cast<int64_t>(bytes.size())).format);
}

// Pieces formatted on several threads join to the one-thread bytes.
TEST(Writers, SameBytesOnEveryThreadCount)
{
    std::vector<_Triangle> t;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coordinate(-1000.0f, 1000.0f);
    for (int i = 0; i < 150000; ++i)
    {
        std::array<float, 9> v;
        for (float& c : v)
            c = coordinate(rng);
        t.push_back(Facet(v));
    }
    for (const Format format : kFormats)
    {
        // The one-thread result is the reference for the other counts and is itself checked by
        // reading it back below.
        const std::string one = Encode(t, format, 1);
        // A plain == inside EXPECT_TRUE keeps a failure from printing two texts of several
        // megabytes.
        for (const int threads : {2, 5, 0})
            EXPECT_TRUE(one == Encode(t, format, threads))
                << UtilsPolygon::FormatName(format) << " " << threads;
        ExpectSameVertices(t, ReadBack(one, format), UtilsPolygon::FormatName(format));
    }
}

TEST(Writers, IndexedObjKeepsTheSharedTable)
{
    const float vertices[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    // The facets share the edge between vertices 1 and 2. Indices here count from 0 and those of
    // OBJ from 1, so {2, 1, 3} is written as "f 3 2 4".
    const uint32_t indices[] = {0, 1, 2, 2, 1, 3};
    utilspolygon_bytes* bytes = nullptr;
    utilspolygon_error error;
    ASSERT_EQ(UTILSPOLYGON_OK,
              utilspolygon_write_indexed_obj_bytes(vertices, 4, indices, 2, nullptr, &bytes, &error));
    // The text is copied first, since the bytes are freed two lines on.
    const std::string text(static_cast<const char*>(utilspolygon_bytes_data(bytes)),
                           static_cast<size_t>(utilspolygon_bytes_size(bytes)));
    utilspolygon_bytes_free(bytes);
    EXPECT_EQ("# written by utilspolygon\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3\nf 3 2 4\n", text);
    // With four vertices the highest valid index is 3, so 4 is the first one outside.
    const uint32_t outside[] = {0, 1, 4};
    EXPECT_EQ(UTILSPOLYGON_INVALID_ARGUMENT,
              utilspolygon_write_indexed_obj_bytes(vertices, 4, outside, 1, nullptr, &bytes, &error));
    // Before the failing call, bytes still held the pointer freed above. Null here shows that a
    // failure clears the output, so a caller cannot free the old buffer again.
    EXPECT_EQ(nullptr, bytes);
    EXPECT_STREQ("facet 0 refers to vertex 4 of 4", error.message);
}

// A welded mesh keeps its shared table: the OBJ holds each vertex once, and reads back to the same
// triangles (the weld keeps the first of +0 and -0, so a model without -0 comes back bit for bit).
TEST(Writers, WeldedMeshAsObjWithItsVertexTable)
{
    // The facets have six corners but share two of them, so the weld must leave four vertices.
    std::vector<_Triangle> t = {Facet({0, 0, 0, 1, 0, 0, 0, 1, 0}), Facet({0, 1, 0, 1, 0, 0, 1, 1, 0.5f})};
    const std::string stl = Encode(t, Format::BinaryStl);
    const auto loaded = UtilsPolygon::LoadFromMemory(stl);
    ASSERT_TRUE(loaded.Ok());
    const auto welded = UtilsPolygon::Weld(loaded.mesh);
    ASSERT_TRUE(welded.Ok()) << welded.error.message;
    const auto obj = UtilsPolygon::WriteObjToMemory(welded.indexed);
    ASSERT_TRUE(obj.Ok()) << obj.error.message;
    // Vertices are numbered in the order they first appear. The second facet starts at (0,1,0),
    // the third vertex, then takes the second and adds the fourth: "f 3 2 4".
    EXPECT_EQ("# written by utilspolygon\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0.5\nf 1 2 3\nf 3 2 4\n",
              obj.bytes);
    ExpectSameVertices(t, ReadBack(obj.bytes, Format::Obj), "welded OBJ");
}

// Every shared model, written in each format and read back as read.
TEST(Writers, SharedModelsRoundTrip)
{
    SKIP_WITHOUT_MODELS();
    for (const auto& entry : fs::recursive_directory_iterator(testing_support::ModelsDir()))
    {
        // Only regular files are tried, and the .md files in the tree are no models.
        if (!entry.is_regular_file() || entry.path().extension() == ".md")
            continue;
        LoadOptions options;
        options.placement = Placement::AsRead;
        const auto loaded = UtilsPolygon::LoadFromFile(entry.path().string(), options);
        // The test is for a mesh and not for Ok(), so a file that yields none is passed over
        // without failing.
        if (!loaded.mesh)
            continue;
        const auto span = loaded.mesh.Triangles();
        const std::vector<_Triangle> t(span.begin(), span.end());
        for (const Format format : kFormats)
        {
            std::vector<_Triangle> finite; // a NaN coordinate reads back as a NaN, not as its bits
            // A NaN in any coordinate makes the whole sum NaN, so one test covers all nine.
            for (const _Triangle& f : t)
                if (!std::isnan(f.v1.x + f.v1.y + f.v1.z + f.v2.x + f.v2.y + f.v2.z + f.v3.x + f.v3.y +
                                f.v3.z) ||
                    std::isinf(f.v1.x))
                    finite.push_back(f);
            // The filtered list is both written and expected, so facet counts and positions agree.
            ExpectSameVertices(finite, ReadBack(Encode(finite, format), format),
                               entry.path().string() + " as " + UtilsPolygon::FormatName(format));
        }
    }
}

// Gives each test a scratch folder, dir_, in which Write makes a file and Files lists the names.
// Comparing that list shows leftover files as well as missing ones.
class WriterFiles : public testing_support::ScratchFolder
{
  protected:
    WriterFiles() : ScratchFolder("utilspolygon-writers") {}
};

TEST_F(WriterFiles, FormatFromTheExtensionAndTheSameBytesAsInMemory)
{
    const std::vector<_Triangle> t = HardFloats();
    // The upper-case .OBJ checks that the case of the extension does not matter.
    for (const auto& [name, format] :
         {std::pair{"a.stl", Format::BinaryStl}, std::pair{"b.OBJ", Format::Obj}})
    {
        const std::string path = (dir_ / name).string();
        const auto written = UtilsPolygon::WriteToFile(t, path);
        ASSERT_TRUE(written.Ok()) << written.message;
        EXPECT_TRUE(Encode(t, format) == testing_support::ReadFile(path)) << name;
    }
    // By its extension alone c.stl would become binary, so ASCII has to be asked for, and the
    // option wins over the name.
    WriteOptions ascii;
    ascii.format = Format::AsciiStl;
    ASSERT_TRUE(UtilsPolygon::WriteToFile(t, (dir_ / "c.stl").string(), ascii).Ok());
    EXPECT_TRUE(Encode(t, Format::AsciiStl) == testing_support::ReadFile(dir_ / "c.stl"));
    // No writer answers to .ply, so the call must fail as a bad argument and, as the listing below
    // shows, leave no file behind.
    const auto unknown = UtilsPolygon::WriteToFile(t, (dir_ / "d.ply").string());
    EXPECT_EQ(Status::InvalidArgument, unknown.code);
    EXPECT_EQ((std::vector<std::string>{"a.stl", "b.OBJ", "c.stl"}), Files());
}

// A binary STL file is written block by block: around the blocks' edges, on every thread count,
// its bytes are those made in memory; a write that fails stops the stream.
TEST_F(WriterFiles, BinaryStlWrittenBlockByBlock)
{
    constexpr int64_t block = UtilsPolygon::detail::kBinaryStlBlockRecords;
    std::vector<_Triangle> t;
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> coordinate(-10.0f, 10.0f);
    // Three full blocks and five records more, so the last block is a short one.
    for (int64_t i = 0; i < 3 * block + 5; ++i)
    {
        std::array<float, 9> v;
        for (float& c : v)
            c = coordinate(rng);
        t.push_back(Facet(v));
    }
    const std::string path = (dir_ / "blocks.stl").string();
    // The counts cover no block at all, a single record, one less than a block, exactly one, one
    // more, and several with a short end.
    for (const int64_t count : {int64_t{0}, int64_t{1}, block - 1, block, block + 1, 3 * block + 5})
        for (const int threads : {1, 3, 0})
        {
            // A view of the first count triangles, so all runs share one list.
            const std::span<const _Triangle> part(t.data(), static_cast<size_t>(count));
            WriteOptions options;
            options.threads = threads;
            ASSERT_TRUE(UtilsPolygon::WriteToFile(part, path, options).Ok()) << count;
            EXPECT_TRUE(Encode(std::vector<_Triangle>(part.begin(), part.end()), Format::BinaryStl) ==
                        testing_support::ReadFile(path))
                << count << " facets on " << threads << " threads";
        }
    int calls = 0;
    // The sink refuses its third call. The whole stream would need five, the header and four
    // blocks, so a count of 3 proves that nothing was sent after the refusal.
    const auto refused = UtilsPolygon::detail::StreamBinaryStl(
        t.data(), static_cast<int64_t>(t.size()), 3, [&](const char*, int64_t) { return ++calls < 3; });
    EXPECT_EQ(UTILSPOLYGON_NOT_WRITTEN, refused.code);
    EXPECT_EQ(3, calls); // the header, one block, and the block that failed
    // An exception from the sink has to come out of StreamBinaryStl to its caller, whether it
    // works on one thread or on several.
    const auto throwing = [&](const char*, int64_t)
    {
        if (++calls == 3)
            throw std::runtime_error("the sink failed");
        return true;
    };
    for (const int threads : {1, 3})
    {
        // The count must start again for each run: the sink throws only when it reaches exactly 3,
        // and a count already there would pass it by.
        calls = 0;
        EXPECT_THROW(UtilsPolygon::detail::StreamBinaryStl(t.data(), static_cast<int64_t>(t.size()), threads,
                                                           throwing),
                     std::runtime_error);
    }
}

// Streams on several threads each, side by side, give each the one-thread bytes.
TEST(ConcurrencyWriters, StreamsSideBySide)
{
    std::vector<_Triangle> t;
    for (int64_t i = 0; i < 2 * UtilsPolygon::detail::kBinaryStlBlockRecords + 7; ++i)
    {
        // Each facet gets its own place on a grid 1000 wide, facet 2345 at x 345 and y 2. Records
        // or blocks in the wrong order would therefore change the bytes.
        const float x = static_cast<float>(i % 1000), y = static_cast<float>(i / 1000);
        t.push_back(Facet({x, y, 0, x + 1, y, 0.5f, x, y + 1, 1}));
    }
    const std::string expected = Encode(t, Format::BinaryStl, 1);
    // The threads only count mismatches, and the check itself is made on the test's own thread
    // after they have ended.
    std::atomic<int> mismatches{0};
    std::vector<std::thread> streams;
    for (int k = 0; k < 4; ++k)
        streams.emplace_back(
            [&]
            {
                // Each stream collects into its own string. The sink appends without a lock, so it
                // relies on the calls of one stream coming one at a time and in file order.
                std::string bytes;
                UtilsPolygon::detail::StreamBinaryStl(t.data(), static_cast<int64_t>(t.size()), 3,
                                                      [&](const char* b, int64_t size)
                                                      {
                                                          bytes.append(b, static_cast<size_t>(size));
                                                          return true;
                                                      });
                if (bytes != expected)
                    ++mismatches;
            });
    // The threads use t, expected and mismatches by reference, so they must be joined before the
    // count is read and before these go out of scope.
    for (std::thread& stream : streams)
        stream.join();
    EXPECT_EQ(0, mismatches.load());
}

// The file a mesh came from, and every kept file under any name, stays as it is.
TEST_F(WriterFiles, NeverReplacesAnInput)
{
    const std::vector<_Triangle> t = {Facet({0, 0, 0, 1, 0, 0, 0, 1, 0})};
    const std::string model = Write("part.stl", Encode(t, Format::BinaryStl));
    const std::string before = testing_support::ReadFile(model);
    LoadOptions asRead;
    asRead.placement = Placement::AsRead;
    // Loaded from a path and not from memory, so that the mesh has a source file to protect.
    const auto loaded = UtilsPolygon::LoadFromFile(model, asRead);
    ASSERT_TRUE(loaded.Ok());
    // A hard link is a second name for the same file. Comparing paths would miss it; the writer
    // has to recognise the file itself.
    fs::create_hard_link(model, dir_ / "hard.stl");
    std::vector<std::string> names = {"part.stl", "hard.stl"};
    std::error_code noLinks; // Wine has no symbolic links
    // The error_code form reports a failure without throwing, and the name joins the list only if
    // the link was made.
    fs::create_symlink(model, dir_ / "soft.stl", noLinks);
    if (!noLinks)
        names.push_back("soft.stl");
    for (const std::string& name : names)
    {
        // No keep list is given here: the mesh alone must be enough to refuse its own source under
        // each name.
        const auto refused = UtilsPolygon::WriteToFile(loaded.mesh, (dir_ / name).string());
        EXPECT_EQ(Status::NotWritten, refused.code) << name;
        EXPECT_NE(std::string::npos, refused.message.find("model file")) << refused.message;
        WriteOptions keep;
        // Plain triangles have no source, so here the keep list names the model, and the links to
        // it must be refused as well.
        keep.keep = {model};
        EXPECT_EQ(Status::NotWritten, UtilsPolygon::WriteToFile(t, (dir_ / name).string(), keep).code)
            << name;
    }
    // Checked after all the attempts, since a refusal that had already changed the file would
    // still return NotWritten.
    EXPECT_EQ(before, testing_support::ReadFile(model));
    fs::create_directory(dir_ / "folder.stl");
    const auto folder = UtilsPolygon::WriteToFile(t, (dir_ / "folder.stl").string());
    EXPECT_EQ(Status::NotWritten, folder.code);
    EXPECT_NE(std::string::npos, folder.message.find("a directory")) << folder.message;
    // The folder belongs in the expected list too. An exact match then shows that the refused
    // writes left no extra file.
    names.push_back("folder.stl");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, Files());
    // an older output that is not kept is replaced, and the mesh writes its own triangles
    const std::string out = Write("out.stl", "an older file");
    ASSERT_TRUE(UtilsPolygon::WriteToFile(loaded.mesh, out).Ok());
    // The records start at byte 84, after the header and the count.
    EXPECT_EQ(before.substr(84), testing_support::ReadFile(out).substr(84));
}

TEST(Writers, ArgumentErrors)
{
    utilspolygon_error error;
    utilspolygon_bytes* bytes = nullptr;
    // A null pointer with a count of 1 is refused; with a count of 0 it is accepted, as the last
    // call here shows.
    EXPECT_EQ(UTILSPOLYGON_INVALID_ARGUMENT, utilspolygon_write_bytes(nullptr, 1, nullptr, &bytes, &error));
    // No triangles are needed for a count of 0, but a place for the result is.
    EXPECT_EQ(UTILSPOLYGON_INVALID_ARGUMENT, utilspolygon_write_bytes(nullptr, 0, nullptr, nullptr, &error));
    utilspolygon_write_options options = utilspolygon_write_options_default();
    options.format = 4;
    EXPECT_EQ(UTILSPOLYGON_INVALID_ARGUMENT, utilspolygon_write_bytes(nullptr, 0, &options, &bytes, &error));
    options = utilspolygon_write_options_default();
    // The count promises one path while the list itself is left at its default. The call must fail
    // before x.stl is created in the working folder.
    options.keep_count = 1;
    EXPECT_EQ(UTILSPOLYGON_INVALID_ARGUMENT, utilspolygon_write_path(nullptr, 0, "x.stl", &options, &error));
    EXPECT_EQ(UTILSPOLYGON_INVALID_ARGUMENT, utilspolygon_mesh_write_path(nullptr, "x.stl", nullptr, &error));
    EXPECT_STREQ("not_written", utilspolygon_status_name(UTILSPOLYGON_NOT_WRITTEN));
    ASSERT_EQ(UTILSPOLYGON_OK, utilspolygon_write_bytes(nullptr, 0, nullptr, &bytes, &error));
    // With no facets the file is the header and count alone, 80 + 4 bytes.
    EXPECT_EQ(84, utilspolygon_bytes_size(bytes)); // binary STL by default
    utilspolygon_bytes_free(bytes);
}

} // namespace
