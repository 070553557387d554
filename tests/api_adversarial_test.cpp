// The high-level interface against a hostile host: any thread count, the allocator's leftovers,
// files that lie about their size. Each case stands for a class of input found by reading the code.
#include "test_support.h"
#include "threads/task_pool.h"

#include <atomic>
#include <climits>
#include <sys/stat.h>
#include <utilspolygon/Mesh.h>
#include <utilspolygon/utilspolygon.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if !defined(_WIN32)
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

using testing_support::BinaryStl;

namespace
{

// Everything a load hands the host, as bytes: status, counts, records, bounds, notes; then the
// plane table of the mesh.
struct Outcome
{
    utilspolygon_status status = UTILSPOLYGON_OK;
    utilspolygon_mesh_info info{};
    std::string records, bounds, notes;
    utilspolygon_status planeStatus = UTILSPOLYGON_OK;
    int64_t groups = 0;
    std::string planeIndex, table;
};

std::string Bytes(const void* p, size_t size)
{
    return p == nullptr ? std::string() : std::string(static_cast<const char*>(p), size);
}

Outcome LoadAndFindPlanes(const std::string& bytes, int32_t threads)
{
    Outcome out;
    utilspolygon_load_options options = utilspolygon_load_options_default();
    options.threads = threads;
    utilspolygon_mesh* mesh = nullptr;
    utilspolygon_error error;
    out.status =
        utilspolygon_load_bytes(bytes.data(), static_cast<int64_t>(bytes.size()), &options, &mesh, &error);
    if (mesh == nullptr)
    {
        out.notes = error.message;
        return out;
    }
    utilspolygon_mesh_get_info(mesh, &out.info);
    const auto n = static_cast<size_t>(utilspolygon_mesh_triangle_count(mesh));
    out.records = Bytes(utilspolygon_mesh_triangles(mesh), n * sizeof(utilspolygon_triangle));
    out.bounds = Bytes(utilspolygon_mesh_bounds(mesh), sizeof(utilspolygon_bounds));
    for (int64_t i = 0; i < utilspolygon_mesh_note_count(mesh); ++i)
        out.notes += std::string(utilspolygon_mesh_note(mesh, i)) + "\n";

    const utilspolygon_plane_options planeOptions{-1, threads};
    utilspolygon_planes* planes = nullptr;
    out.planeStatus = utilspolygon_find_planes(mesh, &planeOptions, &planes, nullptr);
    out.groups = utilspolygon_planes_group_count(planes);
    out.planeIndex = Bytes(utilspolygon_planes_index(planes), n * sizeof(int32_t));
    out.table = Bytes(utilspolygon_planes_table(planes),
                      static_cast<size_t>(utilspolygon_planes_count(planes)) * sizeof(utilspolygon_plane));
    utilspolygon_planes_free(planes);
    utilspolygon_mesh_free(mesh);
    return out;
}

void ExpectSameOutcome(const Outcome& expected, const Outcome& actual)
{
    EXPECT_EQ(expected.status, actual.status) << actual.notes;
    EXPECT_EQ(0, std::memcmp(&expected.info, &actual.info, sizeof expected.info));
    // bit for bit, NaN signs and payloads included
    EXPECT_TRUE(expected.records == actual.records) << "records differ";
    EXPECT_TRUE(expected.bounds == actual.bounds) << "bounds differ";
    EXPECT_EQ(expected.notes, actual.notes);
    EXPECT_EQ(expected.planeStatus, actual.planeStatus);
    EXPECT_EQ(expected.groups, actual.groups);
    EXPECT_TRUE(expected.planeIndex == actual.planeIndex) << "plane numbers differ";
    EXPECT_TRUE(expected.table == actual.table) << "plane tables differ";
}

// Models large enough for every parallel path (binary STL past 16,384 records, text past 1 MiB),
// with NaN, infinite and signed-zero coordinates scattered among ordinary ones.
std::vector<std::pair<std::string, std::string>> ParallelSizedModels()
{
    std::mt19937 rng(7);
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                         testing_support::kInf, -0.0f, 0.0f};
    auto coordinate = [&](int i) { return i % 997 == 0 ? odd[rng() % 5] : static_cast<float>(rng() % 64); };
    std::vector<std::array<float, 9>> triangles(40000);
    for (std::array<float, 9>& t : triangles)
        for (int i = 0; i < 9; ++i)
            t[static_cast<size_t>(i)] = coordinate(static_cast<int>(rng() % 4000));

