// Parallel text loading: the library's parallel count + fill at 1, 2, 4, 8 and all threads beside
// the serial fill, rapidobj (all cores of the set the process is pinned to) and fast_obj (one
// thread), and the bandwidth floor of a multi-threaded memcpy and std::count over the same bytes.
// Every benchmark with a thread count T pins the process to T cores first, so rapidobj, which
// starts a thread per hardware thread whatever the set, gets the same cores as the library.
#include "cores_obtained.h"
#include "readers/obj/obj_parallel.h"
#include "readers/stl_ascii/stl_ascii_parallel.h"
#include "text_models.h"
#include "threads/task_pool.h"
#include "utilspolygon/LibraryOpenGL.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>
#endif

#if UTILSPOLYGON_BENCH_RAPIDOBJ
#include <rapidobj/rapidobj.hpp>
#endif
#if UTILSPOLYGON_BENCH_FASTOBJ
#define FAST_OBJ_IMPLEMENTATION
#include <fast_obj/fast_obj.h>
#endif

using UtilsPolygon::_MinMax;
using UtilsPolygon::_Triangle;
using UtilsPolygon::LibraryOpenGL;
using UtilsPolygon::detail::ParallelOptions;
using UtilsPolygon::detail::Placement;
using UtilsPolygon::detail::TaskPool;

namespace
{

// Set during static initialization, before main and so before any Pinned narrows the set of cores.
// ThreadCounts uses it as the last and largest count.
const int kAllThreads = UtilsPolygon::detail::ResolveThreadCount(0);

// The first `threads` cores of the set the process started with, for as long as it lives; the
// threads started meanwhile inherit the set.
class Pinned
{
  public:
    // Walks the starting set in ascending order and takes cores until it has enough: from cores 2,
    // 3, 6, 7 with threads = 2 it keeps 2 and 3. If the set holds fewer than asked, all of it is
    // taken.
    explicit Pinned(int threads)
    {
#if defined(__linux__)
        // The first argument 0 means the calling thread, so threads that already run keep their
        // own set. When the call fails, pinned stays false and the destructor changes nothing.
        if (sched_getaffinity(0, sizeof saved, &saved) != 0)
            return;
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < threads; ++cpu)
            if (CPU_ISSET(cpu, &saved))
            {
                CPU_SET(cpu, &set);
                ++taken;
            }
        // Records whether the set was really narrowed, so that the destructor restores only what
        // was changed.
        pinned = sched_setaffinity(0, sizeof set, &set) == 0;
#else
        (void)threads;
#endif
    }
    // Gives the starting set back at the end of each benchmark. Without this the next Pinned would
    // choose from the narrowed set, and a run on 8 cores after one on 1 would get a single core.
    ~Pinned()
    {
#if defined(__linux__)
        if (pinned)
            sched_setaffinity(0, sizeof saved, &saved);
#endif
    }
    // A copy would restore the set when it is destroyed, while the first object is still meant to
    // hold it.
    Pinned(const Pinned&) = delete;
    Pinned& operator=(const Pinned&) = delete;

  private:
#if defined(__linux__)
    // Filled by the constructor and left uninitialized if that fails; the destructor reads it only
    // when pinned is true.
    cpu_set_t saved;
    bool pinned = false;
#endif
};

// One generated input in the two forms the benchmarks need, kept for the whole process because the
// benchmarks hold references to it.
struct Model
{
    std::string text;
    std::filesystem::path path; // the same bytes as a file, for the loaders that read files
};

// Takes the text by value and moves it into the model, so hundreds of megabytes are not copied.
// The file name is built from the process id and `name` in the same way as in main, which removes
// the files by those names.
Model MakeModel(std::string text, const char* name)
{
    Model model{std::move(text), std::filesystem::temp_directory_path() /
                                     ("utilspolygon-bench-" + std::to_string(getpid()) + "-" + name)};
    // The temporary stream is closed at the end of the statement, so the file is complete when the
    // model is returned.
    std::ofstream(model.path, std::ios::binary)
        .write(model.text.data(), static_cast<std::streamsize>(model.text.size()));
    return model;
}

