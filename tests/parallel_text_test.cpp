// The parallel text fills against the serial ones, bit for bit: records, what lies past them, the
// bounds and the result, at many thread counts with tasks forced down to a few bytes, so that task
// boundaries fall between every pair of lines and, for ASCII STL, inside every state of the scan.
// Named Concurrency* so that `make test-tsan` runs them under ThreadSanitizer.
#include "readers/obj/obj.h"
#include "readers/obj/obj_parallel.h"
#include "readers/stl_ascii/stl_ascii_parallel.h"
#include "readers/stl_ascii/stl_ascii_scan.h"
#include "standard_grammar_diff.h"
#include "test_support.h"
#include "threads/task_pool.h"

#include <random>

#if defined(__unix__)
#include <sys/mman.h>
#endif

using testing_support::ExactBuffer;
using UtilsPolygon::_MinMax;
using UtilsPolygon::_Triangle;
using UtilsPolygon::LibraryOpenGL;
using UtilsPolygon::detail::ParallelOptions;
using UtilsPolygon::detail::Placement;

namespace
{

constexpr float kSentinel = -7.25f;

// Everything a fill gives the host: its result, every float of an array with room to spare, and
// the bounds over a sentinel.
struct Fill
{
    int64_t result = 0;
    std::vector<float> facets;
    _MinMax bounds = testing_support::SentinelBounds();

