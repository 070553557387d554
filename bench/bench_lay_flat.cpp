// Planes with an offset, lay flat and the writers on a 5-million-triangle binary STL, beside the
// load of the same file and beside one write() of the same bytes.
#include "cores_obtained.h"
#include "utilspolygon/Mesh.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

using UtilsPolygon::_Triangle;

// A part as CAD and scans make them: a plate whose six faces are fine grids (few planes of many
// facets) under a finely tessellated sphere (a plane per facet), 5,000,000 triangles in all.
std::vector<_Triangle> Part()
{
    std::vector<_Triangle> t;
    t.reserve(5000000);
    const auto quad = [&](const float* a, const float* b, const float* c, const float* d)
    {
        t.push_back(_Triangle{{0, 0, 0}, {a[0], a[1], a[2]}, {b[0], b[1], b[2]}, {c[0], c[1], c[2]}});
        t.push_back(_Triangle{{0, 0, 0}, {a[0], a[1], a[2]}, {c[0], c[1], c[2]}, {d[0], d[1], d[2]}});
    };
    // the plate: 120 x 80 x 6, its top and bottom 500 x 500 quads each, its sides 500 x 10
    const int n = 500, m = 10;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
        {
            const float x0 = 120.0f * i / n, x1 = 120.0f * (i + 1) / n, y0 = 80.0f * j / n,
                        y1 = 80.0f * (j + 1) / n;
            const float a[3] = {x0, y0, 6}, b[3] = {x1, y0, 6}, c[3] = {x1, y1, 6}, d[3] = {x0, y1, 6};
            quad(a, b, c, d);
            const float e[3] = {x0, y0, 0}, f[3] = {x0, y1, 0}, g[3] = {x1, y1, 0}, h[3] = {x1, y0, 0};
            quad(e, f, g, h);
        }
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < m; ++k)
        {
            const float s0 = static_cast<float>(i) / n, s1 = static_cast<float>(i + 1) / n;
            const float z0 = 6.0f * k / m, z1 = 6.0f * (k + 1) / m;
            const float a[3] = {120 * s0, 0, z0}, b[3] = {120 * s1, 0, z0}, c[3] = {120 * s1, 0, z1},
                        d[3] = {120 * s0, 0, z1};
            quad(a, b, c, d);
            const float e[3] = {120 * s1, 80, z0}, f[3] = {120 * s0, 80, z0}, g[3] = {120 * s0, 80, z1},
                        h[3] = {120 * s1, 80, z1};
            quad(e, f, g, h);
            const float p[3] = {0, 80 * s1, z0}, q[3] = {0, 80 * s0, z0}, r[3] = {0, 80 * s0, z1},
                        u[3] = {0, 80 * s1, z1};
            quad(p, q, r, u);
            const float w[3] = {120, 80 * s0, z0}, x[3] = {120, 80 * s1, z0}, y[3] = {120, 80 * s1, z1},
                        z[3] = {120, 80 * s0, z1};
            quad(w, x, y, z);
        }
    // the sphere, radius 30 around (60, 40, 36), latitude-longitude quads up to 5,000,000 facets
    const int rings = 1000;
    const int sectors = static_cast<int>((5000000 - t.size()) / (2 * rings));
    const auto point = [&](int ring, int sector, float* out)
    {
        const double theta = M_PI * ring / rings, phi = 2 * M_PI * sector / sectors;
        out[0] = static_cast<float>(60 + 30 * std::sin(theta) * std::cos(phi));
        out[1] = static_cast<float>(40 + 30 * std::sin(theta) * std::sin(phi));
        out[2] = static_cast<float>(36 + 30 * std::cos(theta));
    };
    for (int ring = 0; ring < rings; ++ring)
        for (int sector = 0; sector < sectors; ++sector)
        {
            float a[3], b[3], c[3], d[3];
            point(ring, sector, a);
            point(ring + 1, sector, b);
            point(ring + 1, sector + 1, c);
            point(ring, sector + 1, d);
            quad(a, b, c, d);
        }
    return t;
}

// The generated part, or the binary STL that UTILSPOLYGON_BENCH_MODEL names (a large real model).
const std::string& ModelPath()
{
    static const std::string path = []
    {
        if (const char* model = std::getenv("UTILSPOLYGON_BENCH_MODEL"); model != nullptr && *model != 0)
            return std::string(model);
        const std::string p =
            (std::filesystem::temp_directory_path() / "utilspolygon-bench-lay-flat.stl").string();
        const std::vector<_Triangle> part = Part();
        UtilsPolygon::WriteOptions options;
        options.format = UtilsPolygon::Format::BinaryStl;
        if (!UtilsPolygon::WriteToFile(part, p, options).Ok())
            std::abort();
        return p;
    }();
    return path;
}

std::string OutPath()
{
    return (std::filesystem::temp_directory_path() / "utilspolygon-bench-out.stl").string();
}

void BM_Load(benchmark::State& state)
{
    UtilsPolygon::LoadOptions options;
    options.threads = static_cast<int32_t>(state.range(0));
    bench_support::CoresCounter cores(state);
    for (auto _ : state)
    {
        auto loaded = UtilsPolygon::LoadFromFile(ModelPath(), options);
        benchmark::DoNotOptimize(loaded.mesh.Triangles().data());
    }
}