// About 37 MB and 150 MB of OBJ, and 254 MB of ASCII STL.
const Model& ObjModel(int size)
{
    // Size 0 is the small model and any other value the large one. Each is a separate static made
    // on first use, so a run filtered to the small size never generates the large text.
    if (size == 0)
    {
        static const Model small = MakeModel(text_models::ObjHeightField(1001, 501), "small.obj");
        return small;
    }
    static const Model large = MakeModel(text_models::ObjHeightField(2001, 1001), "large.obj");
    return large;
}

const Model& StlModel()
{
    // Made on the first call, which the STL benchmarks issue before their timed loop.
    static const Model model = MakeModel(text_models::StlAsciiExporterText(1000000), "part.stl");
    return model;
}

// To be called after the loop, once the iteration count is final. kIsRate divides the total by the
// elapsed time: 10 iterations over 150 MB in 2 seconds report 750 MB/s, with MB as 10^6 bytes.
void ReportBytes(benchmark::State& state, size_t size)
{
    state.counters["MB/s"] =
        benchmark::Counter(static_cast<double>(size) * static_cast<double>(state.iterations()) / 1e6,
                           benchmark::Counter::kIsRate);
    state.counters["MB"] = static_cast<double>(size) / 1e6;
}

// ---- the floor: reading every byte once on T threads

void BM_Floor_Memcpy(benchmark::State& state)
{
    const std::string& text = ObjModel(0).text;
    const int threads = static_cast<int>(state.range(0));
    Pinned pinned(threads);
    // The vector zero-fills itself, so its pages have been touched before the timing starts and
    // the loop does not measure first-touch page faults.
    std::vector<char> copy(text.size());
    // The + 1 makes the slices cover the text even when the division leaves a remainder: 10 bytes
    // on 4 threads give slices of 3, that is 0-3, 3-6, 6-9 and 9-10.
    const int64_t slice = static_cast<int64_t>(text.size()) / threads + 1;
    bench_support::CoresCounter cores(state);
    for (auto _ : state)
    {
        // The pool is made anew in each iteration, so its construction and destruction are part of
        // the measured time.
        TaskPool pool(threads);
        pool.Run(threads,
                 [&](int64_t t)
                 {
                     // Both ends are clamped because the rounded-up slices can pass the end of the
                     // text. With 8 bytes on 4 threads the last slice would begin at 9; clamped,
                     // it is empty, and end - begin does not wrap around as an unsigned value.
                     const size_t begin = std::min(text.size(), static_cast<size_t>(t * slice));
                     const size_t end = std::min(text.size(), static_cast<size_t>((t + 1) * slice));
                     std::memcpy(copy.data() + begin, text.data() + begin, end - begin);
                 });
        // Makes the compiler treat the copied bytes as read, so the memcpy is not dropped as a
        // store nobody uses.
        benchmark::ClobberMemory();
    }
    ReportBytes(state, text.size());
}

void BM_Floor_CountLineEnds(benchmark::State& state)
{
    const std::string& text = ObjModel(0).text;
    const int threads = static_cast<int>(state.range(0));
    Pinned pinned(threads);
    const int64_t slice = static_cast<int64_t>(text.size()) / threads + 1;
    // One slot per task, so the tasks share no counter and need no lock. Each slot is written
    // once, after its slice has been counted.
    std::vector<int64_t> counts(static_cast<size_t>(threads));
    bench_support::CoresCounter cores(state);
    for (auto _ : state)
    {
        TaskPool pool(threads);
        pool.Run(threads,
                 [&](int64_t t)
                 {
                     // The same slicing as in BM_Floor_Memcpy. Cutting in the middle of a line
                     // does no harm, since a line end is a single byte and falls into exactly one
                     // slice.
                     const size_t begin = std::min(text.size(), static_cast<size_t>(t * slice));
                     const size_t end = std::min(text.size(), static_cast<size_t>((t + 1) * slice));
                     counts[static_cast<size_t>(t)] =
                         std::count(text.data() + begin, text.data() + end, '\n');
                 });
        benchmark::DoNotOptimize(counts.data());
    }
    ReportBytes(state, text.size());
}

