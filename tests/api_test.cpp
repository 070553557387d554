// The high-level interface against the specified class, and every error it reports.
#include "test_support.h"

#include <algorithm>
#include <thread>
#include <utilspolygon/Mesh.h>
#include <utilspolygon/utilspolygon.h>

using UtilsPolygon::_MinMax;
using UtilsPolygon::_Triangle;
using UtilsPolygon::Format;
using UtilsPolygon::LibraryOpenGL;
using UtilsPolygon::LoadOptions;
using UtilsPolygon::Placement;
using UtilsPolygon::Status;

namespace
{

// What the class gives for the bytes, driven as a careful host drives it.
struct ClassResult
{
    // What the source announces before anything is read: the raw header number for a binary STL,
    // which may be negative or exceed the records present, and the result of the counting pass for
    // the two text formats.
    int64_t count = 0;
    int64_t records = 0; // -1 for a rejected ASCII STL
    std::vector<_Triangle> triangles;
    _MinMax bounds{};
};

// Gets the reference result in two steps for each format: find how many triangles there can be,
// size the vector to that, then let the class fill it and the bounds. Unknown returns the zeroed
// result without calling the class.
ClassResult LoadWithClass(Format format, const std::string& bytes)
{
    LibraryOpenGL library;
    ClassResult r;
    const char* data = bytes.data();
    const int64_t length = static_cast<int64_t>(bytes.size());
    switch (format)
    {
    case Format::BinaryStl:
    {
        int32_t header = 0;
        // A header count exists only from 84 bytes on; shorter input keeps 0. The copy avoids
        // reading an int32_t through a pointer that may not be aligned.
        if (length >= 84)
            std::memcpy(&header, data + 80, 4);
        // A record counts as present once its 48 bytes of floats are there, even if the two bytes
        // after them are cut off: 182 bytes give (182 - 132) / 50 + 1 = 2, and 181 give 1. The
        // condition is needed because division truncates towards zero, so 131 bytes would
        // otherwise also give 1.
        const int64_t present = length >= 84 + 48 ? (length - 84 - 48) / 50 + 1 : 0;
        r.count = header;
        // The header is clamped at both ends: a negative count would become a huge size_t, and a
        // count above the records present would allocate for data that is not there.
        r.triangles.resize(static_cast<size_t>(std::min<int64_t>(std::max(header, 0), present)));
        r.records = library.GetArray(data, length, reinterpret_cast<float*>(r.triangles.data()), &r.bounds);
        break;
    }
    case Format::AsciiStl:
        r.count = library.GetCountTriangles_ASCII(data, length);
        // The vector takes its size from the counting pass, so that pass has to run first on the
        // same bytes.
        r.triangles.resize(static_cast<size_t>(r.count));
        r.records = library.GetArray_ASCII(data, length, r.triangles.data(), &r.bounds);
        break;
    case Format::Obj:
        r.count = library.GetCountTriangles_OBJ(data, length);
        r.triangles.resize(static_cast<size_t>(r.count));
        r.records = static_cast<int64_t>(
            library.GetArray_OBJ(data, length, r.triangles.data(), static_cast<int32_t>(r.count), &r.bounds));
        break;
    case Format::Unknown: break;
    }
    return r;
}

// Compares 12 floats per triangle, the normal followed by three vertices, and stops at the first
// difference. An ASSERT here leaves only this helper; the calling test carries on.
void ExpectSameTriangles(std::span<const _Triangle> expected, std::span<const _Triangle> actual)
{
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t t = 0; t < expected.size(); ++t)
        ASSERT_TRUE(testing_support::SameFloats(testing_support::Floats(expected[t]),
                                                testing_support::Floats(actual[t]), 12))
            << "triangle " << t;
}

void ExpectSameBounds(const _MinMax& expected, const _MinMax& actual)
{
    testing_support::ExpectSameFloats(testing_support::Floats(expected), testing_support::Floats(actual), 12);
}

// Matches the manifest's wording exactly. Any other text becomes Unknown, and the real-model test
// then skips that row without counting it.
Format FormatOfManifest(const std::string& name)
{
    if (name == "binary STL")
        return Format::BinaryStl;
    if (name == "ASCII STL")
        return Format::AsciiStl;
    if (name == "OBJ")
        return Format::Obj;
    return Format::Unknown;
}

