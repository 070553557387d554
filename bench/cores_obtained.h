// Cores a benchmark obtained: the CPU time of all the process's threads over the wall time. The
// machine is shared, so a thread count asked for is not a thread count obtained.
#pragma once

#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>

namespace bench_support
{

class CoresObtained
{
  public:
    CoresObtained() : cpu_(std::clock()), wall_(std::chrono::steady_clock::now()) {}
    double Cores() const
    {
        const double cpuSeconds = static_cast<double>(std::clock() - cpu_) / CLOCKS_PER_SEC;
        const double wallSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_).count();
        return wallSeconds > 0 ? cpuSeconds / wallSeconds : 0.0;
    }

  private:
    std::clock_t cpu_;
    std::chrono::steady_clock::time_point wall_;
};

// Writes the cores obtained from its construction to its end into the benchmark's "cores" counter.
class CoresCounter
{
  public:
    explicit CoresCounter(benchmark::State& state) : state_(state) {}
    ~CoresCounter() { state_.counters["cores"] = cores_.Cores(); }
    CoresCounter(const CoresCounter&) = delete;
    CoresCounter& operator=(const CoresCounter&) = delete;

  private:
    benchmark::State& state_;
    CoresObtained cores_;
};

} // namespace bench_support
