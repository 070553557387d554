// A generated binary STL of 10^6 triangles, shared by the binary STL benchmark suites.
#pragma once

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace bench_support
{

constexpr int32_t kTriangleCount = 1000000;

// Random triangles in a box of a few hundred units, with 50-byte records as a file holds them:
// every other record starts at an address that is not a multiple of four.
inline const std::vector<char>& ModelFile()
{
    static const std::vector<char> file = []
    {
        std::vector<char> bytes(84 + 50 * static_cast<size_t>(kTriangleCount), '\0');
        std::memcpy(bytes.data() + 80, &kTriangleCount, sizeof kTriangleCount);
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> coordinate(-250.0f, 250.0f);
        for (size_t t = 0; t < static_cast<size_t>(kTriangleCount); ++t)
        {
            float record[12] = {0.0f, 0.0f, 1.0f};
            for (int i = 3; i < 12; ++i)
                record[i] = coordinate(rng);
            std::memcpy(bytes.data() + 84 + 50 * t, record, sizeof record);
        }
        return bytes;
    }();
    return file;
}

// Bytes processed are the file's bytes; triangles per second beside them.
inline void ReportThroughput(benchmark::State& state)
{
    const auto iterations = static_cast<int64_t>(state.iterations());
    state.SetBytesProcessed(iterations * static_cast<int64_t>(ModelFile().size()));
    state.counters["triangles"] =
        benchmark::Counter(static_cast<double>(iterations) * kTriangleCount, benchmark::Counter::kIsRate);
}

} // namespace bench_support
