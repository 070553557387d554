// A host thread rewrites the bytes while loads read them, through the C interface, for every format,
// on one thread and on several, from heap memory and from a shared mapping of a file that is
// rewritten with pwrite (as another process would). Whatever the bytes do, a load must stay inside
// its buffers (the sanitizer build checks every access) and return a sound result: a mesh whose
// triangles can all be read, or an error. Time-bounded: UTILSPOLYGON_MUTATION_SECONDS per case
// (2 s unless set); the one-off long run sets it to 60.
#include "utilspolygon/utilspolygon.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace
{

double SecondsPerCase()
{
    const char* text = std::getenv("UTILSPOLYGON_MUTATION_SECONDS");
    const double seconds = text != nullptr ? std::atof(text) : 0.0;
    return seconds > 0.0 ? seconds : 2.0;
}

// A model of the format and the positions whose bytes the mutator flips between two values: each
// flip changes what the count finds (records, facets, face lines), so the sizing pass and the fill
// see different numbers of records when a flip falls between them.
struct Subject
{
    std::string bytes;
    std::vector<size_t> flips; // positions
    char on = 0, off = 0;      // the two values of a flipped byte
    const char* alphabet = ""; // bytes that mean something to the format's scan
};

void PutFloat(std::string& out, size_t at, float v) { std::memcpy(&out[at], &v, sizeof v); }

// 40,000 records (more than one run of the parallel fill); the header count flips between the
// records present and half of them, through its second byte.
Subject BinaryStl()
{
    constexpr int32_t records = 40000;
    Subject s;
    s.bytes.assign(84 + 50 * size_t{records}, '\0');
    std::memcpy(&s.bytes[80], &records, sizeof records);
    std::mt19937 random(1);
    std::uniform_real_distribution<float> coordinate(-100.0f, 100.0f);
    for (size_t r = 0; r < records; ++r)
        for (size_t f = 3; f < 12; ++f)
            PutFloat(s.bytes, 84 + 50 * r + 4 * f, coordinate(random));
    s.flips = {81};
    s.on = s.bytes[81];
    s.off = static_cast<char>(s.on ^ 0x40);
    s.alphabet = "\x00\x01\x7f\x80\xff";
    return s;
}

// About 2 MB of facets; every "outer loop" flips to "oXter loop", which opens no record.
Subject AsciiStl()
{
    Subject s;
    s.bytes = "solid mutated\n";
    for (int f = 0; f < 8000; ++f)
    {
        s.bytes += " facet normal 0 0 1\n  outer loop\n";
        s.flips.push_back(s.bytes.size() - 10); // the "u"
        for (int v = 0; v < 3; ++v)
            s.bytes += "   vertex " + std::to_string(f + v) + ".25 " + std::to_string(v) + ".5 -" +
                       std::to_string(f % 97) + ".125\n";
        s.bytes += "  endloop\n endfacet\n";
    }
    s.bytes += "endsolid mutated\n";
    s.on = 'u';
    s.off = 'X';
    s.alphabet = "ouxd \n\r\t-.e1";
    return s;
}

// About 2 MB of vertices and quads; every face line flips to a comment.
Subject Obj()
{
    Subject s;
    constexpr int vertices = 40000;
    for (int v = 0; v < vertices; ++v)
        s.bytes += "v " + std::to_string(v % 1000) + ".5 " + std::to_string(v / 1000) + " -" +
                   std::to_string(v % 7) + ".25\n";
    for (int f = 0; f + 3 < vertices; f += 2)
    {
        s.flips.push_back(s.bytes.size());
        s.bytes += "f " + std::to_string(f + 1) + " " + std::to_string(f + 2) + "/1 " +
                   std::to_string(f + 3) + " -" + std::to_string(1 + f % 50) + "\n";
    }
    s.on = 'f';
    s.off = '#';
    s.alphabet = "fv#/ \n\r\t-.e19";
    return s;
}

// A few thousand vertices and quads, then a comment of 9 MiB: the first task of the parallel fill
// holds them all and is too long to keep its tokens, so it computes them again from the text for
// each step, and those readings may differ from its count.
Subject ObjLongTask()
{
    Subject s;
    constexpr int vertices = 4000;
    for (int v = 0; v < vertices; ++v)
        s.bytes += "v " + std::to_string(v) + " 1 2\n";
    for (int f = 0; f + 3 < vertices; f += 2)
    {
        s.flips.push_back(s.bytes.size());
        s.bytes += "f " + std::to_string(f + 1) + " " + std::to_string(f + 2) + " " + std::to_string(f + 3) +
                   " -1\n";
    }
    s.bytes += "#" + std::string(size_t{9} << 20, 'a') + "\nf 1 2 3\n";
    s.on = 'f';
    s.off = '#';
    s.alphabet = "fv#/ \n-19";
    return s;
}

// Where the loads read: heap memory written in place, or a shared mapping of a file rewritten
// with pwrite.
class Target
{
  public:
    Target(const std::string& original, bool mapped) : size(original.size())
    {
        if (!mapped)
        {
            heap = original;
            data = heap.data();
            return;
        }
#if !defined(_WIN32)
        char name[] = "/tmp/utilspolygon-mutation-XXXXXX";
        fd = mkstemp(name);
        if (fd < 0)
            return;
        unlink(name);
        if (pwrite(fd, original.data(), size, 0) != static_cast<ssize_t>(size))
            return;
        void* map = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        if (map != MAP_FAILED)
            data = static_cast<char*>(map);
#endif
    }
    ~Target()
    {
#if !defined(_WIN32)
        if (fd >= 0 && data != nullptr)
            munmap(data, size);
        if (fd >= 0)
            close(fd);
#endif
    }
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

    const char* Data() const { return data; }
    int64_t Size() const { return static_cast<int64_t>(size); }

    void Write(size_t at, char c)
    {
#if !defined(_WIN32)
        if (fd >= 0)
        {
            if (pwrite(fd, &c, 1, static_cast<off_t>(at)) != 1)
                ADD_FAILURE() << "pwrite failed";
            return;
        }
#endif
        std::atomic_ref<char>(heap[at]).store(c, std::memory_order_relaxed);
    }

  private:
    std::string heap;
    size_t size;
    char* data = nullptr;
    int fd = -1;
};

struct Case
{
    const char* name;
    Subject (*make)();
    utilspolygon_format format;
    int32_t threads;
    bool mapped;
};

// Flips the subject's positions all at once or a run of them, and writes single bytes from the
// alphabet at random places, each put back a round later so that the text stays mostly a model.
void Mutate(Target& target, const Subject& subject, const std::atomic<bool>& stop)
{
    std::mt19937_64 random(99);
    const size_t alphabetSize = std::strlen(subject.alphabet) + (subject.alphabet[0] == '\0');
    std::vector<size_t> scribbled;
    bool flipped = false;
    for (uint64_t round = 0; !stop.load(std::memory_order_relaxed); ++round)
    {
        switch (round % 4)
        {
        case 0:
        case 2:
            flipped = !flipped;
            for (size_t at : subject.flips)
                target.Write(at, flipped ? subject.off : subject.on);
            break;
        case 1:
        {
            const size_t first = random() % subject.flips.size();
            for (size_t i = first; i < subject.flips.size() && i < first + 64; ++i)
                target.Write(subject.flips[i], random() % 2 ? subject.off : subject.on);
            break;
        }
        default:
            for (size_t at : scribbled)
                target.Write(at, subject.bytes[at]);
            scribbled.clear();
            for (int i = 0; i < 4; ++i)
            {
                scribbled.push_back(random() % subject.bytes.size());
                target.Write(scribbled.back(), subject.alphabet[random() % alphabetSize]);
            }
            break;
        }
    }
}

// Every triangle and note of a mesh, read back: the sanitizer checks each access.
void ReadAll(const utilspolygon_mesh* mesh, int64_t largest)
{
    const int64_t count = utilspolygon_mesh_triangle_count(mesh);
    ASSERT_GE(count, 0);
    ASSERT_LE(count, largest);
    const utilspolygon_triangle* triangles = utilspolygon_mesh_triangles(mesh);
    uint32_t fold = 0;
    for (int64_t t = 0; t < count; ++t)
    {
        uint32_t words[12];
        std::memcpy(words, &triangles[t], sizeof words);
        for (uint32_t w : words)
            fold ^= w;
    }
    for (int64_t n = 0; n < utilspolygon_mesh_note_count(mesh); ++n)
        fold ^= static_cast<uint32_t>(std::strlen(utilspolygon_mesh_note(mesh, n)));
    volatile uint32_t sink = fold;
    (void)sink;
}

class BytesMutation : public testing::TestWithParam<Case>
{
};

TEST_P(BytesMutation, LoadsStayInsideTheirBuffersAndReturnSoundResults)
{
    const Case& c = GetParam();
#if defined(_WIN32)
    if (c.mapped)
        GTEST_SKIP() << "the mapped file is rewritten with POSIX calls";
#endif
    const Subject subject = c.make();
    Target target(subject.bytes, c.mapped);
    ASSERT_NE(target.Data(), nullptr);
    // records a load can hold at most: a binary STL's records present, a text's bytes
    const int64_t largest =
        c.format == UTILSPOLYGON_FORMAT_BINARY_STL ? (target.Size() - 84) / 50 : target.Size();

    std::atomic<bool> stop{false};
    std::thread mutator([&] { Mutate(target, subject, stop); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(SecondsPerCase());
    int64_t loads = 0, changed = 0, rejected = 0;
    utilspolygon_load_options options = utilspolygon_load_options_default();
    options.format = c.format;
    options.threads = c.threads;
    while (std::chrono::steady_clock::now() < deadline && !testing::Test::HasFailure())
    {
        options.placement = loads % 2 ? UTILSPOLYGON_PLACEMENT_AS_READ : UTILSPOLYGON_PLACEMENT_CENTERED;
        utilspolygon_mesh* mesh = nullptr;
        utilspolygon_error error;
        const utilspolygon_status status =
            utilspolygon_load_bytes(target.Data(), target.Size(), &options, &mesh, &error);
        ++loads;
        EXPECT_EQ(status, error.code);
        EXPECT_LT(std::strlen(error.message), sizeof error.message);
        switch (status)
        {
        case UTILSPOLYGON_OK:
        case UTILSPOLYGON_TRUNCATED:
            ASSERT_NE(mesh, nullptr);
            ReadAll(mesh, largest);
            break;
        case UTILSPOLYGON_CHANGED_WHILE_READ:
            ++changed;
            EXPECT_EQ(mesh, nullptr);
            break;
        case UTILSPOLYGON_REJECTED:
            ++rejected;
            EXPECT_EQ(mesh, nullptr);
            break;
        default: ADD_FAILURE() << "status " << utilspolygon_status_name(status) << ": " << error.message;
        }
        utilspolygon_mesh_free(mesh);
    }
    stop.store(true);
    mutator.join();
    EXPECT_GT(loads, 0);
    std::printf("%s: %lld loads, %lld changed while read, %lld rejected\n", c.name,
                static_cast<long long>(loads), static_cast<long long>(changed),
                static_cast<long long>(rejected));
}

INSTANTIATE_TEST_SUITE_P(
    EveryFormatAndPath, BytesMutation,
    testing::Values(Case{"BinaryStlSerialHeap", BinaryStl, UTILSPOLYGON_FORMAT_BINARY_STL, 1, false},
                    Case{"BinaryStlParallelHeap", BinaryStl, UTILSPOLYGON_FORMAT_BINARY_STL, 4, false},
                    Case{"BinaryStlSerialMapped", BinaryStl, UTILSPOLYGON_FORMAT_BINARY_STL, 1, true},
                    Case{"BinaryStlParallelMapped", BinaryStl, UTILSPOLYGON_FORMAT_BINARY_STL, 4, true},
                    Case{"AsciiStlSerialHeap", AsciiStl, UTILSPOLYGON_FORMAT_ASCII_STL, 1, false},
                    Case{"AsciiStlParallelHeap", AsciiStl, UTILSPOLYGON_FORMAT_ASCII_STL, 4, false},
                    Case{"AsciiStlSerialMapped", AsciiStl, UTILSPOLYGON_FORMAT_ASCII_STL, 1, true},
                    Case{"AsciiStlParallelMapped", AsciiStl, UTILSPOLYGON_FORMAT_ASCII_STL, 4, true},
                    Case{"ObjSerialHeap", Obj, UTILSPOLYGON_FORMAT_OBJ, 1, false},
                    Case{"ObjParallelHeap", Obj, UTILSPOLYGON_FORMAT_OBJ, 4, false},
                    Case{"ObjSerialMapped", Obj, UTILSPOLYGON_FORMAT_OBJ, 1, true},
                    Case{"ObjParallelMapped", Obj, UTILSPOLYGON_FORMAT_OBJ, 4, true},
                    Case{"ObjLongTaskParallelHeap", ObjLongTask, UTILSPOLYGON_FORMAT_OBJ, 4, false}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