    explicit Fill(size_t records) : facets(12 * records, kSentinel) {}
    _Triangle* Triangles() { return reinterpret_cast<_Triangle*>(facets.data()); }
};

// Bit for bit, NaN payloads included: both fills run the same conversions and geometry.
void ExpectSameFill(const Fill& serial, const Fill& parallel)
{
    ASSERT_EQ(serial.result, parallel.result);
    ASSERT_EQ(serial.facets.size(), parallel.facets.size());
    for (size_t i = 0; i < serial.facets.size(); ++i)
        ASSERT_EQ(testing_support::Bits(serial.facets[i]), testing_support::Bits(parallel.facets[i]))
            << "float " << i << " of record " << i / 12;
    ASSERT_EQ(0, std::memcmp(&serial.bounds, &parallel.bounds, sizeof serial.bounds));
}

// The thread counts and task sizes a text is read with: one thread in tasks of 1 to 64 bytes (the
// tasks then run in order on the caller's thread, through the same boundaries and offsets), and
// for every fourth text also 2, 3 or 8 threads in tasks of 1 to 64 bytes. Each call starts its
// own threads, which on a loaded machine costs milliseconds, so not every text gets them.
std::vector<ParallelOptions> OptionsFor(std::mt19937_64& rng, int textNumber)
{
    const int threads[] = {2, 3, 8};
    std::vector<ParallelOptions> options = {{1, 1 + static_cast<int64_t>(rng() % 64)}};
    if (textNumber % 4 == 0)
        options.push_back({threads[rng() % 3], 1 + static_cast<int64_t>(rng() % 64)});
    return options;
}

std::string Describe(const ParallelOptions& options)
{
    return std::to_string(options.threads) + " threads, tasks of " + std::to_string(options.chunk) + " bytes";
}

// ---- OBJ

// The class's fill for centered records, the reader's fill entry point for records as read.
Fill SerialObj(const ExactBuffer& buffer, int32_t capacity, size_t records, Placement placement)
{
    Fill fill(records);
    fill.result = placement == Placement::Centered
                      ? static_cast<int64_t>(LibraryOpenGL().GetArray_OBJ(
                            buffer.data, buffer.length, fill.Triangles(), capacity, &fill.bounds))
                      : UtilsPolygon::detail::FillObj(buffer.data, buffer.length, fill.Triangles(),
                                                      std::max(capacity, 0), &fill.bounds, placement);
    return fill;
}

Fill ParallelObj(const ExactBuffer& buffer, int64_t capacity, size_t records, Placement placement,
                 const ParallelOptions& options)
{
    Fill fill(records);
    fill.result = UtilsPolygon::detail::FillObjParallel(buffer.data, buffer.length, fill.Triangles(),
                                                        capacity, &fill.bounds, placement, options);
    return fill;
}

// The serial fill with the count as triangleCount, and with a smaller and a larger one, against
// the parallel fill under every option.
void ExpectObjLikeSerial(const std::string& text, const std::vector<ParallelOptions>& optionsList)
{
    SCOPED_TRACE(testing::PrintToString(text.size() < 400 ? text : text.substr(0, 400) + "..."));
    const ExactBuffer buffer(text);
    const int32_t count = LibraryOpenGL().GetCountTriangles_OBJ(buffer.data, buffer.length);
    for (const ParallelOptions& options : optionsList)
        ASSERT_EQ(count, UtilsPolygon::detail::CountObjParallel(buffer.data, buffer.length, options))
            << Describe(options);
    // the capacity cut, and the records as read, under the first option only: each call with
    // threads starts its own
    for (const int32_t capacity : {count, count / 2, count + 3})
        for (const Placement placement : {Placement::Centered, Placement::AsRead})
        {
            if (placement == Placement::AsRead && capacity != count)
                continue;
            SCOPED_TRACE("triangleCount " + std::to_string(capacity) +
                         (placement == Placement::AsRead ? ", as read" : ""));
            const size_t records = static_cast<size_t>(std::max(capacity, 0)) + 2;
            const Fill serial = SerialObj(buffer, capacity, records, placement);
            const bool everyOption = capacity == count && placement == Placement::Centered;
            for (size_t k = 0; k < (everyOption ? optionsList.size() : 1); ++k)
            {
                const ParallelOptions& options = optionsList[k];
                SCOPED_TRACE(Describe(options));
                ExpectSameFill(serial, ParallelObj(buffer, capacity, records, placement, options));
                if (everyOption && k == 0)
                {
                    // count, allocate and fill in one: the array asked for is the count
                    Fill loaded(records);
                    int64_t asked = -1;
                    loaded.result = UtilsPolygon::detail::LoadObjParallel(
                        buffer.data, buffer.length,
                        [&](int64_t n)
                        {
                            asked = n;
                            return loaded.Triangles();
                        },
                        &loaded.bounds, placement, options);
                    ExpectSameFill(serial, loaded);
                    ASSERT_EQ(count, asked);
                }
                if (testing::Test::HasFatalFailure())
                    return;
            }
        }
}

const std::string kSquare = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";

// Lines whose state matters across a task boundary: a reference read behind white space that
// runs over line ends, vertex lines that also are face lines, relative references, lines of
// fewer than three corners, CR LF, and a last line without a line end.
TEST(ConcurrencyParallelObj, RuleCornersAtEveryTaskSize)
{
    const std::string cases[] = {
        "",
        "\n\n\r\n",
        kSquare + "f 1 2 3\nf 1 2 3 4\nv -1 0.5 0\nf 1 2 3 4 5\n",
        kSquare + "f \t\n\n \t2 3\nf 1 \t\r\n 4 \t\n",
        kSquare + "f \t \t \t\n v 9 9 9\nf \t\t 5 \t \t\n",
        kSquare + "f 1 v 2 3 4\nf -1 -2 -3 -5 0 9\nv 1 2 3 f 4 5 6\nf v1 2 3 4\n",
        kSquare + "g front 1 2 3\no Rev 7 8 9\nf -1 1 2\nf 1\nf 1 2\n",
        kSquare + "v 1e3 -0.5e-1 inf\r\nvt 0.5 1\nf 1/2/3 2//3 -2 4 5\n# f 1 2 3\ng front 2 3 4\n"
                  "v 0x1.8p1 nan 7 8 # c\nf\t1 2 3 -1 0\n  o Rev 1 2 3",
        "f 1 2 3\n" + kSquare + "f 1 2 9\nv -0 -0 -0\nf 5 5 5\nv 0 0 0\nf 6 5 6",
        kSquare + "f 1 2 3 \t",
    };
    std::vector<ParallelOptions> every;
    for (int64_t size = 1; size <= 64; ++size)
        every.push_back({size % 5 == 0 ? 1 : 3, size});
    every.push_back({8, 1000});
    for (const std::string& text : cases)
        ExpectObjLikeSerial(text, every);
}

// Faces that read vertices a few lines back, across many small tasks on many threads: a task's
// corners read the entries of tasks that may still be converting theirs, and must wait for them.
TEST(ConcurrencyParallelObj, FacesReadVerticesOfTasksStillRunning)
{
    std::string text;
    char line[96];
    for (int i = 0; i < 3000; ++i)
    {
        std::snprintf(line, sizeof line, "v %d.5 %d.25 -%d\n", i, i % 17, i % 5);
        text += line;
        if (i >= 12)
        {
            std::snprintf(line, sizeof line, "f -1 -7 -12 %d\n", i - 3);
            text += line;
        }
    }
    std::vector<ParallelOptions> options;
    for (const int threads : {2, 8, 15})
        for (const int64_t size : {int64_t{64}, int64_t{300}, int64_t{4096}})
            options.push_back({threads, size});
    for (int round = 0; round < 3; ++round)
        ExpectObjLikeSerial(text, options);
}

// Texts built from the pieces that trigger the rules, and mutations of exporter text.
TEST(ConcurrencyParallelObj, GeneratedAndMutatedTexts)
{
    std::mt19937_64 rng(21);
    const std::vector<std::string> pieces = {"v",
                                             "v ",
                                             "f",
                                             "f ",
                                             "vt",
                                             "vn",
                                             " ",
                                             " ",
                                             "  ",
                                             "\t",
                                             "\n",
                                             "\r",
                                             "\r\n",
                                             "#",
                                             "1",
                                             "2",
                                             "3",
                                             "-1",
                                             "-2",
                                             "0",
                                             "12",
                                             "7/1/2",
                                             "3//4",
                                             "1/",
                                             "-3/-3",
                                             "+2",
                                             "-",
                                             "1.5",
                                             "-0",
                                             "1e3",
                                             "1e40",
                                             "inf",
                                             "nan",
                                             "0x1f",
                                             "x",
                                             "g front",
                                             "o Rev",
                                             "\v",
                                             std::string(1, '\0'),
                                             "99999999999999999999"};
    for (int t = 0; t < 1000; ++t)
    {
        std::string text;
        for (size_t i = 0, n = rng() % 60; i < n; ++i)
            text += pieces[rng() % pieces.size()];
        ExpectObjLikeSerial(text, OptionsFor(rng, t));
        if (HasFatalFailure())
            return;
    }
    std::string plain = kSquare +
                        "v -1 0.5 0.25\nvt 0 1\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1\nf 1 2 3 4 5\nf -1 -2 -3\n"
                        "g g1\nf 4//1 3//1 2//1\n";
    char line[128];
    for (int i = 0; i < 12; ++i)
    {
        std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\nf %d %d %d\n",
                      (static_cast<double>(rng() % 2000000) - 1000000) / 1e5,
                      static_cast<double>(rng() % 100000) / 1e3, -static_cast<double>(rng() % 1000000) / 1e6,
                      1 + i, 2 + i / 2, 3 + i / 3);
        plain += line;
    }
    const char bytes[] = {' ', '\t', '\n', '\r', '#', 'f', 'v', '-', '/', '0', '5', 'e', '.', 'i'};
    for (int t = 0; t < 1000; ++t)
    {
        std::string text = plain;
        testing_support::Mutate(text, rng, std::string_view(bytes, sizeof bytes), 6);
        ExpectObjLikeSerial(text, OptionsFor(rng, t));
        if (HasFatalFailure())
            return;
    }
}

