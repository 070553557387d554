// ASCII STL: the library's count and fill beside a from_chars pass and assimp, on the same bytes.
#include "utilspolygon/LibraryOpenGL.h"
#include "utilspolygon/utilspolygon.h"

#include <benchmark/benchmark.h>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#if UTILSPOLYGON_BENCH_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#endif

namespace
{

// Times several ways of reading the same ASCII STL text of a million facets from memory: the
// library's count and fill, apart and together, its high-level loader, a bare scan for numbers
// and, where the build enables it, assimp. ExporterText builds the text once, and the benchmarks
// fetch it before their timed loops so that its generation is not measured. Each run ends in
// ReportBytes, which gives the rates one unit and so makes them comparable. Several loops also
// check their result against kFacetCount, so a reader that drops facets shows as an error instead
// of a fast time.
constexpr int kFacetCount = 1000000;

// Typical exporter output: a named solid, indented keywords, %e numbers, one facet per block.
const std::string& ExporterText()
{
    static const std::string text = []
    {
        // The fixed seed gives the same text on every run of one build. The normals are drawn
        // independently of the vertices, so they do not match the facets' geometry.
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> coordinate(-150.0f, 150.0f);
        std::uniform_real_distribution<float> component(-1.0f, 1.0f);
        std::string out = "solid generated_part\n";
        // With two-digit exponents a facet takes at most 260 bytes: 72 for the normal and loop
        // lines, 55 for each of the three vertex lines and 23 for the closing lines. Reserving 270
        // therefore keeps the appends from reallocating a string of this size.
        out.reserve(static_cast<size_t>(kFacetCount) * 270);
        char line[160];
        for (int t = 0; t < kFacetCount; ++t)
        {
            std::snprintf(line, sizeof line, "  facet normal %e %e %e\n    outer loop\n",
                          static_cast<double>(component(rng)), static_cast<double>(component(rng)),
                          static_cast<double>(component(rng)));
            out += line;
            for (int v = 0; v < 3; ++v)
            {
                std::snprintf(line, sizeof line, "      vertex %e %e %e\n",
                              static_cast<double>(coordinate(rng)), static_cast<double>(coordinate(rng)),
                              static_cast<double>(coordinate(rng)));
                out += line;
            }
            out += "    endloop\n  endfacet\n";
        }
        out += "endsolid generated_part\n";
        return out;
    }();
    return text;
}

// Must be called after the timed loop, when the iteration count is final. The kIsRate flag divides
// the total by the elapsed time: 250,000,000 bytes read 10 times in 2 seconds give 1250 MB/s, a
// megabyte being 10^6 bytes.
void ReportBytes(benchmark::State& state, size_t size)
{
    const double bytes = static_cast<double>(size) * static_cast<double>(state.iterations());
    state.counters["MB/s"] = benchmark::Counter(bytes / 1e6, benchmark::Counter::kIsRate);
}

void BM_GetCountTriangles_ASCII(benchmark::State& state)
{
    const std::string& text = ExporterText();
    UtilsPolygon::LibraryOpenGL library;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            library.GetCountTriangles_ASCII(text.data(), static_cast<int64_t>(text.size())));
    ReportBytes(state, text.size());
}

void BM_GetArray_ASCII(benchmark::State& state)
{
    const std::string& text = ExporterText();
    const int64_t length = static_cast<int64_t>(text.size());
    UtilsPolygon::LibraryOpenGL library;
    // Sized by the library's own count before the loop, so neither the count nor the allocation
    // enters the fill's time.
    std::vector<UtilsPolygon::_Triangle> triangles(
        static_cast<size_t>(library.GetCountTriangles_ASCII(text.data(), length)));
    UtilsPolygon::_MinMax bounds;
    for (auto _ : state)
    {
        const int32_t count = library.GetArray_ASCII(text.data(), length, triangles.data(), &bounds);
        if (count != kFacetCount)
            state.SkipWithError("unexpected facet count");
        // Exposing the pointer and then clobbering memory makes the compiler treat the stored
        // triangles as read, so it cannot drop the writes.
        benchmark::DoNotOptimize(triangles.data());
        benchmark::ClobberMemory();
    }
    ReportBytes(state, text.size());
}

// What a host does per file: count, allocate, fill.
void BM_CountAllocateFill_ASCII(benchmark::State& state)
{
    const std::string& text = ExporterText();
    const int64_t length = static_cast<int64_t>(text.size());
    UtilsPolygon::LibraryOpenGL library;
    UtilsPolygon::_MinMax bounds;
    for (auto _ : state)
    {
        // Declared inside the loop on purpose: allocating, initialising and freeing the array are
        // part of each measured iteration, unlike in BM_GetArray_ASCII.
        std::vector<UtilsPolygon::_Triangle> triangles(
            static_cast<size_t>(library.GetCountTriangles_ASCII(text.data(), length)));
        benchmark::DoNotOptimize(library.GetArray_ASCII(text.data(), length, triangles.data(), &bounds));
        benchmark::ClobberMemory();
    }
    ReportBytes(state, text.size());
}

