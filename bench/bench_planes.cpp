// FindPlanes against the literal walk on generated meshes of a million facets, time and peak memory.
#include "allocation_counter.h"
#include "cores_obtained.h"
#include "planes/orientation.h"
#include "planes/plane_finder.h"
#include "reference_plane_finder.h"
#include "threads/task_pool.h"
#include "utilspolygon/Mesh.h"

#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <random>
#include <span>
#include <string>
#include <sys/resource.h>
#include <unordered_set>
#include <vector>

namespace
{

using bench_support::CoresObtained;

using UtilsPolygon::_Triangle;

constexpr size_t kFacetCount = 1000000;

// CAD-like: 300 small-integer prototype facets, each copy scaled by a power of two and moved by
// integers, which keeps its normal bit for bit: a few hundred orientation groups of thousands of
// facets each.
std::vector<_Triangle> CadLikeMesh()
{
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> small(-4, 4), scale(0, 4), shift(-500, 500);
    std::vector<std::array<float, 9>> prototypes(300);
    for (auto& p : prototypes)
        for (float& v : p)
            v = static_cast<float>(small(rng));
    std::uniform_int_distribution<size_t> pick(0, prototypes.size() - 1);
    std::vector<_Triangle> mesh(kFacetCount);
    for (_Triangle& t : mesh)
    {
        const auto& p = prototypes[pick(rng)];
        const float factor = static_cast<float>(1 << scale(rng));
        const float offset[3] = {static_cast<float>(shift(rng)), static_cast<float>(shift(rng)),
                                 static_cast<float>(shift(rng))};
        float corners[9];
        for (int i = 0; i < 9; ++i)
            corners[i] = p[static_cast<size_t>(i)] * factor + offset[i % 3];
        t.normal = {0, 0, 0};
        std::memcpy(&t.v1, corners, sizeof corners);
    }
    return mesh;
}

// Scanned-like: small noisy facets on a sphere, almost every one with its own orientation.
std::vector<_Triangle> ScannedLikeMesh(size_t facetCount = kFacetCount)
{
    std::mt19937 rng(2);
    std::normal_distribution<float> direction(0.0f, 1.0f);
    std::uniform_real_distribution<float> noise(-0.004f, 0.004f);
    std::vector<_Triangle> mesh(facetCount);
    for (_Triangle& t : mesh)
    {
        float c[3] = {direction(rng), direction(rng), direction(rng)};
        const float length = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) + 1e-6f;
        float corners[9];
        for (int i = 0; i < 9; ++i)
            corners[i] = 100.0f * c[i % 3] / length + noise(rng);
        t.normal = {0, 0, 0};
        std::memcpy(&t.v1, corners, sizeof corners);
    }
    return mesh;
}

const std::vector<_Triangle>& Mesh(int64_t regime)
{
    static const std::vector<_Triangle> cad = CadLikeMesh();
    static const std::vector<_Triangle> scanned = ScannedLikeMesh();
    return regime == 0 ? cad : scanned;
}

const char* RegimeName(int64_t regime) { return regime == 0 ? "cad" : "scanned"; }

using Finder = int32_t (*)(const _Triangle*, int32_t, int32_t*, int32_t, int32_t*);

int32_t Library(const _Triangle* triangles, int32_t count, int32_t* planeIndex, int32_t maxPlanes,
                int32_t* stage)
{
    return UtilsPolygon::LibraryOpenGL().FindPlanes(triangles, count, nullptr, planeIndex, nullptr, maxPlanes,
                                                    stage);
}

// Args: regime (0 CAD-like, 1 scanned-like), maxPlanes.
void RunFinder(benchmark::State& state, Finder find)
{
    const std::vector<_Triangle>& mesh = Mesh(state.range(0));
    const int32_t maxPlanes = static_cast<int32_t>(state.range(1));
    std::vector<int32_t> planeIndex(mesh.size(), 0);
    int64_t workingPeak = 0;
    int32_t groups = 0;
    for (auto _ : state)
    {
        int32_t stage = 0;
        const int64_t before = allocation_counter::Start();
        groups = find(mesh.data(), static_cast<int32_t>(mesh.size()), planeIndex.data(), maxPlanes, &stage);
        workingPeak = std::max(workingPeak, allocation_counter::PeakSince(before));
        benchmark::DoNotOptimize(planeIndex.data());
        if (stage != 7)
            state.SkipWithError("call failed");
    }
    state.SetLabel(RegimeName(state.range(0)));
    state.counters["groups"] = groups;
    state.counters["peak_MB"] = static_cast<double>(workingPeak) / 1e6;
    state.counters["bytes_per_facet"] = static_cast<double>(workingPeak) / static_cast<double>(mesh.size());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(mesh.size()));
}

void BM_FindPlanes(benchmark::State& state) { RunFinder(state, Library); }

void BM_LiteralFindPlanes(benchmark::State& state) { RunFinder(state, reference::FindPlanes); }