TEST(ConcurrencyParallelObj, ModelFiles)
{
    SKIP_WITHOUT_MODELS();
    std::mt19937_64 rng(3);
    for (const auto& entry : std::filesystem::directory_iterator(testing_support::ModelsDir() / "obj"))
    {
        SCOPED_TRACE(entry.path().filename().string());
        const std::string text = testing_support::ReadFile(entry.path());
        std::vector<ParallelOptions> options = {{4, 0}, {3, 1 + static_cast<int64_t>(rng() % 64)}, {8, 4096}};
        if (text.size() < 600000)
            options.push_back({2, 1});
        ExpectObjLikeSerial(text, options);
        if (HasFatalFailure())
            return;
    }
}

// ---- ASCII STL

struct StlFill : Fill
{
    using Fill::Fill;
    UtilsPolygon::detail::StlAsciiRejection rejection;
};

void ExpectSameRejection(const StlFill& serial, const StlFill& parallel)
{
    ASSERT_EQ(static_cast<int>(serial.rejection.cause), static_cast<int>(parallel.rejection.cause));
    ASSERT_EQ(serial.rejection.offset, parallel.rejection.offset);
    ASSERT_EQ(serial.rejection.vertexCount, parallel.rejection.vertexCount);
}

// The serial fill (the class's for centered records) against the parallel fill under every option,
// each with tasks at "o" "u" pairs and at exact multiples of the task size.
void ExpectStlLikeSerial(const std::string& text, const std::vector<ParallelOptions>& optionsList)
{
    SCOPED_TRACE(testing::PrintToString(text.size() < 400 ? text : text.substr(0, 400) + "..."));
    const ExactBuffer buffer(text);
    const int32_t count = LibraryOpenGL().GetCountTriangles_ASCII(buffer.data, buffer.length);
    const size_t records = static_cast<size_t>(count) + 2;
    for (const Placement placement : {Placement::Centered, Placement::AsRead})
    {
        SCOPED_TRACE(placement == Placement::AsRead ? "as read" : "centered");
        StlFill serial(records);
        serial.result = UtilsPolygon::detail::FillStlAscii(buffer.data, buffer.length, serial.Triangles(),
                                                           &serial.bounds, placement, &serial.rejection);
        if (placement == Placement::Centered)
        {
            Fill byClass(records);
            byClass.result = LibraryOpenGL().GetArray_ASCII(buffer.data, buffer.length, byClass.Triangles(),
                                                            &byClass.bounds);
            ExpectSameFill(byClass, serial);
        }
        for (size_t k = 0; k < (placement == Placement::Centered ? optionsList.size() : 1); ++k)
            for (const bool exact : {false, true})
            {
                ParallelOptions options = optionsList[k];
                options.exactBoundaries = exact;
                SCOPED_TRACE(Describe(options) + (exact ? ", exact boundaries" : ", at pairs"));
                if (placement == Placement::Centered)
                {
                    ASSERT_EQ(count, UtilsPolygon::detail::CountStlAsciiParallel(buffer.data, buffer.length,
                                                                                 options));
                }
                StlFill parallel(records);
                parallel.result = UtilsPolygon::detail::FillStlAsciiParallel(
                    buffer.data, buffer.length, parallel.Triangles(), &parallel.bounds, placement,
                    &parallel.rejection, options);
                ExpectSameFill(serial, parallel);
                ExpectSameRejection(serial, parallel);
                // the same read through copies of windows, as a file is read: windows of a few bytes
                // cut every number and every state (of a few dozen in a model file)
                const int64_t window = (buffer.length < 4096 ? 1 : 37) * (1 + static_cast<int64_t>(k % 13));
                testing_support::CopyingTextSource windows(buffer.data, buffer.length, window);
                StlFill windowed(records);
                windowed.result = UtilsPolygon::detail::FillStlAsciiParallel(
                    windows, windowed.Triangles(), &windowed.bounds, placement, &windowed.rejection, options);
                ExpectSameFill(serial, windowed);
                ExpectSameRejection(serial, windowed);
                if (testing::Test::HasFatalFailure())
                    return;
            }
        // one thread, in windows
        testing_support::CopyingTextSource windows(buffer.data, buffer.length, 3);
        StlFill windowed(records);
        windowed.result = UtilsPolygon::detail::FillStlAscii(windows, windowed.Triangles(), &windowed.bounds,
                                                             placement, &windowed.rejection);
        ExpectSameFill(serial, windowed);
        ExpectSameRejection(serial, windowed);
    }
}