// The plane table against the class's FindPlanes on the same triangles: the same numbers, the
// same group count, rows in ranking order whose facets are the numbered ones.
void ExpectPlanesOfTheClass(const UtilsPolygon::Mesh& mesh)
{
    const std::span<const _Triangle> triangles = mesh.Triangles();
    // Zero stands for a facet without a plane, which the final count in this function relies on.
    std::vector<int32_t> expected(triangles.size(), 0);
    int32_t stage = 0;
    const int32_t groups =
        LibraryOpenGL().FindPlanes(triangles.data(), static_cast<int32_t>(triangles.size()), nullptr,
                                   expected.data(), nullptr, -1, &stage);
    // With -1 no group is cut off, so every numbered facet belongs to a row of the table and the
    // sums below can match.
    UtilsPolygon::PlaneOptions every;
    every.maxPlanes = -1;
    const UtilsPolygon::PlanesResult planes = UtilsPolygon::FindPlanes(mesh, every);
    ASSERT_TRUE(planes.Ok()) << planes.error.message;
    EXPECT_EQ(groups, planes.planes.GroupCount());
    const std::span<const int32_t> index = planes.planes.PlaneIndex();
    // The form of std::equal with four iterators also fails when the lengths differ, so no
    // separate size check is needed.
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), index.begin(), index.end()));
    int64_t numbered = 0;
    // Infinity lets the first row pass whatever its area; after that, equal areas are allowed but
    // an increase is not.
    float previous = std::numeric_limits<float>::infinity();
    for (const UtilsPolygon::Plane& row : planes.planes.Table())
    {
        numbered += row.facetCount;
        EXPECT_LE(row.area, previous) << "plane " << row.plane;
        previous = row.area;
    }
    EXPECT_EQ(numbered, std::count_if(expected.begin(), expected.end(), [](int32_t p) { return p != 0; }));
}

} // namespace

