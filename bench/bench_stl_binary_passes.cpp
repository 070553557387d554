// The two passes of the binary STL reader on their own, and in their one-record-at-a-time forms,
// on the model of bench_stl_binary: where GetArray's time goes and what the four-record decode gains.
#include "geometry/facet_passes.h"
#include "readers/stl_binary/stl_binary.h"
#include "stl_binary_model.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <vector>

namespace
{

using bench_support::kTriangleCount;
using bench_support::ModelFile;
using bench_support::ReportThroughput;
using UtilsPolygon::detail::RunningBounds;

// Times the two passes of the binary STL reader over records in memory, each alone and then
// chained, with the chain repeated in scalar form. Bounds are gathered first because the facet
// writer takes them as input. WriteCentered and its scalar twin fix the 50-byte record size and
// the centred placement, which gives both writers the signature that the BM_BothPassesWarmArray
// template expects.
void WriteCentered(const char* records, int64_t count, const RunningBounds& bounds, float* facets)
{
    UtilsPolygon::detail::WriteFacets(records, 50, count, bounds, UtilsPolygon::detail::Placement::Centered,
                                      facets);
}

void WriteCenteredScalar(const char* records, int64_t count, const RunningBounds& bounds, float* facets)
{
    UtilsPolygon::detail::WriteFacetsScalar(records, 50, count, bounds,
                                            UtilsPolygon::detail::Placement::Centered, facets);
}

void BM_BoundsPass(benchmark::State& state)
{
    // Binary STL puts an 80-byte header and a 4-byte count before the first record. Records are 50
    // bytes long, so the second starts at byte 134, which is not a multiple of 4.
    const char* records = ModelFile().data() + 84;
    for (auto _ : state)
        benchmark::DoNotOptimize(UtilsPolygon::detail::GatherStlBounds(records, kTriangleCount));
    ReportThroughput(state);
}
BENCHMARK(BM_BoundsPass)->Unit(benchmark::kMillisecond);

void BM_FacetPassWarmArray(benchmark::State& state)
{
    const char* records = ModelFile().data() + 84;
    // Gathered once outside the loop, so only the writing is timed.
    const RunningBounds bounds = UtilsPolygon::detail::GatherStlBounds(records, kTriangleCount);
    // Twelve floats per triangle; filling them with 1.0f touches the pages before timing starts.
    std::vector<float> facets(12 * static_cast<size_t>(kTriangleCount), 1.0f);
    for (auto _ : state)
    {
        WriteCentered(records, kTriangleCount, bounds, facets.data());
        benchmark::ClobberMemory();
    }
    ReportThroughput(state);
}
BENCHMARK(BM_FacetPassWarmArray)->Unit(benchmark::kMillisecond);

// Taking the passes as template arguments fixes the calls at compile time, so both variants share
// one loop without a run-time function pointer.
template <RunningBounds (*gatherBounds)(const char*, int64_t),
          void (*writeFacets)(const char*, int64_t, const RunningBounds&, float*)>
void BM_BothPassesWarmArray(benchmark::State& state)
{
    const char* records = ModelFile().data() + 84;
    std::vector<float> facets(12 * static_cast<size_t>(kTriangleCount), 1.0f);
    for (auto _ : state)
    {
        writeFacets(records, kTriangleCount, gatherBounds(records, kTriangleCount), facets.data());
        benchmark::ClobberMemory();
    }
    ReportThroughput(state);
}
BENCHMARK(BM_BothPassesWarmArray<UtilsPolygon::detail::GatherStlBounds, WriteCentered>)
    ->Name("BM_BothPassesWarmArray")
    ->Unit(benchmark::kMillisecond);
// Both registrations instantiate the same template, so explicit names keep them apart in the
// results.
BENCHMARK(BM_BothPassesWarmArray<UtilsPolygon::detail::GatherStlBoundsScalar, WriteCenteredScalar>)
    ->Name("BM_ScalarBothPassesWarmArray")
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