std::string Facet(const char* a, const char* b, const char* c)
{
    return std::string("  facet normal 0 0 0\n    outer loop\n      vertex ") + a + "\n      vertex " + b +
           "\n      vertex " + c + "\n    endloop\n  endfacet\n";
}

// The state carried across lines and solids: records opened by names, loops closed by "endfacet"
// or "endsolid", vertices kept open over TABs, a coordinate count carried into the next facet,
// pairs inside open vertices, rejections early and late, numbers at the buffer end.
TEST(ConcurrencyParallelStlAscii, RuleCornersAtEveryTaskSize)
{
    const std::string two = Facet("0 0 0", "1 0 0", "0 1 0") + Facet("1 2 3", "4 6 3", "1 6 8");
    const std::string cases[] = {
        "solid t\n" + two + "endsolid t\n",
        "solid t\r\n" + Facet("-0 -0 -0", "0 0 0", "1e-45 -1e-45 0") + Facet("0 -0 0", "-0 0 -0", "0 0 0") +
            "endsolid t\r\n",
        "solid mouse\n" + two + "endsolid mouse\n",
        "solid cloud\n" + two,
        two + "endsolid cloud\n",
        "solid t\n  facet normal 0 0 0\n outer loop\n vertex 4\t5\t6\n vertex 1 2 3\n vertex 7 8 9\n "
        "endloop\n" +
            two,
        "solid t\n  facet normal 0 0 0\n outer loop\n vertex\t4 5 6\n vertex 1 2 3\n vertex 7 8 9\n "
        "endloop\n" +
            two,
        "solid t\n facet normal 0 0 0\n outer loop\n vertex 1 2 3\n vertex 1 2 3\n vertex 1 2 3\n vertex 9 9 "
        "9\n"
        " outer loop\n vertex 0 1\nendloop\n" +
            two,
        "solid t\n facet normal 0 0 0\n outer loop\n vertex 1 2 3\n vertex 4 5 6\n vertex 0 1\nendloop\n" +
            two + two,
        "solid t\n facet normal 0 0 0\n outer loop\n vertex 1 2 ou 3 outer\n vertex 4 5 6\n vertex 7 8 9\n"
        " endloop\n" +
            two,
        "solid box\n facet normal 0 0 0\n outer loop\n vertex 1 2 3\n vertex 4 5 6\n vertex 7 8 9\n facet\n"
        " outer loop\n vertex 1 2 3\n vertex 4 5 6\n vertex 7 8 9\nendsolid\n",
        two + " facet normal 0 0 0\n outer loop\n vertex 0 1 5",
        "x facet normal \n" + two + two + "outer loop vertex 1 2 3 vertex 1 2 3 endloop",
        "facet normal 0 0 0\n outer loop\n vertex 1 2 3\n vertex 4 5 6\n vertex 7 8 9\n endloop\n",
        " facet normal ouououou x x x 1 2 3 4 5 6 7 8 9 d",
        "",
    };
    std::vector<ParallelOptions> every;
    for (int64_t size = 1; size <= 64; ++size)
        every.push_back({size % 5 == 0 ? 3 : 1, size});
    every.push_back({8, 1000});
    for (const std::string& text : cases)
        ExpectStlLikeSerial(text, every);
}

