// Binary STL: GetArray on a generated model of 10^6 triangles, beside memcpy of the same bytes and,
// when it is installed, assimp's binary STL import of the same bytes from memory.
#include "stl_binary_model.h"
#include "utilspolygon/LibraryOpenGL.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#if UTILSPOLYGON_BENCH_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#endif

namespace
{

using bench_support::kTriangleCount;
using bench_support::ModelFile;
using bench_support::ReportThroughput;

// The ceiling: copying the file's bytes into an already touched buffer of the same size.
void BM_Memcpy(benchmark::State& state)
{
    const std::vector<char>& file = ModelFile();
    std::vector<char> copy(file.size(), '\1');
    for (auto _ : state)
    {
        std::memcpy(copy.data(), file.data(), file.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    ReportThroughput(state);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

// A host that loads into the same array again: its pages are already mapped and touched.
void BM_GetArrayWarmArray(benchmark::State& state)
{
    const std::vector<char>& file = ModelFile();
    std::vector<float> facets(12 * static_cast<size_t>(kTriangleCount), 1.0f);
    UtilsPolygon::_MinMax bounds{};
    UtilsPolygon::LibraryOpenGL library;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(
            library.GetArray(file.data(), static_cast<int64_t>(file.size()), facets.data(), &bounds));
        benchmark::ClobberMemory();
    }
    ReportThroughput(state);
}
BENCHMARK(BM_GetArrayWarmArray)->Unit(benchmark::kMillisecond);

// A host that allocates a new array for every model: the first touch of each page is a fault,
// and the faults, not the decode, set the pace.
void BM_GetArrayFreshArray(benchmark::State& state)
{
    const std::vector<char>& file = ModelFile();
    UtilsPolygon::_MinMax bounds{};
    UtilsPolygon::LibraryOpenGL library;
    for (auto _ : state)
    {
        std::unique_ptr<float[]> facets(new float[12 * static_cast<size_t>(kTriangleCount)]);
        benchmark::DoNotOptimize(
            library.GetArray(file.data(), static_cast<int64_t>(file.size()), facets.get(), &bounds));
        benchmark::ClobberMemory();
    }
    ReportThroughput(state);
}
BENCHMARK(BM_GetArrayFreshArray)->Unit(benchmark::kMillisecond);

#if UTILSPOLYGON_BENCH_ASSIMP
// assimp's own binary STL loader on the same bytes, without post-processing; the importer frees
// the previous scene when it reads the next one, as a host that reloads would see it.
void BM_AssimpReadFileFromMemory(benchmark::State& state)
{
    const std::vector<char>& file = ModelFile();
    Assimp::Importer importer;
    for (auto _ : state)
    {
        const aiScene* scene = importer.ReadFileFromMemory(file.data(), file.size(), 0, "stl");
        if (scene == nullptr || scene->mNumMeshes == 0 ||
            scene->mMeshes[0]->mNumFaces != static_cast<unsigned>(kTriangleCount))
        {
            state.SkipWithError("assimp did not load the model");
            break;
        }
        benchmark::DoNotOptimize(scene);
    }
    ReportThroughput(state);
}
BENCHMARK(BM_AssimpReadFileFromMemory)->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK_MAIN();
