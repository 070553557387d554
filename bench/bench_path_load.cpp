// Loads from a path against the same load from memory and against the floor of such a load, in one
// process, the contenders alternated within each repetition; every repetition once right after the
// previous load ("hot") and once after 3 s idle ("idle"), since fresh memory costs far more after
// the machine has been idle. Prints min and median milliseconds and the cores each contender
// obtained (its process CPU time over its wall time).
//
//   bench_path_load [--repeat N] [--idle-repeat N] [--threads T] [--grammar specified] FILE...
//   bench_path_load --once [--threads T] [--grammar specified | --indexed] FILE
//     (one path load, for /usr/bin/time -v's peak memory; --indexed: the indexed OBJ read)
//
// --grammar specified: the text formats read by the class's grammar (the default is the standard).
// Contenders: "path" = utilspolygon_load_path; "memory" = utilspolygon_load_bytes on the file's bytes
// already in memory; for binary STL also "floor" = the file read with pread in 4 MB chunks into one
// hot buffer, plus a fresh array of the output's size first touched by one thread; for T != 1 the
// cost of all threads first touching that array alone: "floor" in
// 4 KiB pages (malloc), "floor2M" asking for transparent huge pages as the library does; and for
// T != 1 "pread" = all threads reading their shares of the file with pread in 400 KB pieces into
// warm buffers, nothing else (the copy from the page cache that a path load cannot avoid).
// Into the caller's array (binary STL): "into" = utilspolygon_load_path_into a warm array that every
// repetition reuses; on one thread "intoFloor" = the file read with pread in 4 MB chunks into a warm
// buffer of its size plus one memcpy of the output into the warm array; "fresh4K" and "fresh2M" =
// utilspolygon_load_path_into a fresh array in 4 KiB pages or asking for huge pages, first touched by
// the threads that write it: the library's load under either page policy.
// ASCII STL: "into" = utilspolygon_load_path_into a warm array of the count, and on one thread
// "intoMost" = the same into a warm array with room for the most facets the bytes can hold.
// Each contender's page faults (minor, per run, median) show what fresh memory it took.
#include "utilspolygon/utilspolygon.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double WallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string ReadAll(const char* path)
{
    std::string bytes;
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr)
        return bytes;
    std::fseek(f, 0, SEEK_END);
    bytes.resize(static_cast<size_t>(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
        bytes.clear();
    std::fclose(f);
    return bytes;
}

int ThreadCount(int threads)
{
    const int hardware = static_cast<int>(std::thread::hardware_concurrency());
    return threads > 0 ? threads : (hardware > 0 ? hardware : 1);
}

// The floor of a binary STL load into a fresh array: the file read in chunks into one hot buffer,
// and the output array first touched by `threads` threads.
void Floor(const char* path, int64_t outputBytes, int threads, bool hugePages)
{
    // on all threads the floor is the first touch alone, as the goal for them is put
    static std::vector<char> hot(size_t{4} << 20);
    const int fd = threads == 1 ? open(path, O_RDONLY) : -1;
    for (int64_t offset = 0; fd >= 0;)
    {
        const ssize_t got = pread(fd, hot.data(), hot.size(), offset);
        if (got <= 0)
            break;
        offset += got;
    }
    if (fd >= 0)
        close(fd);
    const size_t huge = size_t{2} << 20;
    const size_t rounded = (static_cast<size_t>(outputBytes) + huge - 1) / huge * huge;
    char* out = static_cast<char*>(hugePages ? std::aligned_alloc(huge, rounded)
                                             : std::malloc(static_cast<size_t>(outputBytes)));
    if (hugePages)
        madvise(out, rounded, MADV_HUGEPAGE);
    const int n = ThreadCount(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < n; ++t)
        workers.emplace_back(
            [=]
            {
                const int64_t begin = outputBytes * t / n, end = outputBytes * (t + 1) / n;
                std::memset(out + begin, 1, static_cast<size_t>(end - begin));
            });
    for (std::thread& w : workers)
        w.join();
    volatile char sink = out[outputBytes / 2];
    (void)sink;
    std::free(out);
}

// The kernel's copy from the page cache alone: `threads` threads each read their share of the file
// with pread in pieces of their buffer's size into a warm buffer of their own (`buffers`, one each),
// as the load's threads read their records, and do nothing else. What a load from the path pays
// beyond the same load from memory, at the least.
void ReadShares(const char* path, int64_t fileBytes, int threads, std::vector<std::vector<char>>& buffers)
{
    const int fd = open(path, O_RDONLY);
    if (fd < 0)
        return;
    const int n = ThreadCount(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < n; ++t)
        workers.emplace_back(
            [&, t]
            {
                std::vector<char>& buffer = buffers[static_cast<size_t>(t)];
                const int64_t end = fileBytes * (t + 1) / n;
                for (int64_t at = fileBytes * t / n; at < end;)
                {
                    const ssize_t got =
                        pread(fd, buffer.data(),
                              static_cast<size_t>(std::min<int64_t>(end - at, buffer.size())), at);
                    if (got <= 0)
                        break;
                    at += got;
                }
            });
    for (std::thread& w : workers)
        w.join();
    close(fd);
}

// A block of `bytes` in 4 KiB pages (malloc) or aligned to 2 MiB and asking for huge pages.
char* FreshBlock(int64_t bytes, bool hugePages)
{
    const size_t huge = size_t{2} << 20;
    const size_t rounded = (static_cast<size_t>(bytes) + huge - 1) / huge * huge;
    char* block = static_cast<char*>(hugePages ? std::aligned_alloc(huge, rounded)
                                               : std::malloc(static_cast<size_t>(bytes)));
    if (hugePages && block != nullptr)
        madvise(block, rounded, MADV_HUGEPAGE);
    return block;
}

// The grammar option the command line gives.
utilspolygon_grammar grammar = UTILSPOLYGON_GRAMMAR_STANDARD;

bool LoadPathInto(const char* path, int threads, char* array, int64_t capacity)
{
    utilspolygon_load_options options = utilspolygon_load_options_default();
    options.threads = threads;
    options.grammar = grammar;
    utilspolygon_load_result result;
    const utilspolygon_status status = utilspolygon_load_path_into(
        path, &options, reinterpret_cast<utilspolygon_triangle*>(array), capacity, &result, nullptr);
    return status == UTILSPOLYGON_OK || status == UTILSPOLYGON_TRUNCATED;
}

// The floor of a load into a warm array: the file read with pread in 4 MB chunks into a warm buffer
// of the file's size, then one memcpy of the output's size into the warm array.
void IntoFloor(const char* path, char* fileBuffer, int64_t fileBytes, char* array, int64_t outputBytes)
{
    const int fd = open(path, O_RDONLY);
    for (int64_t offset = 0; fd >= 0 && offset < fileBytes;)
    {
        const ssize_t got =
            pread(fd, fileBuffer + offset,
                  static_cast<size_t>(std::min<int64_t>(int64_t{4} << 20, fileBytes - offset)), offset);
        if (got <= 0)
            break;
        offset += got;
    }
    if (fd >= 0)
        close(fd);
    std::memcpy(array, fileBuffer, static_cast<size_t>(std::min(outputBytes, fileBytes)));
}

long MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

struct Contender
{
    const char* name;
    std::function<void()> run;
    std::vector<double> ms[2];     // hot, idle
    std::vector<double> cores[2];  // hot, idle
    std::vector<double> faults[2]; // hot, idle: minor page faults per run
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : (v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]));
}