// Texts built from the pieces that trigger the rules, and mutations of exporter text.
TEST(ConcurrencyParallelStlAscii, GeneratedAndMutatedTexts)
{
    std::mt19937_64 rng(31);
    const std::vector<std::string> pieces = {
        "facet normal ", "outer loop", "ou",  "o",   "u",    "vertex ", "x",  "endloop", "d",    "endfacet",
        "endsolid",      "solid ",     " ",   " ",   "  ",   "\t",      "\n", "\r\n",    "1",    "-2.5",
        "3e1",           "0x1p3",      "inf", "nan", "1e40", "-0",      ".5", "mouse",   "cloud"};
    for (int t = 0; t < 800; ++t)
    {
        std::string text;
        for (size_t i = 0, n = rng() % 50; i < n; ++i)
            text += pieces[rng() % pieces.size()];
        ExpectStlLikeSerial(text, OptionsFor(rng, t));
        if (HasFatalFailure())
            return;
    }
    std::string plain = "solid part\n";
    char line[160];
    for (int f = 0; f < 10; ++f)
    {
        plain += "  facet normal 0 0 1\n    outer loop\n";
        for (int v = 0; v < 3; ++v)
        {
            std::snprintf(line, sizeof line, "      vertex %e %e %e\n",
                          (static_cast<double>(rng() % 2000) - 1000) / 7,
                          static_cast<double>(rng() % 1000) / 3, -static_cast<double>(rng() % 1000) / 9);
            plain += line;
        }
        plain += "    endloop\n  endfacet\n";
    }
    plain += "endsolid part\n";
    const char bytes[] = {' ', '\t', '\n', 'o', 'u', 'x', 'd', 'e', '-', '0', '5', '.'};
    for (int t = 0; t < 1200; ++t)
    {
        std::string text = plain;
        testing_support::Mutate(text, rng, std::string_view(bytes, sizeof bytes), 4, 6);
        ExpectStlLikeSerial(text, OptionsFor(rng, t));
        if (HasFatalFailure())
            return;
    }
}