// The floors: the library's geometry pass alone, and the same per-facet rules one facet at a time.
void BM_GeometryPassOnly(benchmark::State& state)
{
    const std::vector<_Triangle>& mesh = Mesh(state.range(0));
    std::vector<uint64_t> keys(mesh.size());
    std::vector<float> areas(mesh.size());
    for (auto _ : state)
    {
        UtilsPolygon::detail::ComputeKeysAndAreas(mesh.data(), mesh.size(), keys.data(), areas.data());
        benchmark::DoNotOptimize(keys.data());
        benchmark::DoNotOptimize(areas.data());
    }
    state.SetLabel(RegimeName(state.range(0)));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(mesh.size()));
}

void BM_GeometryPassOneFacetAtATime(benchmark::State& state)
{
    const std::vector<_Triangle>& mesh = Mesh(state.range(0));
    std::vector<uint64_t> keys(mesh.size());
    std::vector<float> areas(mesh.size());
    for (auto _ : state)
    {
        for (size_t i = 0; i < mesh.size(); ++i)
        {
            const _Triangle& t = mesh[i];
            const UtilsPolygon::detail::Vec3 a{t.v1.x, t.v1.y, t.v1.z}, b{t.v2.x, t.v2.y, t.v2.z},
                c{t.v3.x, t.v3.y, t.v3.z};
            keys[i] = UtilsPolygon::detail::FacetOrientationKey(a, b, c);
            areas[i] = UtilsPolygon::detail::HeronArea(a, b, c);
        }
        benchmark::DoNotOptimize(keys.data());
        benchmark::DoNotOptimize(areas.data());
    }
    state.SetLabel(RegimeName(state.range(0)));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(mesh.size()));
}

// Adversarial orientations, built by reading the hash that grouped facets until the grouping became
// a sort: home slot = top bits of key * 0x9E3779B97F4A7C15. Facets whose keys have the top 8 bits of
// that product at 0 share one home slot at every table size up to 256 slots, and one window of
// capacity / 256 slots beyond: the keys pile into one probe run, and each new key walked all of it.
// Random corners are tried until enough distinct keys qualify (about 1 in 256 does).
std::vector<_Triangle> AdversarialMesh(size_t count, bool adversarial)
{
    constexpr uint64_t kOldHashMultiplier = 0x9E3779B97F4A7C15ull;
    std::vector<_Triangle> mesh;
    mesh.reserve(count);
    std::unordered_set<uint64_t> seen;
    uint64_t state = 0x2545F4914F6CDD1Dull;
    auto coordinate = [&state]
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<float>(static_cast<int64_t>(state >> 40) - (int64_t{1} << 23)) * 0x1p-23f;
    };
    while (mesh.size() < count)
    {
        _Triangle t{};
        float corners[9];
        for (float& c : corners)
            c = coordinate();
        std::memcpy(&t.v1, corners, sizeof corners);
        const UtilsPolygon::detail::Vec3 a{corners[0], corners[1], corners[2]},
            b{corners[3], corners[4], corners[5]}, c{corners[6], corners[7], corners[8]};
        const uint64_t key = UtilsPolygon::detail::FacetOrientationKey(a, b, c);
        if (adversarial && (key * kOldHashMultiplier) >> 56 != 0)
            continue;
        if (seen.insert(key).second)
            mesh.push_back(t);
    }
    return mesh;
}