// The floor of any exact parser: every number of the file (stored normals included) through
// std::from_chars, other bytes passed over one at a time.
void BM_FromCharsEveryNumber(benchmark::State& state)
{
    const std::string& text = ExporterText();
    for (auto _ : state)
    {
        const char* p = text.data();
        const char* const end = p + text.size();
        double sum = 0;
        int64_t numbers = 0;
        while (p != end)
        {
            const char c = *p;
            // None of these characters occurs in the keywords or the solid's name, so a match
            // starts a number. from_chars also consumes the exponent, so "-1.234567e+01" counts
            // once and its "01" is not met again.
            if ((c >= '0' && c <= '9') || c == '-' || c == '.')
            {
                double value;
                const std::from_chars_result r = std::from_chars(p, end, value);
                sum += value;
                ++numbers;
                // from_chars returns its start pointer when nothing parses; stepping one byte then
                // keeps the loop moving towards the end.
                p = r.ptr != p ? r.ptr : p + 1;
            }
            else
                ++p;
        }
        // Each facet holds 3 normal components and 9 coordinates, hence 12,000,000 numbers for the
        // whole text.
        if (numbers != 12LL * kFacetCount)
            state.SkipWithError("unexpected number count");
        benchmark::DoNotOptimize(sum);
    }
    ReportBytes(state, text.size());
}

// The high-level load of the same bytes from memory by each grammar (`threads` 1: the serial
// reader; 0: every core): the readers themselves side by side, without a file's reading.
void BM_LoadBytes(benchmark::State& state, utilspolygon_grammar grammar, int32_t threads)
{
    const std::string& text = ExporterText();
    // Starting from the defaults leaves every option but the grammar and the thread count as the
    // library sets it.
    utilspolygon_load_options options = utilspolygon_load_options_default();
    options.grammar = grammar;
    options.threads = threads;
    for (auto _ : state)
    {
        utilspolygon_mesh* mesh = nullptr;
        // The triangle count is asked for only once the load has reported success, since || stops
        // at the first true operand.
        if (utilspolygon_load_bytes(text.data(), static_cast<int64_t>(text.size()), &options, &mesh,
                                    nullptr) != UTILSPOLYGON_OK ||
            utilspolygon_mesh_triangle_count(mesh) != kFacetCount)
            state.SkipWithError("the load did not read the facets");
        benchmark::DoNotOptimize(utilspolygon_mesh_triangles(mesh));
        // Each iteration loads a new mesh, so it is released here; the time thus covers the
        // release as well as the load.
        utilspolygon_mesh_free(mesh);
    }
    ReportBytes(state, text.size());
}
BENCHMARK_CAPTURE(BM_LoadBytes, standard_serial, UTILSPOLYGON_GRAMMAR_STANDARD, 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_LoadBytes, specified_serial, UTILSPOLYGON_GRAMMAR_SPECIFIED, 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Wall time matters most here: CPU time is by default that of the benchmark's own thread and would
// miss work done on others.
BENCHMARK_CAPTURE(BM_LoadBytes, standard_all_cores, UTILSPOLYGON_GRAMMAR_STANDARD, 0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_LoadBytes, specified_all_cores, UTILSPOLYGON_GRAMMAR_SPECIFIED, 0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

#if UTILSPOLYGON_BENCH_ASSIMP
// assimp's STL importer on the same bytes in memory, without post-processing steps.
void BM_AssimpReadFromMemory(benchmark::State& state)
{
    const std::string& text = ExporterText();
    Assimp::Importer importer;
    for (auto _ : state)
    {
        // The 0 requests no post-processing, and the "stl" hint stands in for the file extension
        // that a memory buffer lacks.
        const aiScene* scene = importer.ReadFileFromMemory(text.data(), text.size(), 0, "stl");
        if (scene == nullptr || scene->mNumMeshes == 0 || scene->mMeshes[0]->mNumFaces != kFacetCount)
            state.SkipWithError("assimp did not read the facets");
        benchmark::DoNotOptimize(scene);
        // The importer owns the scene, so the pointer is dead after this call. Freeing inside the
        // loop charges assimp for the release, as BM_LoadBytes does for its mesh.
        importer.FreeScene();
    }
    ReportBytes(state, text.size());
}
BENCHMARK(BM_AssimpReadFromMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

BENCHMARK(BM_GetArray_ASCII)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetCountTriangles_ASCII)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CountAllocateFill_ASCII)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FromCharsEveryNumber)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// Expands to main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