// ---- OBJ

// What a host does: count, allocate (once, outside the timing), fill; from memory.
void BM_Obj_Serial(benchmark::State& state)
{
    const Model& model = ObjModel(static_cast<int>(state.range(0)));
    // One core, so the serial row stands beside the parallel rows at one thread on equal terms.
    Pinned pinned(1);
    const auto length = static_cast<int64_t>(model.text.size());
    // This untimed count only sizes the array, which the iterations then reuse.
    std::vector<_Triangle> triangles(
        static_cast<size_t>(LibraryOpenGL().GetCountTriangles_OBJ(model.text.data(), length)));
    _MinMax bounds;
    bench_support::CoresCounter cores(state);
    for (auto _ : state)
    {
        // Counted again inside the loop, because a host has to count before it can fill; the time
        // reported is both passes over the text.
        const int32_t count = LibraryOpenGL().GetCountTriangles_OBJ(model.text.data(), length);
        benchmark::DoNotOptimize(
            LibraryOpenGL().GetArray_OBJ(model.text.data(), length, triangles.data(), count, &bounds));
        benchmark::ClobberMemory();
    }
    ReportBytes(state, model.text.size());
}

void BM_Obj_Parallel(benchmark::State& state)
{
    // The arguments come in the order that Register gives them: the thread count in range(0), the
    // model size in range(1). The serial OBJ benchmarks have only the size, in range(0).
    const Model& model = ObjModel(static_cast<int>(state.range(1)));
    const ParallelOptions options{static_cast<int>(state.range(0)), 0};
    // The process is pinned to as many cores as the library is given threads, so the options and
    // the affinity have to be built from the same argument.
    Pinned pinned(options.threads);
    const auto length = static_cast<int64_t>(model.text.size());
    std::vector<_Triangle> triangles(
        static_cast<size_t>(UtilsPolygon::detail::CountObjParallel(model.text.data(), length, options)));
    _MinMax bounds;
    bench_support::CoresCounter cores(state);
    for (auto _ : state)
    {
        // Count and fill are two separate calls here, each with the same options;
        // BM_Obj_ParallelLoad times the combined call for comparison.
        const int64_t count = UtilsPolygon::detail::CountObjParallel(model.text.data(), length, options);
        benchmark::DoNotOptimize(UtilsPolygon::detail::FillObjParallel(
            model.text.data(), length, triangles.data(), count, &bounds, Placement::Centered, options));
        benchmark::ClobberMemory();
    }
    ReportBytes(state, model.text.size());
}

// Count, allocate and fill in one pass over the count: the array (warm, allocated once outside the
// timing) is handed out for the exact number of records.
void BM_Obj_ParallelLoad(benchmark::State& state)
{
    const Model& model = ObjModel(static_cast<int>(state.range(1)));
    const ParallelOptions options{static_cast<int>(state.range(0)), 0};
    Pinned pinned(options.threads);
    const auto length = static_cast<int64_t>(model.text.size());
    std::vector<_Triangle> triangles(
        static_cast<size_t>(UtilsPolygon::detail::CountObjParallel(model.text.data(), length, options)));
    _MinMax bounds;
    bench_support::CoresCounter cores(state);
    for (auto _ : state)
    {
        // The callback ignores the number of records it is asked for and hands out the same array
        // each time. That fits because the array was sized by a count of the same text with the
        // same options.
        benchmark::DoNotOptimize(UtilsPolygon::detail::LoadObjParallel(
            model.text.data(), length, [&](int64_t) { return triangles.data(); }, &bounds,
            Placement::Centered, options));
        benchmark::ClobberMemory();
    }
    ReportBytes(state, model.text.size());
}