// Args: facets, adversarial (1) or random (0) orientations, every one distinct.
void BM_FindPlanesAdversarialKeys(benchmark::State& state)
{
    const size_t count = static_cast<size_t>(state.range(0));
    const std::vector<_Triangle> mesh = AdversarialMesh(count, state.range(1) != 0);
    std::vector<int32_t> planeIndex(mesh.size(), 0);
    int32_t groups = 0;
    for (auto _ : state)
    {
        int32_t stage = 0;
        groups = Library(mesh.data(), static_cast<int32_t>(mesh.size()), planeIndex.data(), -1, &stage);
        benchmark::DoNotOptimize(planeIndex.data());
    }
    state.SetLabel(state.range(1) ? "adversarial" : "random");
    state.counters["groups"] = groups;
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(mesh.size()));
}
BENCHMARK(BM_FindPlanesAdversarialKeys)
    ->ArgNames({"facets", "adversarial"})
    ->ArgsProduct({{25000, 50000, 100000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// The parallel finder on a scanned-like mesh of 5 million facets, beside the serial one on the same
// mesh (threads -1). Args: threads (0 = every hardware thread), maxPlanes.
void BM_FindPlanesParallelScanned5M(benchmark::State& state)
{
    static const std::vector<_Triangle> mesh = ScannedLikeMesh(5000000);
    const int threads = static_cast<int>(state.range(0));
    const int32_t maxPlanes = static_cast<int32_t>(state.range(1));
    std::vector<int32_t> planeIndex(mesh.size(), 0);
    const int32_t count = static_cast<int32_t>(mesh.size());
    int32_t groups = 0;
    int64_t workingPeak = 0;
    const CoresObtained cores;
    for (auto _ : state)
    {
        int32_t stage = 0;
        const int64_t before = allocation_counter::Start();
        groups = threads < 0 ? Library(mesh.data(), count, planeIndex.data(), maxPlanes, &stage)
                             : UtilsPolygon::detail::FindPlanesParallel(mesh.data(), count, planeIndex.data(),
                                                                        maxPlanes, &stage, {threads});
        workingPeak = std::max(workingPeak, allocation_counter::PeakSince(before));
        benchmark::DoNotOptimize(planeIndex.data());
        if (stage != 7)
            state.SkipWithError("call failed");
    }
    state.counters["cores_obtained"] = cores.Cores();
    state.counters["bytes_per_facet"] = static_cast<double>(workingPeak) / static_cast<double>(mesh.size());
    state.SetLabel(threads < 0 ? "serial" : "parallel");
    state.counters["groups"] = groups;
    state.counters["threads"] = threads < 0 ? 1 : UtilsPolygon::detail::ResolveThreadCount(threads);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(mesh.size()));
}
BENCHMARK(BM_FindPlanesParallelScanned5M)
    ->ArgNames({"threads", "maxPlanes"})
    ->ArgsProduct({{-1, 1, 2, 4, 8, 0}, {-1, 16}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The high-level finder (the plane table) beside the class's FindPlanes, on a scanned-like mesh of
// 600,000 facets (about 600,000 orientation groups) and, when it is there, on the robot tiled 27
// times (/work/big/robot-x27.stl: 5,075,298 facets, 251,158 groups). Run with
// --benchmark_enable_random_interleaving=true --benchmark_repetitions=N so that the contenders
// alternate; min and median come from the repetitions.
// Args: model (0 scanned 600k, 1 robot-x27), contender (0 the class, serial; 1 the high-level
// finder on one thread; 2 the high-level finder on every hardware thread; 3 the class's steps in
// parallel on every hardware thread), maxPlanes.
// Page faults of the process so far: fresh memory costs more than the work on it.
long MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

const std::vector<_Triangle>* TableModel(int64_t model)
{
    static const std::vector<_Triangle> scanned = ScannedLikeMesh(600000);
    if (model == 0)
        return &scanned;
    static const std::vector<_Triangle> robot = []
    {
        std::vector<_Triangle> triangles;
        const UtilsPolygon::LoadResult loaded = UtilsPolygon::LoadFromFile("/work/big/robot-x27.stl");
        if (loaded.Ok())
            triangles.assign(loaded.mesh.Triangles().begin(), loaded.mesh.Triangles().end());
        return triangles;
    }();
    return robot.empty() ? nullptr : &robot;
}

void BM_PlaneTable(benchmark::State& state)
{
    const std::vector<_Triangle>* mesh = TableModel(state.range(0));
    if (mesh == nullptr)
    {
        state.SkipWithError("/work/big/robot-x27.stl is not there");
        return;
    }
    const int64_t contender = state.range(1);
    const int32_t maxPlanes = static_cast<int32_t>(state.range(2));
    const int32_t count = static_cast<int32_t>(mesh->size());
    std::vector<int32_t> planeIndex(mesh->size(), 0);
    int64_t groups = 0;
    const CoresObtained cores;
    const long faultsBefore = MinorFaults();
    for (auto _ : state)
    {
        int32_t stage = 0;
        if (contender == 0)
            groups = Library(mesh->data(), count, planeIndex.data(), maxPlanes, &stage);
        else if (contender == 3)
            groups = UtilsPolygon::detail::FindPlanesParallel(mesh->data(), count, planeIndex.data(),
                                                              maxPlanes, &stage, {0});
        else
        {
            const UtilsPolygon::PlanesResult r =
                UtilsPolygon::FindPlanes(std::span<const _Triangle>(*mesh),
                                         UtilsPolygon::PlaneOptions{maxPlanes, contender == 1 ? 1 : 0});
            if (!r.Ok())
                state.SkipWithError(r.error.message.c_str());
            groups = r.planes.GroupCount();
            benchmark::DoNotOptimize(r.planes.Table().data());
        }
        benchmark::DoNotOptimize(planeIndex.data());
    }
    static const char* const names[] = {"class", "table-1-thread", "table-all-threads",
                                        "class-steps-all-threads"};
    state.SetLabel(std::string(state.range(0) == 0 ? "scanned-600k " : "robot-x27 ") +
                   names[static_cast<size_t>(contender)]);
    state.counters["groups"] = static_cast<double>(groups);
    state.counters["cores_obtained"] = cores.Cores();
    state.counters["page_faults"] =
        static_cast<double>(MinorFaults() - faultsBefore) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PlaneTable)
    ->ArgNames({"model", "contender", "maxPlanes"})
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3}, {10, -1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min",
                        [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });

void Regimes(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"regime", "maxPlanes"})->Unit(benchmark::kMillisecond);
    for (int64_t regime : {0, 1})
        for (int64_t maxPlanes : {-1, 16})
            b->Args({regime, maxPlanes});
}

BENCHMARK(BM_FindPlanes)->Apply(Regimes);
BENCHMARK(BM_LiteralFindPlanes)->Apply(Regimes);
BENCHMARK(BM_GeometryPassOnly)->ArgNames({"regime"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeometryPassOneFacetAtATime)
    ->ArgNames({"regime"})
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
