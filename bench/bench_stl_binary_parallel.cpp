// Binary STL on several threads: the parallel fill into a warm array beside a memcpy of the same
// bytes split over as many threads, at 1, 2, 4, 8 and every hardware thread.
#include "cores_obtained.h"
#include "readers/stl_binary/stl_binary.h"
#include "stl_binary_model.h"
#include "threads/task_pool.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

namespace
{

using bench_support::CoresObtained;

using bench_support::kTriangleCount;
using bench_support::ModelFile;
using bench_support::ReportThroughput;

int Threads(const benchmark::State& state)
{
    return UtilsPolygon::detail::ResolveThreadCount(static_cast<int>(state.range(0)));
}

// The bytes split into one piece per thread, each copied by its own thread into a warm buffer.
// `poolPerCall` makes its threads for every copy, as the fill must (its pool belongs to the call);
// otherwise one pool serves every copy, the floor of the copy itself.
void MemcpyOnThreads(benchmark::State& state, bool poolPerCall)
{
    const std::vector<char>& file = ModelFile();
    std::vector<char> copy(file.size(), '\1');
    const int threads = Threads(state);
    const size_t piece = (file.size() + static_cast<size_t>(threads) - 1) / static_cast<size_t>(threads);
    auto copyPiece = [&](int64_t task)
    {
        const size_t begin = static_cast<size_t>(task) * piece;
        const size_t size = std::min(piece, file.size() - std::min(begin, file.size()));
        std::memcpy(copy.data() + begin, file.data() + begin, size);
    };
    UtilsPolygon::detail::TaskPool shared(threads);
    const CoresObtained cores;
    for (auto _ : state)
    {
        if (poolPerCall)
            UtilsPolygon::detail::ParallelFor(threads, threads, copyPiece);
        else
            shared.Run(threads, copyPiece);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.counters["threads"] = threads;
    state.counters["cores_obtained"] = cores.Cores();
    ReportThroughput(state);
}

void BM_MemcpyOnThreadsPoolPerCall(benchmark::State& state) { MemcpyOnThreads(state, true); }
void BM_MemcpyOnThreadsOnePool(benchmark::State& state) { MemcpyOnThreads(state, false); }

void BM_GetArrayParallelWarmArray(benchmark::State& state)
{
    const std::vector<char>& file = ModelFile();
    std::vector<float> facets(12 * static_cast<size_t>(kTriangleCount), 1.0f);
    UtilsPolygon::_MinMax bounds{};
    const int threads = Threads(state);
    const CoresObtained cores;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(UtilsPolygon::detail::FillStlBinaryParallel(
            file.data(), static_cast<int64_t>(file.size()), facets.data(), &bounds,
            UtilsPolygon::detail::Placement::Centered, {threads}));
        benchmark::ClobberMemory();
    }
    state.counters["threads"] = threads;
    state.counters["cores_obtained"] = cores.Cores();
    ReportThroughput(state);
}

// Arg: threads (0 = every hardware thread).
void ThreadCounts(benchmark::internal::Benchmark* b)
{
    b->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();
    for (int64_t threads : {1, 2, 4, 8, 0})
        b->Arg(threads);
}

BENCHMARK(BM_MemcpyOnThreadsOnePool)->Apply(ThreadCounts);
BENCHMARK(BM_MemcpyOnThreadsPoolPerCall)->Apply(ThreadCounts);
BENCHMARK(BM_GetArrayParallelWarmArray)->Apply(ThreadCounts);

} // namespace

BENCHMARK_MAIN();