#if defined(__linux__)
// The file into a warm buffer by T threads, each reading its own part.
void ReadFileParallel(const std::filesystem::path& path, std::vector<char>& bytes, int threads)
{
    const int fd = open(path.c_str(), O_RDONLY);
    const int64_t size = static_cast<int64_t>(bytes.size());
    const int64_t part = int64_t{4} << 20;
    // Rounds the number of parts up: 37,000,000 bytes make 9 parts, the last holding the 3,445,568
    // bytes left after eight full ones.
    TaskPool(threads).Run((size + part - 1) / part,
                          [&](int64_t t)
                          {
                              const int64_t begin = t * part;
                              const int64_t n = std::min(part, size - begin);
                              // A read may return fewer bytes than asked, so the rest is requested
                              // until the part is full.
                              for (int64_t done = 0; done < n;)
                              {
                                  // pread takes its own offset and leaves the descriptor's
                                  // position alone, which lets the tasks share one descriptor.
                                  const ssize_t got = pread(fd, bytes.data() + begin + done,
                                                            static_cast<size_t>(n - done), begin + done);
                                  // Ends the part at the end of the file or on an error; without
                                  // it a zero result would repeat the same read for ever.
                                  if (got <= 0)
                                      break;
                                  done += got;
                              }
                          });
    // Relies on Run having returned only when the tasks are done, as they read through this
    // descriptor.
    close(fd);
}

// From the file, as rapidobj reads: the file read into memory (a warm buffer, by T threads), then
// the count-allocate-fill load.
void BM_Obj_ParallelFromFile(benchmark::State& state)
{
    const Model& model = ObjModel(static_cast<int>(state.range(1)));
    const ParallelOptions options{static_cast<int>(state.range(0)), 0};
    Pinned pinned(options.threads);
    std::vector<char> bytes(model.text.size());
    const auto length = static_cast<int64_t>(bytes.size());
    // Counted from the text in memory, which holds the same bytes as the file, because the buffer
    // is not filled until the loop reads it.
    std::vector<_Triangle> triangles(
        static_cast<size_t>(UtilsPolygon::detail::CountObjParallel(model.text.data(), length, options)));
    _MinMax bounds;
    bench_support::CoresCounter cores(state);
    for (auto _ : state)
    {
        // Inside the loop, so the time covers reading and parsing, as it does for rapidobj's
        // ParseFile.
        ReadFileParallel(model.path, bytes, options.threads);
        benchmark::DoNotOptimize(UtilsPolygon::detail::LoadObjParallel(
            bytes.data(), length, [&](int64_t) { return triangles.data(); }, &bounds, Placement::Centered,
            options));
        benchmark::ClobberMemory();
    }
    ReportBytes(state, model.text.size());
}
#endif

#if UTILSPOLYGON_BENCH_RAPIDOBJ
// rapidobj reads the file itself, in blocks, on one thread per hardware thread (of which only
// the pinned cores run).
void BM_Obj_Rapidobj(benchmark::State& state)
{
    const Model& model = ObjModel(static_cast<int>(state.range(1)));
    Pinned pinned(static_cast<int>(state.range(0)));
    size_t positions = 0;
    bench_support::CoresCounter cores(state);
    for (auto _ : state)
    {
        // Ignoring the material library keeps material files out of the parse. rapidobj
        // triangulates only in a separate call, which is not made, so this times the parse into
        // its own arrays and not an array of triangles.
        rapidobj::Result result = rapidobj::ParseFile(model.path, rapidobj::MaterialLibrary::Ignore());
        if (result.error)
            state.SkipWithError(result.error.code.message().c_str());
        positions = result.attributes.positions.size();
        benchmark::DoNotOptimize(positions);
    }
    // The positions are a flat array of floats, three to a vertex, hence the division.
    state.counters["vertices"] = static_cast<double>(positions / 3);
    ReportBytes(state, model.text.size());
}

// From memory rapidobj has only its one-thread stream parser.
void BM_Obj_RapidobjStream(benchmark::State& state)
{
    const Model& model = ObjModel(static_cast<int>(state.range(0)));
    Pinned pinned(1);
    bench_support::CoresCounter cores(state);
    for (auto _ : state)
    {
        // The stream is made anew in each iteration because parsing consumes it. It copies the
        // whole text, and that copy is part of the measured time.
        std::istringstream stream(model.text);
        rapidobj::Result result = rapidobj::ParseStream(stream, rapidobj::MaterialLibrary::Ignore());
        benchmark::DoNotOptimize(result.attributes.positions.size());
    }
    ReportBytes(state, model.text.size());
}
#endif

