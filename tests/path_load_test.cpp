// A load from a path reads a binary STL in chunks straight into the mesh and the text formats by
// ranges on the load's threads: the mesh must be bit for bit the load of the same bytes from memory,
// for every thread count and placement, and a file that shrinks or grows during the load is
// reported, never a signal.
#include "binary_stl_files.h"
#include "captured_load.h"
#include "changing_file.h"
#include "test_support.h"

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <utilspolygon/utilspolygon.h>

namespace
{

using Outcome = testing_support::CapturedLoad;

void ExpectSame(const Outcome& memory, const Outcome& path)
{
    EXPECT_EQ(memory.status, path.status);
    EXPECT_EQ(memory.message, path.message);
    EXPECT_EQ(memory.triangleBits, path.triangleBits);
    EXPECT_EQ(memory.boundsBits, path.boundsBits);
    EXPECT_EQ(0, std::memcmp(&memory.info, &path.info, sizeof memory.info));
    EXPECT_EQ(memory.notes, path.notes);
    EXPECT_EQ(memory.detectedBy, path.detectedBy);
}

} // namespace

TEST(PathLoad, EveryFileIsTheLoadOfItsBytes)
{
    const std::string large = testing_support::OddRecords(200003, 5); // several chunks and runs, and a tail
    std::string countTooLarge = testing_support::OddRecords(20000, 6);
    const int32_t promised = 30000;
    std::memcpy(&countTooLarge[80], &promised, 4);
    std::string negative = testing_support::OddRecords(10, 7);
    const int32_t minusOne = -1;
    std::memcpy(&negative[80], &minusOne, 4);
    const struct
    {
        const char* name;
        std::string bytes;
    } files[] = {
        {"large", large},
        {"header count beyond the records", countTooLarge},
        {"cut inside the attribute bytes", large.substr(0, large.size() - 1)},
        {"cut inside a record", large.substr(0, large.size() - 30)},
        {"bytes after the records", large + std::string(77, 'x')},
        {"header count 0", testing_support::OddRecords(0, 8)},
        {"header only, cut", large.substr(0, 60)},
        {"negative count", negative},
        {"small", testing_support::OddRecords(3, 9)},
        {"ascii",
         "solid a\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 1 0 0\n   vertex 0 1 "
         "0\n  endloop\n endfacet\nendsolid a\n"},
        {"obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3 4\n"},
    };
    const std::filesystem::path path = testing_support::TempPath("path-same.stl");
    for (const auto& file : files)
    {
        SCOPED_TRACE(file.name);
        testing_support::WriteFile(path, file.bytes);
        for (const int32_t threads : {1, 2, 3, 7, 16})
            for (const utilspolygon_placement placement :
                 {UTILSPOLYGON_PLACEMENT_AS_READ, UTILSPOLYGON_PLACEMENT_CENTERED})
            {
                SCOPED_TRACE(threads);
                utilspolygon_load_options options = utilspolygon_load_options_default();
                options.threads = threads;
                options.placement = placement;
                const std::string hint = path.string();
                options.name_hint = hint.c_str();
                utilspolygon_error error;
                utilspolygon_mesh* mesh = nullptr;
                // the call before Take: an argument list would leave the order of the two open
                utilspolygon_status status = utilspolygon_load_bytes(
                    file.bytes.data(), static_cast<int64_t>(file.bytes.size()), &options, &mesh, &error);
                const Outcome memory = testing_support::CaptureLoad(status, error, mesh);
                mesh = nullptr;
                status = utilspolygon_load_path(hint.c_str(), &options, &mesh, &error);
                const Outcome fromPath = testing_support::CaptureLoad(status, error, mesh);
                ExpectSame(memory, fromPath);
            }
    }
    std::filesystem::remove(path);
}

#if !defined(_WIN32)
// Another writer shrinks and grows the file while loads read it: each load gives a mesh of some
// version of it or says the file changed; none may stop the process. Every other load goes into a
// caller's array, which it may write in part when the file changed, but never past its capacity.
TEST(PathLoad, AFileThatShrinksOrGrowsIsReported)
{
    const std::string full = testing_support::OddRecords(300000, 11);
    const std::filesystem::path path = testing_support::TempPath("path-changing.stl");
    testing_support::WriteFile(path, full);
    constexpr int64_t kCapacity = 300000;
    std::vector<utilspolygon_triangle> array(kCapacity + 1);
    std::memset(static_cast<void*>(&array[kCapacity]), 0xA5, sizeof array[kCapacity]);
    int changed = 0;
    {
        const testing_support::ChangingFile changing(path, full, std::chrono::microseconds(200));
        for (int i = 0; i < 200; ++i)
        {
            utilspolygon_load_options options = utilspolygon_load_options_default();
            options.threads = i % 2 ? 4 : 1;
            options.format = UTILSPOLYGON_FORMAT_BINARY_STL;
            utilspolygon_mesh* mesh = nullptr;
            utilspolygon_error error;
            utilspolygon_load_result into;
            const bool intoArray = i % 4 >= 2;
            const utilspolygon_status status =
                intoArray ? utilspolygon_load_path_into(path.string().c_str(), &options, array.data(),
                                                        kCapacity, &into, &error)
                          : utilspolygon_load_path(path.string().c_str(), &options, &mesh, &error);
            EXPECT_TRUE(status == UTILSPOLYGON_OK || status == UTILSPOLYGON_TRUNCATED ||
                        status == UTILSPOLYGON_CHANGED_WHILE_READ || status == UTILSPOLYGON_EMPTY)
                << error.message;
            if (intoArray && status != UTILSPOLYGON_OK && status != UTILSPOLYGON_TRUNCATED)
            {
                EXPECT_EQ(0, into.info.triangle_count);
            }
            changed += status == UTILSPOLYGON_CHANGED_WHILE_READ;
            utilspolygon_mesh_free(mesh);
        }
    }
    std::vector<unsigned char> tail(sizeof array[kCapacity], 0xA5);
    EXPECT_EQ(0, std::memcmp(tail.data(), &array[kCapacity], tail.size()));
    std::filesystem::remove(path);
    std::printf("%d of 200 loads saw the file change\n", changed);
}
#endif
