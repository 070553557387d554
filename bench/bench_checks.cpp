// Welding and the checks on a closed mesh of 5 million triangles: one thread against every core,
// the cores obtained, and the working memory per triangle beyond the indexed output.
//
// The model is a torus of 1,600 x 1,600 quads in grid order (a file's usual locality), or the
// binary STL named by UTILSPOLYGON_BENCH_CHECKS_FILE.
#include "cores_obtained.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <numbers>
#include <string>
#include <utilspolygon/Mesh.h>
#include <vector>

namespace
{

using UtilsPolygon::_Triangle;

std::vector<_Triangle> Torus(int n, int m)
{
    std::vector<UtilsPolygon::_Vector3> p;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j)
        {
            const double u = 2 * std::numbers::pi * i / n, v = 2 * std::numbers::pi * j / m;
            p.push_back({static_cast<float>((30 + 10 * std::cos(v)) * std::cos(u)),
                         static_cast<float>((30 + 10 * std::cos(v)) * std::sin(u)),
                         static_cast<float>(10 * std::sin(v))});
        }
    auto at = [&](int i, int j) { return p[static_cast<size_t>((i % n) * m + (j % m))]; };
    std::vector<_Triangle> t;
    t.reserve(2 * static_cast<size_t>(n) * static_cast<size_t>(m));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < m; ++j)
        {
            t.push_back({{0, 0, 0}, at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            t.push_back({{0, 0, 0}, at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    return t;
}

const std::vector<_Triangle>& Model()
{
    static const std::vector<_Triangle> model = []
    {
        const char* path = std::getenv("UTILSPOLYGON_BENCH_CHECKS_FILE");
        if (path == nullptr)
            return Torus(1600, 1600);
        UtilsPolygon::LoadOptions options;
        options.placement = UtilsPolygon::Placement::AsRead;
        const UtilsPolygon::LoadResult r = UtilsPolygon::LoadFromFile(path, options);
        if (!r.mesh)
        {
            std::fprintf(stderr, "%s: %s\n", path, r.error.message.c_str());
            std::exit(1);
        }
        return std::vector<_Triangle>(r.mesh.Triangles().begin(), r.mesh.Triangles().end());
    }();
    return model;
}

void Report(benchmark::State& state)
{
    state.counters["triangles"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(Model().size()),
                           benchmark::Counter::kIsRate);
}

void BM_Weld(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    bench_support::CoresCounter cores(state);
    for (auto _ : state)
    {
        UtilsPolygon::WeldResult w = UtilsPolygon::Weld(Model(), {0.0, threads});
        benchmark::DoNotOptimize(w.indexed.VertexCount());
    }
    Report(state);
}

void BM_Checks(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    const UtilsPolygon::WeldResult w = UtilsPolygon::Weld(Model());
    UtilsPolygon::AnalyzeOptions options;
    options.threads = threads;
    bench_support::CoresCounter cores(state);
    for (auto _ : state)
    {
        UtilsPolygon::AnalysisResult a = UtilsPolygon::Analyze(w.indexed, options);
        benchmark::DoNotOptimize(a.analysis.Summary().shell_count);
    }
    Report(state);
}

void BM_WeldAndChecks(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    UtilsPolygon::AnalyzeOptions options;
    options.threads = threads;
    bench_support::CoresCounter cores(state);
    for (auto _ : state)
    {
        UtilsPolygon::WeldResult w = UtilsPolygon::Weld(Model(), {0.0, threads});
        UtilsPolygon::AnalysisResult a = UtilsPolygon::Analyze(w.indexed, options);
        benchmark::DoNotOptimize(a.analysis.Summary().shell_count);
    }
    Report(state);
}

// Resident memory in bytes: the peak since the last reset, or the current.
double Resident(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::atof(line.c_str() + std::string(field).size()) * 1024.0;
    return 0.0;
}

// The peak resident memory of one weld and of one run of the checks beyond what they keep (the
// indexed mesh; the result of the checks is a few hundred bytes), per triangle. Linux only: the
// peak is reset through /proc/self/clear_refs.
void BM_WorkingMemory(benchmark::State& state)
{
    const double triangles = static_cast<double>(Model().size());
    double weldBytes = 0.0, checkBytes = 0.0;
    for (auto _ : state)
    {
#if defined(__GLIBC__)
        // What earlier benchmarks freed and the heap kept would be reused without showing.
        malloc_trim(0);
#endif
        std::ofstream("/proc/self/clear_refs") << "5";
        const double before = Resident("VmRSS:");
        UtilsPolygon::WeldResult w = UtilsPolygon::Weld(Model());
        const double kept = Resident("VmRSS:");
        weldBytes = Resident("VmHWM:") - kept;
#if defined(__GLIBC__)
        malloc_trim(0);
#endif
        std::ofstream("/proc/self/clear_refs") << "5";
        const double base = Resident("VmRSS:");
        {
            UtilsPolygon::AnalysisResult a = UtilsPolygon::Analyze(w.indexed);
            benchmark::DoNotOptimize(a.analysis.Summary().shell_count);
        }
        checkBytes = Resident("VmHWM:") - base;
        state.counters["output_bytes_per_triangle"] = (kept - before) / triangles;
    }
    state.counters["weld_working_bytes_per_triangle"] = weldBytes / triangles;
    state.counters["check_working_bytes_per_triangle"] = checkBytes / triangles;
}

BENCHMARK(BM_Weld)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Checks)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WeldAndChecks)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WorkingMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