TEST(ConcurrencyParallelStlAscii, ModelFiles)
{
    SKIP_WITHOUT_MODELS();
    std::mt19937_64 rng(4);
    for (const auto& entry : std::filesystem::directory_iterator(testing_support::ModelsDir() / "stl-ascii"))
    {
        SCOPED_TRACE(entry.path().filename().string());
        const std::string text = testing_support::ReadFile(entry.path());
        std::vector<ParallelOptions> options = {{4, 0}, {3, 1 + static_cast<int64_t>(rng() % 64)}, {8, 4096}};
        if (text.size() < 100000)
            options.push_back({2, 1});
        ExpectStlLikeSerial(text, options);
        if (HasFatalFailure())
            return;
    }
}

// The record limit (INT32_MAX in the serial scan) lowered so that it falls inside the tasks: past
// it an "o" "u" pair opens nothing, which the guessed runs do not know. The serial result comes
// from the reader's own scan with the same limit.
TEST(ConcurrencyParallelStlAscii, RecordLimitInsideTasks)
{
    const std::string facet = Facet("0 0 1", "1 0 2", "0 1 3");
    const std::string texts[] = {
        "solid mouse\n" + facet + facet + facet + facet + "endsolid mouse\n",
        "solid t\n" + facet + " outer loop\n vertex 1 2 3\n vertex 4 5 6\n" + facet + facet +
            "endsolid cloud\n",
        "solid t\n" + facet + facet + " facet normal 0 0 0\n outer loop\n vertex 1 2 3\n endloop\n" + facet,
    };
    for (const std::string& text : texts)
        for (const int64_t limit : {1, 2, 3, 5})
        {
            SCOPED_TRACE(testing::PrintToString(text) + ", limit " + std::to_string(limit));
            const ExactBuffer buffer(text);
            const size_t records =
                static_cast<size_t>(LibraryOpenGL().GetCountTriangles_ASCII(buffer.data, buffer.length)) + 2;
            Fill serial(records);
            UtilsPolygon::detail::StlScanState state;
            state.lastFacetIndex = limit - 1;
            const UtilsPolygon::detail::StlScanResult scan =
                UtilsPolygon::detail::ScanStlText(buffer.data, buffer.data + buffer.length - 1,
                                                  buffer.data + buffer.length, serial.facets.data(), state);
            serial.result = scan.rejected ? -1 : state.facetIndex + 1;
            if (!scan.rejected)
                UtilsPolygon::detail::CenterModel(serial.facets.data(), serial.result, state.running,
                                                  &serial.bounds);
            for (int64_t size = 1; size <= 40; ++size)
                for (const bool exact : {false, true})
                {
                    ParallelOptions options{size % 4 == 0 ? 3 : 1, size, exact, limit};
                    SCOPED_TRACE(Describe(options) + (exact ? ", exact boundaries" : ", at pairs"));
                    Fill parallel(records);
                    parallel.result = UtilsPolygon::detail::FillStlAsciiParallel(
                        buffer.data, buffer.length, parallel.Triangles(), &parallel.bounds,
                        Placement::Centered, nullptr, options);
                    ExpectSameFill(serial, parallel);
                    if (HasFatalFailure())
                        return;
                }
        }
}