    std::string ascii = "solid mouse\n", obj;
    for (size_t t = 0; ascii.size() < (size_t{3} << 19); ++t)
    {
        const std::array<float, 9>& v = triangles[t % triangles.size()];
        char text[256];
        std::snprintf(
            text, sizeof text,
            " facet normal 0 0 1\n  outer loop\n   vertex %g %g %g\n   vertex %g %g %g\n   vertex %g "
            "%g %g\n  endloop\n endfacet\n",
            double(v[0]), double(v[1]), double(v[2]), double(v[3]), double(v[4]), double(v[5]), double(v[6]),
            double(v[7]), double(v[8]));
        ascii += text;
    }
    for (size_t t = 0; obj.size() < (size_t{3} << 19); ++t)
    {
        const std::array<float, 9>& v = triangles[t % triangles.size()];
        char text[256];
        std::snprintf(text, sizeof text, "v %g %g %g\nv %g %g %g\nv %g %g %g\nf -3 -2 -1 %zu\n", double(v[0]),
                      double(v[1]), double(v[2]), double(v[3]), double(v[4]), double(v[5]), double(v[6]),
                      double(v[7]), double(v[8]), t % 50);
        obj += text;
    }
    return {{"binary STL", BinaryStl(triangles)}, {"ASCII STL", ascii}, {"OBJ", obj}};
}

} // namespace

// The threads option is any int32_t: 0 and negative values mean every core, a positive value is
// taken as it stands, however far above the cores or the work. A quotient of 4 x threads in 32
// bits was 0 for 2^30 (a division by zero), and scratch sized per requested thread made 2^20
// threads cost 4 GB on a 1.5 MB OBJ.
TEST(ConcurrencyApiThreads, AnyThreadCountGivesTheSameBits)
{
    for (const auto& [name, bytes] : ParallelSizedModels())
    {
        SCOPED_TRACE(name);
        const Outcome serial = LoadAndFindPlanes(bytes, 1);
        ASSERT_EQ(UTILSPOLYGON_OK, serial.status) << serial.notes;
        for (const int32_t threads : {0, 2, 3, 7, 16, 64, 1 << 20, 1 << 30, INT32_MAX, -1, INT32_MIN})
        {
            SCOPED_TRACE("threads " + std::to_string(threads));
            ExpectSameOutcome(serial, LoadAndFindPlanes(bytes, threads));
        }
    }
}

TEST(ConcurrencyTaskPool, WorkerSlotsBoundTheWorkersOfABatch)
{
    for (const int threads : {1, 2, 7, 1 << 20, INT_MAX})
        for (const int64_t taskCount : {int64_t{1}, int64_t{3}, int64_t{40}})
        {
            SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(taskCount) + " tasks");
            UtilsPolygon::detail::TaskPool pool(threads);
            const int slots = pool.WorkerSlots(taskCount);
            EXPECT_LE(slots, std::max<int64_t>(taskCount, 1));
            std::atomic<int> outside{0};
            pool.Run(taskCount, [&](int64_t, int worker) { outside += worker < 0 || worker >= slots; });
            EXPECT_EQ(0, outside.load());
            // a smaller batch later may meet the workers of the larger one
            const int later = pool.WorkerSlots(2);
            pool.Run(2, [&](int64_t, int worker) { outside += worker < 0 || worker >= later; });
            EXPECT_EQ(0, outside.load());
        }
}

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
namespace
{

// glibc fills every new block with the complement of the byte given to M_PERTURB (big blocks too).
std::string RecordsWithLeftovers(const std::string& bytes, utilspolygon_format format,
                                 utilspolygon_placement placement, int32_t threads, int perturb)
{
    utilspolygon_load_options options = utilspolygon_load_options_default();
    options.format = format;
    options.placement = placement;
    options.threads = threads;
    utilspolygon_mesh* mesh = nullptr;
    mallopt(M_PERTURB, perturb);
    utilspolygon_load_bytes(bytes.data(), static_cast<int64_t>(bytes.size()), &options, &mesh, nullptr);
    mallopt(M_PERTURB, 0);
    const std::string records =
        Bytes(utilspolygon_mesh_triangles(mesh),
              static_cast<size_t>(utilspolygon_mesh_triangle_count(mesh)) * sizeof(utilspolygon_triangle));
    utilspolygon_mesh_free(mesh);
    return records;
}

} // namespace

