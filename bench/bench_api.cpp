// The high-level load from a path beside what a careful host writes by hand: mmap, the class's count
// and fill into a fresh array. Both read the same file from the page cache.
#include "cores_obtained.h"
#include "utilspolygon/LibraryOpenGL.h"
#include "utilspolygon/Mesh.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

using UtilsPolygon::_MinMax;
using UtilsPolygon::_Triangle;
using UtilsPolygon::Format;

// The default for binary STL, and AsciiStl takes a fifth of it, 200,000 facets. Obj does not read
// it: its default grid of 1001 x 501 is what gives the same million triangles, so a change here
// has to be matched there by hand.
constexpr int kTriangles = 1000000;

// Builds the file in memory as 84 bytes of header and count, then 50 bytes a record: a million
// triangles make 50,000,084 bytes. The seed is fixed, so repeated runs of one build measure the
// same coordinates.
std::string BinaryStl(int32_t triangles = kTriangles)
{
    // The cast makes the product a size_t rather than an int. The zero fill also supplies the
    // header text and the two attribute bytes that end each record, which nothing below writes.
    std::string bytes(84 + 50 * static_cast<size_t>(triangles), '\0');
    std::memcpy(bytes.data() + 80, &triangles, sizeof triangles);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coordinate(-250.0f, 250.0f);
    for (size_t t = 0; t < static_cast<size_t>(triangles); ++t)
    {
        // The initializer sets the normal to (0, 0, 1) and the other nine floats to zero. The loop
        // then replaces elements 3 to 11, the three corners.
        float record[12] = {0.0f, 0.0f, 1.0f};
        for (int i = 3; i < 12; ++i)
            record[i] = coordinate(rng);
        // Copies 48 of the record's 50 bytes. memcpy is needed because records are not aligned for
        // floats: the second one starts at byte 134, which is not a multiple of four.
        std::memcpy(bytes.data() + 84 + 50 * t, record, sizeof record);
    }
    return bytes;
}

// Exporter-style text: indented keywords, %e numbers (a fifth of the ASCII bench's million facets).
std::string AsciiStl(int facets = kTriangles / 5)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coordinate(-150.0f, 150.0f);
    std::string out = "solid generated_part\n";
    char line[160];
    for (int t = 0; t < facets; ++t)
    {
        out += "  facet normal 0.000000e+00 0.000000e+00 1.000000e+00\n    outer loop\n";
        for (int v = 0; v < 3; ++v)
        {
            // The casts spell out the promotion to double that a variadic call makes. A line is at
            // most 55 characters here, since a number such as -1.500000e+02 takes 13, so the
            // buffer of 160 does not truncate it.
            std::snprintf(line, sizeof line, "      vertex %e %e %e\n", static_cast<double>(coordinate(rng)),
                          static_cast<double>(coordinate(rng)), static_cast<double>(coordinate(rng)));
            out += line;
        }
        out += "    endloop\n  endfacet\n";
    }
    return out + "endsolid generated_part\n";
}

// A height field of 1001 x 501 vertices in six decimals: 10^6 triangles.
std::string Obj(int columns = 1001, int rows = 501)
{
    std::string out = "# generated height field\no field\n";
    char line[160];
    uint32_t state = 12345;
    // A small linear congruential generator whose unsigned arithmetic wraps modulo 2^32. The top
    // 24 bits divided by 2^24, less a half, give a value from -0.5 up to but not including 0.5.
    // The first step from 12345 gives state 87,628,868, shifted 342,300, and so about -0.48.
    auto jitter = [&state]
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 16777216.0 - 0.5;
    };
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
        {
            // Grid points lie 0.01 apart and move by at most 0.0005 in x and y, so neighbours keep
            // their order and no cell folds over. The height spans -1 to 1.
            std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", c * 0.01 + 0.001 * jitter(),
                          r * 0.01 + 0.001 * jitter(), 2.0 * jitter());
            out += line;
        }
    // Both loops stop one short of the last row and column, since a cell needs a neighbour on each
    // side: 1000 x 500 cells of two triangles make the million.
    for (int r = 0; r + 1 < rows; ++r)
        for (int c = 0; c + 1 < columns; ++c)
        {
            // OBJ indices start at 1, hence the + 1. For the first cell of 1001 columns a, b, d, e
            // are 1, 2, 1002, 1003, and the faces are 1 2 1003 and 1 1003 1002: they share the
            // diagonal a-e and wind the same way.
            const int a = r * columns + c + 1, b = a + 1, d = a + columns, e = d + 1;
            std::snprintf(line, sizeof line, "f %d %d %d\nf %d %d %d\n", a, b, e, a, e, d);
            out += line;
        }
    return out;
}