TEST(ApiPlanes, TableOfTheRankedGroups)
{
    // F1 and F2 face +z and lie 5 apart, F3 faces -z: two groups, F1 + F2 the larger
    const std::vector<_Triangle> triangles = {
        {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
        {{0, 0, 0}, {0, 0, 5}, {2, 0, 5}, {0, 2, 5}},
        {{0, 0, 0}, {0, 0, 5}, {0, 2, 5}, {2, 0, 5}},
    };
    // The right triangles have legs of 1 and 2, so the exact areas are 0.5 and 2. The expected
    // values lie slightly above these, and since areas are compared by their bits, the rounded-off
    // exact numbers would not do.
    const float a1 = 0.5000001f, a2 = 2.0000005f;
    // The nesting repeats a float sum that starts at zero and adds F1, F2 and F3 in input order.
    // Another order could round differently and fail the bit comparison.
    const float modelArea = a2 + (a2 + (a1 + 0.0f));
    struct Case
    {
        int32_t maxPlanes;
        std::vector<int32_t> index;
        // A limit of -1 keeps both groups. A limit of 1 keeps the larger, so F3 gets 0, and a
        // limit of 0 leaves every facet unnumbered and the table empty.
        size_t rows;
    } cases[] = {{-1, {1, 1, 2}, 2}, {1, {1, 1, 0}, 1}, {0, {0, 0, 0}, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.maxPlanes);
        UtilsPolygon::PlaneOptions options;
        options.maxPlanes = c.maxPlanes;
        const UtilsPolygon::PlanesResult r = UtilsPolygon::FindPlanes(std::span(triangles), options);
        ASSERT_TRUE(r.Ok()) << r.error.message;
        // The number of groups and the model area describe the whole model, so they stay the same
        // under each limit.
        EXPECT_EQ(2, r.planes.GroupCount());
        const std::span<const int32_t> index = r.planes.PlaneIndex();
        EXPECT_EQ(c.index, std::vector<int32_t>(index.begin(), index.end()));
        EXPECT_EQ(testing_support::Bits(modelArea), testing_support::Bits(r.planes.ModelArea()));
        const std::span<const UtilsPolygon::Plane> table = r.planes.Table();
        ASSERT_EQ(c.rows, table.size());
        if (c.rows >= 1)
        {
            EXPECT_EQ(1, table[0].plane);
            EXPECT_EQ(2, table[0].facetCount);
            EXPECT_EQ(testing_support::Bits(a2 + (a1 + 0.0f)), testing_support::Bits(table[0].area));
            // The input normals are all zero, so the direction has to come from the order of the
            // vertices; F3 is F2 with two vertices swapped, which turns its normal to -z.
            EXPECT_EQ(testing_support::Bits(1.0f), testing_support::Bits(table[0].normal.z));
            // About 2.5 / 4.5, or 0.556. Both float sums are widened before the division, and the
            // equality is exact, so dividing in float would not match.
            EXPECT_EQ(static_cast<double>(table[0].area) / static_cast<double>(modelArea), table[0].share);
        }
        if (c.rows >= 2)
        {
            EXPECT_EQ(1, table[1].facetCount);
            EXPECT_EQ(testing_support::Bits(a2), testing_support::Bits(table[1].area));
            EXPECT_EQ(testing_support::Bits(-1.0f), testing_support::Bits(table[1].normal.z));
        }
    }
    // an empty model has no groups
    const UtilsPolygon::PlanesResult none = UtilsPolygon::FindPlanes(std::span<const _Triangle>());
    ASSERT_TRUE(none.Ok());
    EXPECT_EQ(0, none.planes.GroupCount());
    EXPECT_TRUE(none.planes.PlaneIndex().empty());
}

// Every real file from the path: detected as the manifest says, and bit for bit the class's
// triangles, bounds and counts; as read, the centering rule applied to its vertices gives the
// centered ones, and a binary STL keeps its stored vertex bytes.
TEST(Api, RealModelsAgreeWithTheClass)
{
    SKIP_WITHOUT_MODELS();
    int checked = 0;
    for (const testing_support::ManifestRow& row : testing_support::ManifestRows())
    {
        SCOPED_TRACE(row.file);
        const Format format = FormatOfManifest(row.format);
        if (format == Format::Unknown)
            continue;
        const std::filesystem::path path = testing_support::ModelsDir() / row.file;
        const std::string bytes = testing_support::ReadFile(path);
        const ClassResult expected = LoadWithClass(format, bytes);

        // The class delivers centered vertices, so this load must ask for the same placement
        // before triangles can be compared directly.
        LoadOptions centered;
        centered.placement = Placement::Centered;
        centered.grammar = UtilsPolygon::Grammar::Specified;
        UtilsPolygon::LoadResult loaded = UtilsPolygon::LoadFromFile(path.string(), centered);
        const UtilsPolygon::MeshInfo info = loaded.mesh.Info();
        const UtilsPolygon::Detection detection =
            UtilsPolygon::DetectFormat(bytes.data(), static_cast<int64_t>(bytes.size()), row.file);
        EXPECT_EQ(format, detection.format) << detection.reason;
        if (expected.records < 0)
        {
            EXPECT_EQ(Status::Rejected, loaded.error.code);
            EXPECT_FALSE(loaded.mesh);
            EXPECT_NE(std::string::npos,
                      loaded.error.message.find("the ASCII STL reader rejected the text: "));
            // a loop that closes wrongly has a place; a missing keyword has none
            EXPECT_EQ(loaded.error.message.find("a loop closed") != std::string::npos, loaded.error.line > 0)
                << loaded.error.message;
            ++checked;
            continue;
        }
        ASSERT_TRUE(loaded.Ok()) << loaded.error.message;
        EXPECT_EQ(format, info.format);
        EXPECT_EQ(detection.reason, info.detectedBy);
        EXPECT_EQ(static_cast<int64_t>(bytes.size()), info.sourceSize);
        EXPECT_EQ(expected.count, info.count);
        EXPECT_EQ(expected.records, info.triangleCount);
        // The vector was sized from a count that can exceed what the reader wrote, so only the
        // first records entries are compared.
        ExpectSameTriangles(std::span(expected.triangles).first(static_cast<size_t>(expected.records)),
                            loaded.mesh.Triangles());
        ExpectSameBounds(expected.bounds, loaded.mesh.Bounds());
        if (format == Format::BinaryStl)
        {
            EXPECT_EQ(expected.count, info.headerCount);
            EXPECT_EQ((static_cast<int64_t>(bytes.size()) - 84 - 48) / 50 + 1, info.completeRecords);
        }

        ExpectPlanesOfTheClass(loaded.mesh);

        LoadOptions asRead; // the default placement
        asRead.grammar = UtilsPolygon::Grammar::Specified;
        // Bytes in memory carry no file name, so the hint supplies what the path gave the first
        // load.
        asRead.nameHint = row.file;
        const UtilsPolygon::LoadResult raw = UtilsPolygon::LoadFromMemory(bytes, asRead);
        ASSERT_TRUE(raw.Ok()) << raw.error.message;
        // The bounds are expected to be the same for both placements.
        ExpectSameBounds(expected.bounds, raw.mesh.Bounds());
        const std::span<const _Triangle> rawTriangles = raw.mesh.Triangles();
        ASSERT_EQ(static_cast<size_t>(expected.records), rawTriangles.size());
        const _MinMax& b = expected.bounds;
        // Centering takes off the source minimum and then half the extent. For an axis from 10 to
        // 30 both are 10, so 30 becomes (30 - 10) - 10 = 10 and 10 becomes -10. The two
        // subtractions stay separate below because each one rounds.
        const float smallest[3] = {b.srcMinX, b.srcMinY, b.srcMinZ}, half[3] = {b.maxX, b.maxY, b.maxZ};
        for (size_t t = 0; t < rawTriangles.size(); ++t)
        {
            const float* centered = testing_support::Floats(expected.triangles[t]);
            const float* asReadFloats = testing_support::Floats(rawTriangles[t]);
            // Moving a model does not turn its facets, so the normals must agree without any
            // correction.
            ASSERT_TRUE(testing_support::SameFloats(centered, asReadFloats, 3)) << "normal " << t;
            // Index 3 + i steps past the normal, and i % 3 picks the axis of the coordinate.
            for (int i = 0; i < 9; ++i)
                ASSERT_TRUE(testing_support::SameFloat(centered[3 + i],
                                                       (asReadFloats[3 + i] - smallest[i % 3]) - half[i % 3]))
                    << "triangle " << t << " float " << 3 + i;
            if (format == Format::BinaryStl)
            {
                // Skips the 84-byte header, t records of 50 bytes and the 12-byte normal, then
                // compares the 36 bytes of three vertices; for t = 1 they start at 146.
                ASSERT_EQ(0, std::memcmp(bytes.data() + 84 + 50 * t + 12, &rawTriangles[t].v1, 36)) << t;
            }
        }
        ++checked;
    }
    // Rejected files count too. The threshold keeps the test from passing when few or no rows were
    // compared.
    EXPECT_GT(checked, 50);
}

// Loads and plane tables on eight threads at once from one read-only buffer give the serial bits
// (ThreadSanitizer runs this in make test-tsan).
TEST(ConcurrencyApi, LoadsAndPlanesOnEightThreads)
{
    // Each facet has the vertices (0, 0, i), (1, 0, 0) and (0, i % 7 + 1, 0), so the slopes vary
    // and the plane search has many directions to tell apart.
    std::vector<std::array<float, 9>> facets;
    for (int i = 0; i < 200; ++i)
        facets.push_back({0, 0, static_cast<float>(i), 1, 0, 0, 0, static_cast<float>(i % 7) + 1, 0});
    const std::string file = testing_support::BinaryStl(facets);
    const UtilsPolygon::LoadResult serial = UtilsPolygon::LoadFromMemory(file);
    // Checked before any thread starts: leaving the test with an unjoined std::thread would end
    // the process.
    ASSERT_TRUE(serial.Ok());
    const UtilsPolygon::PlanesResult serialPlanes = UtilsPolygon::FindPlanes(serial.mesh);
    std::vector<std::thread> threads;
    // One int per thread, so the threads write to separate objects and need no lock. A vector of
    // bool would pack the slots together and create a race.
    std::vector<int> same(8, 0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back(
            [&, t]
            {
                for (int round = 0; round < 20; ++round)
                {
                    const UtilsPolygon::LoadResult r = UtilsPolygon::LoadFromMemory(file);
                    const UtilsPolygon::PlanesResult p = UtilsPolygon::FindPlanes(r.mesh);
                    const std::span<const int32_t> a = p.planes.PlaneIndex(),
                                                   b = serialPlanes.planes.PlaneIndex();
                    // Adds 1 for a round in which both the triangle bytes and the plane numbers
                    // equal the serial ones.
                    same[static_cast<size_t>(t)] +=
                        std::memcmp(r.mesh.Triangles().data(), serial.mesh.Triangles().data(),
                                    48 * facets.size()) == 0 &&
                        std::equal(a.begin(), a.end(), b.begin(), b.end());
                }
            });
    // The threads use the buffer, the serial results and the slots by reference, so all must
    // finish before the slots are read.
    for (std::thread& thread : threads)
        thread.join();
    // Every slot must reach 20, one for each round; a lower number shows which thread differed and
    // how often.
    EXPECT_EQ(std::vector<int>(8, 20), same);
}