// ---- beyond 4 GiB

#if defined(__unix__)
// A mapping of zero pages past 4 GiB, with a line end every 64 MiB (the only pages written) and
// model text at its two ends: positions, task boundaries and record numbers past 32 bits. Not
// Concurrency*: under ThreadSanitizer the scan of 4 GiB would take minutes.
class HugeText
{
  public:
    HugeText(const std::string& head, const std::string& tail) : length((size_t{1} << 32) + (size_t{1} << 20))
    {
        mapping =
            mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (mapping == MAP_FAILED)
            return;
        char* bytes = static_cast<char*>(mapping);
        for (size_t at = size_t{64} << 20; at < length; at += size_t{64} << 20)
            bytes[at] = '\n';
        std::memcpy(bytes, head.data(), head.size());
        std::memcpy(bytes + length - tail.size(), tail.data(), tail.size());
    }
    ~HugeText()
    {
        if (mapping != MAP_FAILED)
            munmap(mapping, length);
    }
    HugeText(const HugeText&) = delete;
    HugeText& operator=(const HugeText&) = delete;

    bool Mapped() const { return mapping != MAP_FAILED; }
    const char* Data() const { return static_cast<const char*>(mapping); }
    int64_t Length() const { return static_cast<int64_t>(length); }

  private:
    size_t length;
    void* mapping = MAP_FAILED;
};

TEST(ParallelText, BuffersBeyondFourGigabytes)
{
    {
        const HugeText obj(kSquare, "\nf 1 2 3\nv 5 5 5\nf -1 1 2 3\n");
        ASSERT_TRUE(obj.Mapped());
        const int64_t count = UtilsPolygon::detail::CountObjTriangles(obj.Data(), obj.Length());
        EXPECT_EQ(3, count);
        EXPECT_EQ(count, UtilsPolygon::detail::CountObjParallel(obj.Data(), obj.Length(), {0}));
        Fill serial(5), parallel(5);
        serial.result = UtilsPolygon::detail::FillObj(obj.Data(), obj.Length(), serial.Triangles(), count,
                                                      &serial.bounds, Placement::Centered);
        parallel.result =
            UtilsPolygon::detail::FillObjParallel(obj.Data(), obj.Length(), parallel.Triangles(), count,
                                                  &parallel.bounds, Placement::Centered, {0});
        EXPECT_EQ(3, serial.result);
        ExpectSameFill(serial, parallel);
    }
    {
        const std::string facet =
            " facet normal 0 0 0\n outer loop\n vertex 1 2 3\n vertex 4 6 3\n vertex 1 6 8\n"
            " endloop\n endfacet\n";
        const HugeText stl("solid big\n" + facet, facet + "endsolid big\n");
        ASSERT_TRUE(stl.Mapped());
        const int64_t count = LibraryOpenGL().GetCountTriangles_ASCII(stl.Data(), stl.Length());
        EXPECT_EQ(2, count);
        EXPECT_EQ(count, UtilsPolygon::detail::CountStlAsciiParallel(stl.Data(), stl.Length(), {0}));
        StlFill serial(4), parallel(4);
        serial.result =
            UtilsPolygon::detail::FillStlAscii(stl.Data(), stl.Length(), serial.Triangles(), &serial.bounds,
                                               Placement::Centered, &serial.rejection);
        parallel.result = UtilsPolygon::detail::FillStlAsciiParallel(
            stl.Data(), stl.Length(), parallel.Triangles(), &parallel.bounds, Placement::Centered,
            &parallel.rejection, {0});
        EXPECT_EQ(2, serial.result);
        ExpectSameFill(serial, parallel);
    }
}
#else
// Listed, not dropped, where there is no mmap (the Windows build under Wine).
TEST(ParallelText, BuffersBeyondFourGigabytes)
{
    GTEST_SKIP() << "needs mmap(MAP_NORESERVE) to map more than 4 GiB without using it";
}
#endif

} // namespace