// One file per format in a temporary folder, written once per process and removed at its end; and
// a small one per format, a little above the sizes that load on one thread whatever the option
// (records: 16,384; text: 1 MiB), where starting the threads weighs most.
struct BenchFiles
{
    // The process id keeps two benchmark processes running at once out of each other's folder,
    // which matters because the destructor removes the whole of it.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("utilspolygon-bench-api-" + std::to_string(getpid()));
    // The order is binary STL, ASCII STL, OBJ, here and in smallPaths. PathOf and SmallPathOf
    // index by the Format value less one, so a reordering must be made in the constructor for both
    // arrays.
    std::string paths[3];
    std::string smallPaths[3];
    BenchFiles()
    {
        std::filesystem::create_directories(dir);
        paths[0] = (dir / "model.stl").string();
        paths[1] = (dir / "model_ascii.stl").string();
        paths[2] = (dir / "model.obj").string();
        smallPaths[0] = (dir / "small.stl").string();
        smallPaths[1] = (dir / "small_ascii.stl").string();
        smallPaths[2] = (dir / "small.obj").string();
        // Each stream is a temporary that is closed at the end of its own statement, so the file
        // is complete before a benchmark opens it. Binary mode keeps the bytes exactly as
        // generated.
        std::ofstream(paths[0], std::ios::binary) << BinaryStl();
        std::ofstream(paths[1], std::ios::binary) << AsciiStl();
        std::ofstream(paths[2], std::ios::binary) << Obj();
        std::ofstream(smallPaths[0], std::ios::binary) << BinaryStl(40000);
        std::ofstream(smallPaths[1], std::ios::binary) << AsciiStl(8000);
        std::ofstream(smallPaths[2], std::ios::binary) << Obj(201, 101);
    }
    ~BenchFiles() { std::filesystem::remove_all(dir); }
};

const BenchFiles& Files()
{
    // Created by the first call, so a process that runs no benchmark writes nothing. The
    // benchmarks ask for their path before the timed loop, which keeps the generation out of the
    // measurement.
    static const BenchFiles files;
    return files;
}

const std::string& PathOf(Format format) { return Files().paths[static_cast<int>(format) - 1]; }

const std::string& SmallPathOf(Format format) { return Files().smallPaths[static_cast<int>(format) - 1]; }

// To be called after the timed loop, when state.iterations() holds the final count. MB means 10^6
// bytes: the large binary STL shows as about 50.
void ReportFile(benchmark::State& state, const std::string& path)
{
    const auto size = static_cast<int64_t>(std::filesystem::file_size(path));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
    state.counters["MB"] = static_cast<double>(size) / 1e6;
}

// `threads` as the load option takes it: 1 is the serial load, 0 every core.
void LoadRepeatedly(benchmark::State& state, const std::string& path, int threads,
                    UtilsPolygon::Grammar grammar)
{
    UtilsPolygon::LoadOptions options;
    options.threads = threads;
    options.grammar = grammar;
    int64_t triangles = 0;
    bench_support::CoresCounter cores(state);
    for (auto _ : state)
    {
        // The result lives for one iteration, so releasing the mesh is timed along with the load,
        // as unmapping and freeing are in BM_MmapCountFill.
        const UtilsPolygon::LoadResult r = UtilsPolygon::LoadFromFile(path, options);
        if (!r.Ok())
            state.SkipWithError(r.error.message.c_str());
        triangles = r.mesh.TriangleCount();
        benchmark::DoNotOptimize(r.mesh.Triangles().data());
    }
    state.counters["triangles"] = static_cast<double>(triangles);
    ReportFile(state, path);
}

void BM_LoadFromFile(benchmark::State& state, Format format, int threads,
                     UtilsPolygon::Grammar grammar = UtilsPolygon::Grammar::Standard)
{
    LoadRepeatedly(state, PathOf(format), threads, grammar);
}

// Wall-clock time: the load's work runs on threads that the benchmark's own CPU clock does not see.
void BM_LoadSmallFile(benchmark::State& state, Format format, int threads)
{
    LoadRepeatedly(state, SmallPathOf(format), threads, UtilsPolygon::Grammar::Standard);
}