#if UTILSPOLYGON_BENCH_FASTOBJ
// A read cursor over a text it does not own; the text has to outlive it, which the static models
// do.
struct MemoryFile
{
    const std::string* text;
    size_t at = 0;
};

// fast_obj from memory through its file callbacks, one thread.
void BM_Obj_FastObj(benchmark::State& state)
{
    const Model& model = ObjModel(static_cast<int>(state.range(0)));
    Pinned pinned(1);
    fastObjCallbacks callbacks;
    // Ignores the name and returns the user pointer as the file handle, so the other callbacks
    // receive the same MemoryFile. Setting the position back to 0 is what lets each iteration read
    // the text from its start.
    callbacks.file_open = [](const char*, void* user) -> void*
    {
        static_cast<MemoryFile*>(user)->at = 0;
        return user;
    };
    // Nothing to release: the MemoryFile is a local of the benchmark and serves the next iteration
    // too.
    callbacks.file_close = [](void*, void*) {};
    callbacks.file_read = [](void* file, void* dst, size_t bytes, void*) -> size_t
    {
        auto* f = static_cast<MemoryFile*>(file);
        // Near the end this gives only what is left, and then 0, which is how the reader learns
        // that the text is finished.
        const size_t n = std::min(bytes, f->text->size() - f->at);
        std::memcpy(dst, f->text->data() + f->at, n);
        f->at += n;
        return n;
    };
    callbacks.file_size = [](void* file, void*) -> unsigned long
    { return static_cast<MemoryFile*>(file)->text->size(); };
    MemoryFile file{&model.text};
    bench_support::CoresCounter cores(state);
    for (auto _ : state)
    {
        fastObjMesh* mesh = fast_obj_read_with_callbacks("memory.obj", &callbacks, &file);
        benchmark::DoNotOptimize(mesh);
        // fast_obj allocates a new mesh for each read, so it is freed in every iteration, within
        // the timed part, to keep memory from growing.
        fast_obj_destroy(mesh);
    }
    ReportBytes(state, model.text.size());
}
#endif

// ---- ASCII STL

void BM_StlAscii_Serial(benchmark::State& state)
{
    const std::string& text = StlModel().text;
    Pinned pinned(1);
    const auto length = static_cast<int64_t>(text.size());
    std::vector<_Triangle> triangles(
        static_cast<size_t>(LibraryOpenGL().GetCountTriangles_ASCII(text.data(), length)));
    _MinMax bounds;
    bench_support::CoresCounter cores(state);
    for (auto _ : state)
    {
        // The fill takes no count, so the result is not needed below; DoNotOptimize keeps the
        // compiler from treating the call as unused, and the time covers both passes.
        benchmark::DoNotOptimize(LibraryOpenGL().GetCountTriangles_ASCII(text.data(), length));
        benchmark::DoNotOptimize(
            LibraryOpenGL().GetArray_ASCII(text.data(), length, triangles.data(), &bounds));
        benchmark::ClobberMemory();
    }
    ReportBytes(state, text.size());
}

void BM_StlAscii_Parallel(benchmark::State& state)
{
    const std::string& text = StlModel().text;
    const ParallelOptions options{static_cast<int>(state.range(0)), 0};
    Pinned pinned(options.threads);
    const auto length = static_cast<int64_t>(text.size());
    std::vector<_Triangle> triangles(
        static_cast<size_t>(UtilsPolygon::detail::CountStlAsciiParallel(text.data(), length, options)));
    _MinMax bounds;
    bench_support::CoresCounter cores(state);
    for (auto _ : state)
    {
        // The counterpart of the serial pair: the same text, a count and then a fill into an array
        // allocated beforehand, both with the pinned number of threads.
        benchmark::DoNotOptimize(UtilsPolygon::detail::CountStlAsciiParallel(text.data(), length, options));
        benchmark::DoNotOptimize(UtilsPolygon::detail::FillStlAsciiParallel(
            text.data(), length, triangles.data(), &bounds, Placement::Centered, nullptr, options));
        benchmark::ClobberMemory();
    }
    ReportBytes(state, text.size());
}