// The mesh's array is allocated without zeroing, so every reader path must write every float of
// every record it counts: here the same bytes load into memory that held two different patterns,
// and must give the same bits. The fixtures are the paths that write a record in pieces or not
// at all: an "ou" in a solid's name, a vertex cut short, a loop left open, OBJ face lines of one
// and two corners and corners that refer to nothing, a binary STL cut inside a record or its
// attribute bytes, each forced through every reader.
TEST(ApiRecords, EveryRecordCountedIsWritten)
{
    const std::array<float, 9> unit = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::string binary = BinaryStl({unit, unit, unit, unit, unit});
    std::vector<std::pair<std::string, std::string>> inputs = {
        {"solid named mouse",
         "solid mouse\n facet normal 0 0 1\n  outer loop\n   vertex 1 2 3\n   vertex 4 5 "
         "6\n   vertex 7 8 9\n  endloop\n endfacet\nendsolid mouse\n"},
        {"vertex cut short",
         "solid a\n facet normal 0 0 1\n  outer loop\n   vertex 1 2 3\n   vertex 4 5 6\n   "
         "vertex 7 8\n  outer loop\n vertex 1\n"},
        {"loop left open", "solid a\n facet normal 0 0 1\n outer loop\n vertex 1 2 3\n"},
        {"short OBJ faces", "v 1 2 3\nv 4 5 6\nv 7 8 9\nf 1\nf 1 2\nf 1 2 3 4 5 6\nf 9 -9 0\nf 1 2 3\n"},
        {"binary STL cut inside a record", binary.substr(0, 84 + 50 * 3 + 20)},
        {"binary STL without its last attribute bytes", binary.substr(0, binary.size() - 2)},
        {"binary STL header only", binary.substr(0, 84)},
    };
    for (const auto& model : ParallelSizedModels())
        inputs.push_back(model);
    if (!testing_support::ModelsDir().empty())
        for (const auto& entry : std::filesystem::recursive_directory_iterator(testing_support::ModelsDir()))
            // every reader path is in the small files; the large ones would only add time (in QEMU)
            if (entry.is_regular_file() && entry.path().extension() != ".md" &&
                entry.path().extension() != ".py" && entry.file_size() < (size_t{1} << 20))
                inputs.emplace_back(entry.path().filename().string(),
                                    testing_support::ReadFile(entry.path()));
    for (const auto& [name, bytes] : inputs)
        for (const utilspolygon_format format : {UTILSPOLYGON_FORMAT_UNKNOWN, UTILSPOLYGON_FORMAT_BINARY_STL,
                                                 UTILSPOLYGON_FORMAT_ASCII_STL, UTILSPOLYGON_FORMAT_OBJ})
            for (const utilspolygon_placement placement :
                 {UTILSPOLYGON_PLACEMENT_CENTERED, UTILSPOLYGON_PLACEMENT_AS_READ})
                for (const int32_t threads : {1, 4})
                {
                    SCOPED_TRACE(name + ", format " + std::to_string(format) + ", placement " +
                                 std::to_string(placement) + ", threads " + std::to_string(threads));
                    EXPECT_TRUE(RecordsWithLeftovers(bytes, format, placement, threads, 0x01) ==
                                RecordsWithLeftovers(bytes, format, placement, threads, 0x80))
                        << "a record holds what the memory held before";
                }
}
#endif

#if !defined(_WIN32)
// A file of /proc says it holds 0 bytes and has text: it is not an empty file, and the loader,
// which reads files whose size it knows, says so instead of calling it empty.
TEST(ApiFiles, SizeZeroIsEmptyOnlyWhenNothingIsThere)
{
    struct stat info;
    if (stat("/proc/self/status", &info) != 0 || info.st_size != 0)
        GTEST_SKIP() << "no /proc/self/status of size 0 here";
    utilspolygon_mesh* mesh = nullptr;
    utilspolygon_error error;
    EXPECT_EQ(UTILSPOLYGON_UNREADABLE, utilspolygon_load_path("/proc/self/status", nullptr, &mesh, &error));
    EXPECT_STREQ("the file says it holds 0 bytes but has content (a file of /proc or /sys?); the library "
                 "reads files whose size is known",
                 error.message);
    EXPECT_EQ(nullptr, mesh);
    // a size of 0 and a read that fails at once (the memory of the process at address 0)
    if (stat("/proc/self/mem", &info) == 0 && info.st_size == 0)
    {
        EXPECT_EQ(UTILSPOLYGON_UNREADABLE, utilspolygon_load_path("/proc/self/mem", nullptr, &mesh, &error));
        EXPECT_STREQ("the file cannot be read: input/output error", error.message);
    }

    const std::filesystem::path empty =
        std::filesystem::temp_directory_path() / ("utilspolygon-empty-" + std::to_string(getpid()) + ".stl");
    std::ofstream(empty, std::ios::binary).close();
    EXPECT_EQ(UTILSPOLYGON_EMPTY, utilspolygon_load_path(empty.string().c_str(), nullptr, &mesh, &error));
    EXPECT_STREQ("the file is empty (0 bytes)", error.message);
    std::filesystem::remove(empty);
}