// The hand-written host: map the file, count (binary STL: the header, clamped to the records
// present), a fresh array that is not zeroed, fill, unmap.
void BM_MmapCountFill(benchmark::State& state, Format format)
{
    // Fetched before the loop, so that a first call which has to write the files is not timed.
    const std::string& path = PathOf(format);
    UtilsPolygon::LibraryOpenGL library;
    int64_t triangles = 0;
    for (auto _ : state)
    {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info;
        fstat(fd, &info);
        const auto length = static_cast<int64_t>(info.st_size);
        // Mapping and unmapping are inside the loop, so each iteration pays for its own page
        // faults, as a host opening the file once would.
        void* mapping = mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_PRIVATE, fd, 0);
        // A mapping outlives the descriptor it was made from, so the descriptor can go at once.
        close(fd);
        const char* bytes = static_cast<const char*>(mapping);
        _MinMax bounds;
        if (format == Format::BinaryStl)
        {
            int32_t header;
            std::memcpy(&header, bytes + 80, 4);
            // The last record counts as present once its 48 bytes of floats are there, even
            // without the two attribute bytes. For 50,000,084 bytes this is 49,999,952 / 50 =
            // 999,999, plus 1; two bytes fewer still give 1,000,000.
            const int64_t present = (length - 84 - 48) / 50 + 1;
            // A negative count in the header becomes zero, and one larger than the file can hold
            // is cut to the records present, so the header alone cannot decide the size of the
            // allocation.
            const int64_t n = std::min<int64_t>(std::max(header, 0), present);
            std::unique_ptr<_Triangle[]> array(new _Triangle[static_cast<size_t>(n)]);
            // The binary fill takes the array as a run of floats starting at the first normal,
            // where the text fills take _Triangle pointers.
            triangles = library.GetArray(bytes, length, &array[0].normal.x, &bounds);
            benchmark::DoNotOptimize(array.get());
        }
        else if (format == Format::AsciiStl)
        {
            // Text has no stored count, so the bytes are scanned once to count and again to fill.
            // The fill is not told the array's size: the array has to come from the count of these
            // same bytes.
            const int32_t n = library.GetCountTriangles_ASCII(bytes, length);
            std::unique_ptr<_Triangle[]> array(new _Triangle[static_cast<size_t>(n)]);
            triangles = library.GetArray_ASCII(bytes, length, array.get(), &bounds);
            benchmark::DoNotOptimize(array.get());
        }
        else
        {
            const int32_t n = library.GetCountTriangles_OBJ(bytes, length);
            std::unique_ptr<_Triangle[]> array(new _Triangle[static_cast<size_t>(n)]);
            // Unlike the ASCII fill, this one is also passed the number of triangles the array was
            // allocated for.
            triangles = static_cast<int64_t>(library.GetArray_OBJ(bytes, length, array.get(), n, &bounds));
            benchmark::DoNotOptimize(array.get());
        }
        munmap(mapping, static_cast<size_t>(length));
    }
    state.counters["triangles"] = static_cast<double>(triangles);
    ReportFile(state, path);
}

// For each format the serial load, the load on every core and the hand-written host are registered
// side by side under matching names, so their rows can be compared directly.
BENCHMARK_CAPTURE(BM_LoadFromFile, binary_stl_serial, Format::BinaryStl, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadFromFile, binary_stl_all_cores, Format::BinaryStl, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MmapCountFill, binary_stl, Format::BinaryStl)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadFromFile, ascii_stl_serial, Format::AsciiStl, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadFromFile, ascii_stl_all_cores, Format::AsciiStl, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MmapCountFill, ascii_stl, Format::AsciiStl)->Unit(benchmark::kMillisecond);
// the text formats by the class's rules, beside the default standard grammar above and below
BENCHMARK_CAPTURE(BM_LoadFromFile, ascii_stl_serial_specified, Format::AsciiStl, 1,
                  UtilsPolygon::Grammar::Specified)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadFromFile, ascii_stl_all_cores_specified, Format::AsciiStl, 0,
                  UtilsPolygon::Grammar::Specified)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadFromFile, obj_serial, Format::Obj, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadFromFile, obj_all_cores, Format::Obj, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MmapCountFill, obj, Format::Obj)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadFromFile, obj_serial_specified, Format::Obj, 1, UtilsPolygon::Grammar::Specified)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadFromFile, obj_all_cores_specified, Format::Obj, 0, UtilsPolygon::Grammar::Specified)
    ->Unit(benchmark::kMillisecond);
// small files, loaded again and again as a host loading many parts does
BENCHMARK_CAPTURE(BM_LoadSmallFile, binary_stl_serial, Format::BinaryStl, 1)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LoadSmallFile, binary_stl_all_cores, Format::BinaryStl, 0)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LoadSmallFile, ascii_stl_serial, Format::AsciiStl, 1)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LoadSmallFile, ascii_stl_all_cores, Format::AsciiStl, 0)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LoadSmallFile, obj_serial, Format::Obj, 1)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LoadSmallFile, obj_all_cores, Format::Obj, 0)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

} // namespace
BENCHMARK_MAIN();