double Min(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

bool LoadPath(const char* path, int threads)
{
    utilspolygon_load_options options = utilspolygon_load_options_default();
    options.threads = threads;
    options.grammar = grammar;
    utilspolygon_mesh* mesh = nullptr;
    const utilspolygon_status status = utilspolygon_load_path(path, &options, &mesh, nullptr);
    utilspolygon_mesh_free(mesh);
    return status == UTILSPOLYGON_OK || status == UTILSPOLYGON_TRUNCATED;
}

} // namespace

int main(int argc, char** argv)
{
    int repeat = 7, idleRepeat = 3, threads = 0;
    bool once = false, indexed = false;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (a == "--repeat" && i + 1 < argc)
            repeat = std::atoi(argv[++i]);
        else if (a == "--idle-repeat" && i + 1 < argc)
            idleRepeat = std::atoi(argv[++i]);
        else if (a == "--threads" && i + 1 < argc)
            threads = std::atoi(argv[++i]);
        else if (a == "--once")
            once = true;
        else if (a == "--indexed")
            indexed = true;
        else if (a == "--grammar" && i + 1 < argc)
            grammar = std::string(argv[++i]) == "specified" ? UTILSPOLYGON_GRAMMAR_SPECIFIED
                                                            : UTILSPOLYGON_GRAMMAR_STANDARD;
        else
            files.push_back(argv[i]);
    }
    if (files.empty())
    {
        std::fprintf(stderr,
                     "usage: %s [--once [--indexed]] [--repeat N] [--idle-repeat N] [--threads T] "
                     "[--grammar specified] FILE...\n",
                     argv[0]);
        return 2;
    }
    if (once && indexed)
    {
        utilspolygon_indexed* read = nullptr;
        const utilspolygon_status status =
            utilspolygon_load_indexed_obj_path(files[0], nullptr, &read, nullptr);
        utilspolygon_indexed_free(read);
        return status == UTILSPOLYGON_OK ? 0 : 1;
    }
    if (once)
        return LoadPath(files[0], threads) ? 0 : 1;

    for (const char* path : files)
    {
        const std::string bytes = ReadAll(path);
        const utilspolygon_format format =
            utilspolygon_detect(bytes.data(), static_cast<int64_t>(bytes.size()), path, nullptr);
        utilspolygon_load_options options = utilspolygon_load_options_default();
        options.threads = threads;
        options.grammar = grammar;
        options.name_hint = path;
        int64_t outputBytes = 0;
        {
            utilspolygon_mesh* mesh = nullptr;
            utilspolygon_load_bytes(bytes.data(), static_cast<int64_t>(bytes.size()), &options, &mesh,
                                    nullptr);
            outputBytes = 48 * utilspolygon_mesh_triangle_count(mesh);
            utilspolygon_mesh_free(mesh);
        }
        // the caller's warm array and the floor's warm file buffer, touched once before any run
        const int64_t fileBytes = static_cast<int64_t>(bytes.size());
        std::unique_ptr<char, decltype(&std::free)> warm(FreshBlock(outputBytes + 48, false), &std::free);
        std::unique_ptr<char, decltype(&std::free)> warmFile(FreshBlock(fileBytes + 1, false), &std::free);
        std::memset(warm.get(), 0, static_cast<size_t>(outputBytes + 48));
        std::memset(warmFile.get(), 0, static_cast<size_t>(fileBytes + 1));
        // the pread contender's buffers, one per thread, of the load's piece (8,192 records), warm
        std::vector<std::vector<char>> readBuffers(static_cast<size_t>(ThreadCount(threads)),
                                                   std::vector<char>(8192 * 50, 1));
        std::vector<Contender> contenders;
        contenders.push_back({"path", [&] { LoadPath(path, threads); }, {}, {}, {}});
        contenders.push_back({"memory",
                              [&]
                              {
                                  utilspolygon_mesh* mesh = nullptr;
                                  utilspolygon_load_bytes(bytes.data(), static_cast<int64_t>(bytes.size()),
                                                          &options, &mesh, nullptr);
                                  utilspolygon_mesh_free(mesh);
                              },
                              {},
                              {},
                              {}});
        if (format == UTILSPOLYGON_FORMAT_BINARY_STL)
        {
            contenders.push_back({"floor", [&] { Floor(path, outputBytes, threads, false); }, {}, {}, {}});
            contenders.push_back({"floor2M", [&] { Floor(path, outputBytes, threads, true); }, {}, {}, {}});
            if (threads != 1)
                contenders.push_back(
                    {"pread", [&] { ReadShares(path, fileBytes, threads, readBuffers); }, {}, {}, {}});
            contenders.push_back(
                {"into", [&] { LoadPathInto(path, threads, warm.get(), outputBytes / 48); }, {}, {}, {}});
            if (threads == 1)
                contenders.push_back(
                    {"intoFloor",
                     [&] { IntoFloor(path, warmFile.get(), fileBytes, warm.get(), outputBytes); },
                     {},
                     {},
                     {}});
            for (const bool huge : {false, true})
                contenders.push_back({huge ? "fresh2M" : "fresh4K",
                                      [&, huge]
                                      {
                                          char* array = FreshBlock(outputBytes, huge);
                                          LoadPathInto(path, threads, array, outputBytes / 48);
                                          std::free(array);
                                      },
                                      {},
                                      {},
                                      {}});
        }
        // ASCII STL into the caller's warm array: one of its count (on one thread the load reads
        // into memory of its own and copies, not knowing the count before the end) and, on one
        // thread, one with room for the most facets the bytes can hold, which it writes straight
        std::unique_ptr<char, decltype(&std::free)> roomy(nullptr, &std::free);
        if (format == UTILSPOLYGON_FORMAT_ASCII_STL)
        {
            contenders.push_back(
                {"into", [&] { LoadPathInto(path, threads, warm.get(), outputBytes / 48); }, {}, {}, {}});
            const int64_t most = fileBytes / 80 + 1;
            roomy.reset(FreshBlock(48 * most, false));
            std::memset(roomy.get(), 0, static_cast<size_t>(48 * most));
            if (threads == 1)
                contenders.push_back(
                    {"intoMost", [&, most] { LoadPathInto(path, threads, roomy.get(), most); }, {}, {}, {}});
        }
        for (int idle = 0; idle < 2; ++idle)
            for (int r = 0; r < (idle ? idleRepeat : repeat); ++r)
                for (size_t c = 0; c < contenders.size(); ++c)
                {
                    // rotate the order, so that no contender always follows the same one
                    Contender& k = contenders[(c + static_cast<size_t>(r)) % contenders.size()];
                    if (idle)
                        std::this_thread::sleep_for(std::chrono::seconds(3));
                    const long faults = MinorFaults();
                    const double cpu = CpuSeconds(), wall = WallSeconds();
                    k.run();
                    const double seconds = WallSeconds() - wall;
                    k.faults[idle].push_back(static_cast<double>(MinorFaults() - faults));
                    k.ms[idle].push_back(1000.0 * seconds);
                    k.cores[idle].push_back(seconds > 0 ? (CpuSeconds() - cpu) / seconds : 0.0);
                }
        std::printf("%s (%s, %.1f MB, threads %d, %s grammar)\n", path, utilspolygon_format_name(format),
                    static_cast<double>(bytes.size()) / 1e6, threads,
                    grammar == UTILSPOLYGON_GRAMMAR_SPECIFIED ? "specified" : "standard");
        for (const Contender& k : contenders)
            for (int idle = 0; idle < 2; ++idle)
                std::printf(
                    "  %-9s %-4s min %8.1f ms  median %8.1f ms  cores %5.1f  faults %8.0f  (%zu runs)\n",
                    k.name, idle ? "idle" : "hot", Min(k.ms[idle]), Median(k.ms[idle]), Median(k.cores[idle]),
                    Median(k.faults[idle]), k.ms[idle].size());
        std::fflush(stdout);
    }
    return 0;
}