// A socket cannot be opened at all (ENXIO): the loader says what the path is, not an error number.
TEST(ApiFiles, ASocketIsNamedForWhatItIs)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = "/tmp/utilspolygon-socket-" + std::to_string(getpid()) + ".stl";
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    ASSERT_EQ(0, bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address));
    const UtilsPolygon::LoadResult r = UtilsPolygon::LoadFromFile(path);
    EXPECT_EQ(UtilsPolygon::Status::Unreadable, r.error.code);
    EXPECT_EQ("the file is a socket, not a regular file", r.error.message);
    close(listener);
    unlink(path.c_str());
}
#endif

// A std::string path may hold a NUL byte, which the system would read as the end of the name: the
// file before it would load in its place ("part.stl\0.bak" would read part.stl).
TEST(ApiFiles, APathWithANulByteNamesNoFile)
{
    const std::filesystem::path real =
        std::filesystem::temp_directory_path() /
        ("utilspolygon-nul-" + std::to_string(std::random_device()()) + ".stl");
    const std::array<float, 9> unit = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::ofstream(real, std::ios::binary) << BinaryStl({unit});
    ASSERT_TRUE(UtilsPolygon::LoadFromFile(real.string()).Ok());
    for (const std::string& path : {real.string() + std::string(1, '\0') + ".bak", std::string(1, '\0')})
    {
        const UtilsPolygon::LoadResult r = UtilsPolygon::LoadFromFile(path);
        EXPECT_EQ(UtilsPolygon::Status::InvalidArgument, r.error.code);
        EXPECT_EQ("the path holds a NUL byte, which no file name can hold", r.error.message);
        EXPECT_FALSE(r.mesh);
    }
    std::filesystem::remove(real);
}

// The plane finder numbers facets with 32-bit integers: a larger count is refused before a single
// triangle is read (so one real triangle behind a claim of 2^31 is enough to show it).
TEST(ApiPlanesLimits, MoreTrianglesThanThePlaneNumbersCanHold)
{
    const utilspolygon_triangle one{{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    utilspolygon_planes* planes = reinterpret_cast<utilspolygon_planes*>(&planes);
    utilspolygon_error error;
    for (const int64_t count : {int64_t{INT32_MAX} + 1, INT64_MAX})
    {
        EXPECT_EQ(UTILSPOLYGON_INVALID_ARGUMENT,
                  utilspolygon_find_planes_in(&one, count, nullptr, &planes, &error));
        EXPECT_EQ("the plane finder takes at most 2,147,483,647 triangles, and the mesh has " +
                      std::to_string(count),
                  std::string(error.message));
        EXPECT_EQ(nullptr, planes);
    }
    EXPECT_EQ(UTILSPOLYGON_OK, utilspolygon_find_planes_in(&one, 1, nullptr, &planes, &error));
    EXPECT_EQ(1, utilspolygon_planes_group_count(planes));
    utilspolygon_planes_free(planes);
}

// The note on infinite bounds names the axes they spoil, and speaks of centering only when the
// load centered: as read, the finite coordinates stay what the file says.
TEST(ApiNotesPlacement, InfiniteBoundsAsRead)
{
    UtilsPolygon::LoadOptions asRead;
    asRead.placement = UtilsPolygon::Placement::AsRead;
    const UtilsPolygon::LoadResult r =
        UtilsPolygon::LoadFromMemory("v 0 inf 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", asRead);
    ASSERT_TRUE(r.Ok()) << r.error.message;
    EXPECT_EQ((std::vector<std::string>{"the bounds as read are not finite on y (the file holds a coordinate "
                                        "\"inf\" or one too large for a float)"}),
              r.mesh.Info().notes);
    EXPECT_EQ(1.0f, r.mesh.Triangles()[0].v2.x);
}

// A model whose only triangle has a NaN corner has no area, and not because its corners lie on a line.
TEST(ApiNotesPlacement, NoAreaBecauseOfANaN)
{
    const UtilsPolygon::LoadResult r = UtilsPolygon::LoadFromMemory("v nan 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    ASSERT_TRUE(r.Ok()) << r.error.message;
    EXPECT_EQ(
        (std::vector<std::string>{"no triangle has an area: the corners of each coincide, lie on a line or "
                                  "hold a coordinate that is not a number (\"nan\")"}),
        r.mesh.Info().notes);
}

// No bytes are no text: detection says so (the name still decides where it can).
TEST(ApiDetectionEdges, NoBytes)
{
    EXPECT_EQ(UtilsPolygon::Format::Unknown, UtilsPolygon::DetectFormat("", 0).format);
    EXPECT_EQ("no bytes", UtilsPolygon::DetectFormat("", 0).reason);
    EXPECT_EQ(UtilsPolygon::Format::Unknown, UtilsPolygon::DetectFormat(nullptr, 0, "part").format);
    EXPECT_EQ(UtilsPolygon::Format::Obj, UtilsPolygon::DetectFormat(nullptr, 0, "part.OBJ").format);
}
