// Many threads load the same read-only buffers at once and search planes, each into its own
// arrays; every result must equal the serial one bit for bit. Run under ThreadSanitizer by `make test-tsan`,
// which also reports any data race the calls have among themselves.
#include "test_support.h"

#include <algorithm>
#include <functional>
#include <random>
#include <thread>

using UtilsPolygon::_MinMax;
using UtilsPolygon::_Triangle;
using UtilsPolygon::LibraryOpenGL;

namespace
{

// Each of the eight threads runs all the workloads three times. With the three generated workloads
// that makes 8 * 3 * 3 = 72 parallel loads, and 144 when the three model files join them.
constexpr int kThreads = 8;
constexpr int kRounds = 3;

// Everything one load and one plane search give the host.
struct Loaded
{
    // What the loader returned, taken by WithPlanes as the number of records to search.
    int32_t result = 0;
    std::vector<_Triangle> triangles;
    _MinMax bounds{};
    int32_t groups = 0;
    std::vector<int32_t> planes;
    int32_t stage = 0;
};

// Compares bytes rather than float values, so a NaN matches a NaN with the same bits while -0 and
// +0 differ. The sizes are compared first because memcmp reads a's byte count from both arrays.
bool SameBits(const Loaded& a, const Loaded& b)
{
    return a.result == b.result && a.triangles.size() == b.triangles.size() &&
           std::memcmp(a.triangles.data(), b.triangles.data(), a.triangles.size() * sizeof(_Triangle)) == 0 &&
           std::memcmp(&a.bounds, &b.bounds, sizeof a.bounds) == 0 && a.groups == b.groups &&
           a.planes == b.planes && a.stage == b.stage;
}

// The plane search on what was loaded, into this load's own arrays.
Loaded WithPlanes(Loaded loaded)
{
    // A negative result counts as zero; cast to size_t, a -1 would ask for an enormous plane
    // array.
    const int32_t count = std::max(loaded.result, 0);
    loaded.planes.assign(static_cast<size_t>(count), 0);
    // The outputs point into this by-value Loaded, so parallel calls share none of these arrays.
    // The 20 is the plane limit.
    loaded.groups = LibraryOpenGL().FindPlanes(loaded.triangles.data(), count, &loaded.bounds,
                                               loaded.planes.data(), nullptr, 20, &loaded.stage);
    return loaded;
}

// A mesh with many facets per orientation (a tilted grid) and many lone orientations (noise), so
// that the plane finder's grouping and ranking both have work.
std::vector<std::array<float, 9>> TestMesh()
{
    // The fixed seed makes repeated calls return the same mesh within a run, so the three
    // generated formats describe the same triangles.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-50.0f, 50.0f);
    std::vector<std::array<float, 9>> mesh;
    for (int i = 0; i < 30; ++i)
        for (int j = 0; j < 30; ++j)
        {
            const float x = static_cast<float>(i), y = static_cast<float>(j);
            // One triangle per grid cell, all in the plane z = x / 2: at i = 2 the corners have z
            // = 1, 1.5 and 1. The 900 facets therefore share one orientation.
            mesh.push_back({x, y, 0.5f * x, x + 1, y, 0.5f * (x + 1), x, y + 1, 0.5f * x});
        }
    // The random facets bring the mesh to 900 + 1000 = 1900 triangles.
    for (int t = 0; t < 1000; ++t)
    {
        std::array<float, 9> facet;
        for (float& f : facet)
            f = coordinate(random);
        mesh.push_back(facet);
    }
    return mesh;
}

// Takes the triangle count from the four bytes after the 80-byte header and sizes the records
// before the library fills them. The file must hold that count and declare at least one triangle,
// since the output pointer comes from the first record.
Loaded LoadBinaryStl(const std::string& file)
{
    Loaded loaded;
    int32_t header;
    std::memcpy(&header, file.data() + 80, sizeof header);
    loaded.triangles.resize(static_cast<size_t>(std::max(header, 0)));
    loaded.result = LibraryOpenGL().GetArray(file.data(), static_cast<int64_t>(file.size()),
                                             &loaded.triangles.front().normal.x, &loaded.bounds);
    return loaded;
}

// The same mesh as ASCII STL, in typical exporter layout with %.9g numbers.
std::string AsciiStl(const std::vector<std::array<float, 9>>& mesh)
{
    std::string text = "solid test\n";
    char line[160];
    for (const auto& facet : mesh)
    {
        text += "  facet normal 0 0 0\n    outer loop\n";
        for (int v = 0; v < 3; ++v)
        {
            // Nine significant digits are enough to tell any two floats apart, so the text loses
            // nothing of the coordinates. For v = 2 the indices are 6, 7 and 8, the last corner of
            // the facet.
            std::snprintf(line, sizeof line, "      vertex %.9g %.9g %.9g\n",
                          static_cast<double>(facet[3 * v]), static_cast<double>(facet[3 * v + 1]),
                          static_cast<double>(facet[3 * v + 2]));
            text += line;
        }
        text += "    endloop\n  endfacet\n";
    }
    return text + "endsolid test\n";
}

Loaded LoadAsciiStl(const std::string& file)
{
    Loaded loaded;
    const int64_t length = static_cast<int64_t>(file.size());
    // ASCII STL states no triangle count, so a first pass over the text sizes the array and a
    // second pass fills it. Both need the same buffer and length.
    loaded.triangles.resize(
        static_cast<size_t>(LibraryOpenGL().GetCountTriangles_ASCII(file.data(), length)));
    loaded.result =
        LibraryOpenGL().GetArray_ASCII(file.data(), length, loaded.triangles.data(), &loaded.bounds);
    return loaded;
}

// The same mesh as OBJ: three vertex lines and one face line per facet.
std::string Obj(const std::vector<std::array<float, 9>>& mesh)
{
    std::string text = "# test\n";
    char line[160];
    int vertex = 0;
    for (const auto& facet : mesh)
    {
        for (int v = 0; v < 3; ++v)
        {
            std::snprintf(line, sizeof line, "v %.9g %.9g %.9g\n", static_cast<double>(facet[3 * v]),
                          static_cast<double>(facet[3 * v + 1]), static_cast<double>(facet[3 * v + 2]));
            text += line;
        }
        // OBJ numbers vertices from 1 across the whole file. The first facet writes "f 1 2 3" and
        // the second "f 4 5 6"; corners are repeated, not shared between facets.
        std::snprintf(line, sizeof line, "f %d %d %d\n", vertex + 1, vertex + 2, vertex + 3);
        text += line;
        vertex += 3;
    }
    return text;
}

Loaded LoadObj(const std::string& file)
{
    Loaded loaded;
    const int64_t length = static_cast<int64_t>(file.size());
    const int32_t count = LibraryOpenGL().GetCountTriangles_OBJ(file.data(), length);
    loaded.triangles.resize(static_cast<size_t>(count));
    // The OBJ reader returns its count as a float, hence the cast. A float holds whole numbers
    // exactly up to 16,777,216, far above the 1900 generated facets.
    loaded.result = static_cast<int32_t>(
        LibraryOpenGL().GetArray_OBJ(file.data(), length, loaded.triangles.data(), count, &loaded.bounds));
    return loaded;
}

struct Workload
{
    std::string name;
    // Called from several threads at once, so it must only read its shared buffer and return a
    // Loaded of its own.
    std::function<Loaded()> load;
};

std::vector<Workload> Workloads()
{
    // Static storage lets the captureless lambdas below name the buffers and keeps them alive
    // after this function returns. The test calls it before starting threads, so the buffers are
    // complete by then and only read afterwards.
    static const std::string binary = testing_support::BinaryStl(TestMesh());
    static const std::string ascii = AsciiStl(TestMesh());
    static const std::string obj = Obj(TestMesh());
    std::vector<Workload> workloads = {
        {"generated binary STL", [] { return WithPlanes(LoadBinaryStl(binary)); }},
        {"generated ASCII STL", [] { return WithPlanes(LoadAsciiStl(ascii)); }},
        {"generated OBJ", [] { return WithPlanes(LoadObj(obj)); }},
    };
    // Without a models folder the generated workloads still run, and the statics inside this block
    // are never initialised, so no file is read.
    if (!testing_support::ModelsDir().empty())
    {
        static const std::string realBinary =
            testing_support::ReadFile(testing_support::ModelsDir() / "stl-binary/cura-lulzbot_mini.stl");
        static const std::string realAscii =
            testing_support::ReadFile(testing_support::ModelsDir() / "stl-ascii/liggghts-simple_chute.stl");
        static const std::string realObj =
            testing_support::ReadFile(testing_support::ModelsDir() / "obj/spot.obj");
        workloads.push_back({"cura-lulzbot_mini.stl", [] { return WithPlanes(LoadBinaryStl(realBinary)); }});
        workloads.push_back(
            {"liggghts-simple_chute.stl", [] { return WithPlanes(LoadAsciiStl(realAscii)); }});
        workloads.push_back({"spot.obj", [] { return WithPlanes(LoadObj(realObj)); }});
    }
    return workloads;
}

TEST(Concurrency, ParallelLoadsEqualTheSerialOnes)
{
    const std::vector<Workload> workloads = Workloads();
    std::vector<Loaded> serial;
    for (const Workload& workload : workloads)
    {
        // The reference results are finished before any thread starts; from then on the threads
        // only read them.
        serial.push_back(workload.load());
        EXPECT_GT(serial.back().result, 0) << workload.name << ": nothing loaded, nothing compared";
        EXPECT_GT(serial.back().groups, 1) << workload.name;
    }

    // mismatches[thread][workload]: rounds whose result differed from the serial one
    std::vector<std::vector<int>> mismatches(kThreads, std::vector<int>(workloads.size(), 0));
    std::vector<std::thread> threads;
    // The thread number is captured by value because the loop goes on changing it. The rest is
    // captured by reference, which holds because the threads are joined before those locals go
    // away.
    for (int thread = 0; thread < kThreads; ++thread)
        threads.emplace_back(
            [&, thread]
            {
                // With three workloads, thread 1 visits 1, 2, 0 in each round, and thread 3 starts
                // at 0 again.
                for (int round = 0; round < kRounds; ++round)
                    for (size_t k = 0; k < workloads.size(); ++k)
                    {
                        // threads start at different workloads so that different formats overlap
                        const size_t w = (k + static_cast<size_t>(thread)) % workloads.size();
                        // Each thread increments only its own row, so the counters need no lock.
                        if (!SameBits(workloads[w].load(), serial[w]))
                            ++mismatches[static_cast<size_t>(thread)][w];
                    }
            });
    // Joining makes the threads' counts visible here, so the checks below must stay after it.
    // Destroying a thread that was not joined would end the program.
    for (std::thread& thread : threads)
        thread.join();

    for (size_t w = 0; w < workloads.size(); ++w)
        for (int thread = 0; thread < kThreads; ++thread)
            EXPECT_EQ(0, mismatches[static_cast<size_t>(thread)][w])
                << workloads[w].name << " on thread " << thread;
}

} // namespace