// Lay flat on the best plane and write the moved mesh, as `step(mesh, layFlat, write)` does it, on
// the thread count of the benchmark's argument; a false answer stops the benchmark.
template <class Step> void LayFlatAndWrite(benchmark::State& state, Step&& step)
{
    const auto loaded = UtilsPolygon::LoadFromFile(ModelPath());
    UtilsPolygon::LayFlatOptions options;
    options.threads = static_cast<int32_t>(state.range(0));
    UtilsPolygon::WriteOptions write;
    write.threads = options.threads;
    bench_support::CoresCounter cores(state);
    for (auto _ : state)
        if (!step(loaded.mesh, options, write))
            state.SkipWithError("lay flat or write failed");
}

// Planes with offsets, lay flat and the write in one step: each block moved as it is written
// (LayFlatToFile, as meshinfo --lay-flat --out does it).
void BM_PlanesLayFlatWrite(benchmark::State& state)
{
    LayFlatAndWrite(state, [](const UtilsPolygon::Mesh& mesh, const UtilsPolygon::LayFlatOptions& options,
                              const UtilsPolygon::WriteOptions& write)
                    { return UtilsPolygon::LayFlatToFile(mesh, OutPath(), options, write).Ok(); });
}

// The same in two steps: the moved mesh made (LayFlat), then written.
void BM_PlanesLayFlatThenWrite(benchmark::State& state)
{
    LayFlatAndWrite(state,
                    [](const UtilsPolygon::Mesh& mesh, const UtilsPolygon::LayFlatOptions& options,
                       const UtilsPolygon::WriteOptions& write)
                    {
                        const auto laid = UtilsPolygon::LayFlat(mesh, options);
                        return laid.Ok() && UtilsPolygon::WriteToFile(laid.moved, OutPath(), write).Ok();
                    });
}

// Lay flat without the moved mesh: the planes the choice needs, the choice and the placement.
void BM_PlanesLayFlat(benchmark::State& state)
{
    const auto loaded = UtilsPolygon::LoadFromFile(ModelPath());
    utilspolygon_lay_flat_options options = utilspolygon_lay_flat_options_default();
    options.threads = static_cast<int32_t>(state.range(0));
    bench_support::CoresCounter cores(state);
    for (auto _ : state)
    {
        utilspolygon_lay_flat_result result;
        if (utilspolygon_lay_flat(loaded.mesh.Handle(), &options, &result, nullptr, nullptr) !=
            UTILSPOLYGON_OK)
            state.SkipWithError("lay flat failed");
    }
}

void BM_OffsetPlanes(benchmark::State& state)
{
    const auto loaded = UtilsPolygon::LoadFromFile(ModelPath());
    bench_support::CoresCounter cores(state);
    for (auto _ : state)
    {
        const auto planes = UtilsPolygon::FindOffsetPlanes(loaded.mesh, static_cast<int32_t>(state.range(0)));
        benchmark::DoNotOptimize(planes.planes.Table().data());
    }
}

// The writer: encoding, the temporary file, fsync and the rename.
void BM_WriteBinaryStl(benchmark::State& state)
{
    const auto loaded = UtilsPolygon::LoadFromFile(ModelPath());
    UtilsPolygon::WriteOptions write;
    write.threads = static_cast<int32_t>(state.range(0));
    bench_support::CoresCounter cores(state);
    for (auto _ : state)
        if (!UtilsPolygon::WriteToFile(loaded.mesh, OutPath(), write).Ok())
            state.SkipWithError("write failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            (84 + 50 * loaded.mesh.TriangleCount()));
}

// The same bytes, already encoded, with one write() (and fsync when range(0) is 1).
void BM_OneWrite(benchmark::State& state)
{
    const auto loaded = UtilsPolygon::LoadFromFile(ModelPath());
    const std::string bytes = UtilsPolygon::WriteToMemory(loaded.mesh.Triangles()).bytes;
    for (auto _ : state)
    {
        const int fd = ::open(OutPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        size_t done = 0;
        while (done < bytes.size())
        {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        if (state.range(0) == 1)
            ::fsync(fd);
        ::close(fd);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

// One write() of the same bytes with the writer's durability: a new file beside the destination,
// fsync, rename over the destination (whose old blocks and cached pages go at the rename, as those
// of a truncated file go at the open above).
void BM_OneWriteReplacing(benchmark::State& state)
{
    const auto loaded = UtilsPolygon::LoadFromFile(ModelPath());
    const std::string bytes = UtilsPolygon::WriteToMemory(loaded.mesh.Triangles()).bytes;
    const std::string temporary = OutPath() + ".one-write.tmp";
    for (auto _ : state)
    {
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        size_t done = 0;
        while (fd >= 0 && done < bytes.size())
        {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        if (fd < 0 || done != bytes.size() || ::fsync(fd) != 0 || ::close(fd) != 0 ||
            ::rename(temporary.c_str(), OutPath().c_str()) != 0)
            state.SkipWithError("one write failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

} // namespace

BENCHMARK(BM_Load)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OffsetPlanes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanesLayFlatWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanesLayFlatThenWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanesLayFlat)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteBinaryStl)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneWriteReplacing)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