// Takes the fixed steps strictly below the full count and then adds the full count, so no number
// appears twice: 6 threads give 1, 2, 4, 6; 8 give 1, 2, 4, 8; and 1 gives just 1.
std::vector<int64_t> ThreadCounts()
{
    std::vector<int64_t> counts;
    for (const int threads : {1, 2, 4, 8})
        if (threads < kAllThreads)
            counts.push_back(threads);
    counts.push_back(kAllThreads);
    return counts;
}

// Wall-clock time: the work runs on threads that the benchmark's own CPU clock does not see.
void Register()
{
    // Registers one run per thread count, or two when `sizes` is true, one for each model: with 6
    // threads that is (1, 0), (1, 1), (2, 0) and so on, 8 runs. The benchmark function must read
    // range(1) only if it is registered with sizes.
    auto perThreads = [](benchmark::internal::Benchmark* b, bool sizes)
    {
        for (const int64_t threads : ThreadCounts())
            for (int64_t size = 0; size < (sizes ? 2 : 1); ++size)
                sizes ? b->Args({threads, size}) : b->Arg(threads);
        b->UseRealTime()->Unit(benchmark::kMillisecond);
    };
    perThreads(benchmark::RegisterBenchmark("Floor_Memcpy", BM_Floor_Memcpy), false);
    perThreads(benchmark::RegisterBenchmark("Floor_CountLineEnds", BM_Floor_CountLineEnds), false);
    // The argument here is the model size and not a thread count, since the function pins itself
    // to one core.
    benchmark::RegisterBenchmark("Obj_Serial", BM_Obj_Serial)
        ->Arg(0)
        ->Arg(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    perThreads(benchmark::RegisterBenchmark("Obj_Parallel", BM_Obj_Parallel), true);
    perThreads(benchmark::RegisterBenchmark("Obj_ParallelLoad", BM_Obj_ParallelLoad), true);
#if defined(__linux__)
    perThreads(benchmark::RegisterBenchmark("Obj_ParallelFromFile", BM_Obj_ParallelFromFile), true);
#endif
#if UTILSPOLYGON_BENCH_RAPIDOBJ
    perThreads(benchmark::RegisterBenchmark("Obj_Rapidobj", BM_Obj_Rapidobj), true);
    // Registered for the small model only, like Obj_FastObj below.
    benchmark::RegisterBenchmark("Obj_RapidobjStream", BM_Obj_RapidobjStream)
        ->Arg(0)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
#endif
#if UTILSPOLYGON_BENCH_FASTOBJ
    benchmark::RegisterBenchmark("Obj_FastObj", BM_Obj_FastObj)
        ->Arg(0)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
#endif
    // Has no argument: there is one STL model, and the function does not read a range.
    benchmark::RegisterBenchmark("StlAscii_Serial", BM_StlAscii_Serial)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    perThreads(benchmark::RegisterBenchmark("StlAscii_Parallel", BM_StlAscii_Parallel), false);
}

} // namespace

int main(int argc, char** argv)
{
    // Registration happens at run time because the thread counts depend on the machine. It has to
    // come before RunSpecifiedBenchmarks, which runs what is registered by then.
    Register();
    benchmark::Initialize(&argc, argv);
    // Initialize takes the flags it knows out of argv, and whatever remains is reported as an
    // error. No model has been generated at this point, so there is nothing to remove before
    // returning.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // the generated files are ours: remove those that were made
    std::error_code ignored;
    // The names must match those given to MakeModel. A filtered run may not have made all three
    // files; the overload with an error code does not throw for those it cannot remove.
    for (const char* name : {"small.obj", "large.obj", "part.stl"})
        std::filesystem::remove(std::filesystem::temp_directory_path() /
                                    ("utilspolygon-bench-" + std::to_string(getpid()) + "-" + name),
                                ignored);
    return 0;
}
