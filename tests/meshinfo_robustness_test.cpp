// meshinfo against what a file system, a full disk or a hostile file name can do to it.
#include "load/model_loader.h"
#include "meshinfo_run.h"
#include "report/escape.h"
#include "test_support.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using testing_support::BinaryStl;

const std::string kTriangle = BinaryStl({{0, 0, 0, 1, 0, 0, 0, 1, 0}});

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A FIFO without a writer would block a plain open forever; `timeout` turns a hang into status 124.
TEST_F(MeshinfoRun, SpecialFilesAreRefusedBeforeTheyCanBlock)
{
    const fs::path fifo = dir_ / "pipe.stl";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    RunResult r = Run(Quoted(fifo.string()), "", "timeout 20 ");
    EXPECT_EQ(1, r.status) << r.err;
    EXPECT_TRUE(Contains(r.err, "pipe.stl: the file is a FIFO (named pipe), not a regular file")) << r.err;

    r = Run("/dev/null");
    EXPECT_EQ(1, r.status);
    EXPECT_TRUE(Contains(r.err, "/dev/null: the file is a character device")) << r.err;

    // the files of /proc say they hold 0 bytes and do not: refused as such, not called empty
    if (fs::exists("/proc/self/status"))
    {
        r = Run("/proc/self/status");
        EXPECT_EQ(1, r.status) << r.err;
        EXPECT_FALSE(Contains(r.out + r.err, "is empty")) << r.out;
        EXPECT_TRUE(Contains(r.err, "/proc/self/status: the file says it holds 0 bytes but has content"))
            << r.err;
    }
}

// Every report is flushed and checked: a full disk is an error, not a silent success.
TEST_F(MeshinfoRun, StandardOutputThatCannotBeWritten)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full on this system";
    const std::string model = Write("one.stl", kTriangle);
    for (const std::string& args : {model, "--json " + model, std::string("--help"), std::string("")})
    {
        SCOPED_TRACE(args);
        const RunResult r = Run(args, "/dev/full");
        EXPECT_EQ(1, r.status);
        EXPECT_TRUE(Contains(r.err, "cannot write to standard output: No space left on device")) << r.err;
    }
}

// Python's json module in strict mode: every line one object, no bare NaN or Infinity, and the
// bytes of the whole output valid UTF-8. Prints the "file" and "status" of each line.
const char* kJsonLinesCheck = R"(
import json, sys
def refuse(name):
    raise ValueError('bare ' + name)
data = sys.stdin.buffer.read()
text = data.decode('utf-8')
for line in text.splitlines():
    report = json.loads(line, parse_constant=refuse)
    print(report['status'], report['file'].encode('unicode_escape').decode('ascii'),
          '\ufffd' in ''.join(report.get('notes', [])) or '\ufffd' in (report['error'] or ''))
)";

TEST_F(MeshinfoRun, JsonLinesAreValidUtf8WhateverTheNames)
{
    const char* python = "/usr/bin/python3";
    if (access(python, X_OK) != 0)
        GTEST_SKIP() << "needs Debian's /usr/bin/python3 to parse the JSON back";
    const std::string check = Write("check.py", kJsonLinesCheck);
    // a solid named "mouse" whose name goes on in two-byte characters: the excerpt of its line in
    // the note is cut at 60 bytes, which falls inside a character
    std::string accented;
    for (int i = 0; i < 40; ++i)
        accented += "\xC3\xA9";
    const std::string facet = "facet normal 0 0 1\n outer loop\n  vertex 0 0 0\n  vertex 1 0 0\n"
                              "  vertex 0 1 0\n endloop\nendfacet\n";
    const std::string files = Write("latin1-\xE9.stl", kTriangle) + " " + Write("\xFF\xFE.obj", "v 0 0 0\n") +
                              " " + Write("new\nline.stl", BinaryStl({})) + " " +
                              Write("mouse.stl", "solid mouse" + accented + "\n" + facet) + " " +
                              Quoted((dir_ / "missing-\xC3").string());
    const RunResult r = Run("--json " + files + " | " + python + " " + check);
    EXPECT_EQ(0, r.status) << r.err; // the status of the pipe is the checker's
    // one line per file, in order; the names come back with U+FFFD where bytes were not UTF-8
    const std::vector<std::string> expected = {"ok latin1-\\ufffd.stl False", "ok \\ufffd\\ufffd.obj False",
                                               "ok new\\nline.stl False", "ok mouse.stl False",
                                               "unreadable missing-\\ufffd False"};
    std::vector<std::string> lines;
    for (size_t at = 0, next; (next = r.out.find('\n', at)) != std::string::npos; at = next + 1)
    {
        const std::string line = r.out.substr(at, next - at);
        const size_t slash = line.rfind('/');
        const size_t space = line.find(' ');
        lines.push_back(line.substr(0, space + 1) + line.substr(slash + 1));
    }
    EXPECT_EQ(expected, lines) << r.out << r.err;
}

// Every string of one and two bytes, and three- and four-byte ones around the edges of the UTF-8
// table (overlongs, surrogates, the end of Unicode), against Python's decoder: JsonString gives
// what bytes.decode('utf-8', 'replace') gives, and Printable is valid UTF-8 without control bytes.
const char* kEscapeCheck = R"(
import json, sys
bad = 0
for line in sys.stdin:
    case = json.loads(line)
    raw = bytes.fromhex(case['hex'])
    printable = case['printable']
    if case['json'] != raw.decode('utf-8', 'replace') or any(ord(c) < 0x20 or ord(c) == 0x7F for c in printable) \
            or ('\ufffd' in printable and b'\xef\xbf\xbd' not in raw):
        bad += 1
        if bad <= 5:
            print('differs:', case['hex'], ascii(case['json']), ascii(printable))
print('checked', bad)
)";

TEST_F(MeshinfoRun, EscapesAgreeWithPythonsUtf8Decoder)
{
    const char* python = "/usr/bin/python3";
    if (access(python, X_OK) != 0)
        GTEST_SKIP() << "needs Debian's /usr/bin/python3 to decode the strings";
    std::vector<std::string> cases;
    for (int a = 0; a < 256; ++a)
    {
        cases.push_back(std::string(1, static_cast<char>(a)));
        for (int b = 0; b < 256; ++b)
            cases.push_back({static_cast<char>(a), static_cast<char>(b)});
    }
    const unsigned char threeLeads[] = {0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF4, 0xF5};
    const unsigned char edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
    for (const unsigned char a : threeLeads)
        for (int b = 0; b < 256; ++b)
            for (const unsigned char c : edges)
            {
                cases.push_back({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
                for (const unsigned char d : edges)
                    cases.push_back({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c),
                                     static_cast<char>(d)});
            }
    std::string lines;
    for (const std::string& raw : cases)
    {
        std::string hex;
        for (const char byte : raw)
        {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(byte));
            hex += two;
        }
        lines += "{\"hex\": \"" + hex + "\", \"json\": " + meshinfo::JsonString(raw) +
                 ", \"printable\": " + meshinfo::JsonString(meshinfo::Printable(raw)) + "}\n";
    }
    const std::string input = Write("cases.jsonl", lines), check = Write("check.py", kEscapeCheck);
    const RunResult r = Shell(std::string(python) + " " + check + " <" + input);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ("checked 0\n", r.out);
}

// The text report and the messages keep each name on one line, with its odd bytes escaped.
TEST_F(MeshinfoRun, NamesWithControlBytesAreEscapedInText)
{
    const std::string name = "a\nb\tc\x1b[31m\xE9.stl";
    const RunResult r = Run(Write(name, "solid x\nfacet x\n"));
    EXPECT_EQ(4, r.status);
    EXPECT_TRUE(Contains(r.out, "a\\nb\\tc\\x1B[31m\\xE9.stl\n")) << r.out;
    EXPECT_TRUE(Contains(r.err, "a\\nb\\tc\\x1B[31m\\xE9.stl: the ASCII STL reader rejected")) << r.err;
    EXPECT_FALSE(Contains(r.out + r.err, "\x1b")) << r.out;
}

// An empty model has no bounds to show (its fields hold infinities) and no meaningful speed.
TEST_F(MeshinfoRun, EmptyModelsShowNoArithmeticOnInfinities)
{
    const RunResult r = Run(Write("empty.stl", BinaryStl({})) + " " + Write("empty.obj", "v 1 2 3\n"));
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(Contains(r.out, "bounds      none (no triangles)")) << r.out;
    EXPECT_FALSE(Contains(r.out, "+-") || Contains(r.out, "inf ") || Contains(r.out, "e+38")) << r.out;
    EXPECT_FALSE(Contains(r.out, "MB/s")) << r.out;
}

TEST_F(MeshinfoRun, PlanesZeroSkipsTheFinder)
{
    const std::string model = Write("one.stl", kTriangle);
    RunResult r = Run("--planes 0 " + model);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(Contains(r.out, "planes      not searched (--planes 0)")) << r.out;
    EXPECT_FALSE(Contains(r.out, "find planes")) << r.out;
    r = Run("--json --planes 0 " + model);
    EXPECT_TRUE(Contains(r.out, "\"planes\": null, \"checks\": null}\n")) << r.out;
}

// The report is the same whatever the number of threads (times aside); a bad count is a usage error.
TEST_F(MeshinfoRun, ThreadsChangeNothingButTheTime)
{
    std::vector<std::array<float, 9>> records;
    for (int i = 0; i < 20000; ++i)
    {
        const float f = static_cast<float>(i % 97);
        records.push_back({0, 0, f, 1, f * 0.5f, 0, 0, 1, f * 0.25f});
    }
    const std::string model = Write("many.stl", BinaryStl(records));
    const auto withoutTimes = [](std::string text)
    {
        for (const char* timed : {"  load ", "  find planes "})
            for (size_t at; (at = text.find(timed)) != std::string::npos;)
                text.erase(at, text.find('\n', at) + 1 - at);
        return text;
    };
    const RunResult serial = Run("--threads 1 " + model);
    ASSERT_EQ(0, serial.status) << serial.err;
    for (const char* threads : {"0", "2", "7"})
    {
        SCOPED_TRACE(threads);
        const RunResult r = Run(std::string("--threads ") + threads + " " + model);
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ(withoutTimes(serial.out), withoutTimes(r.out));
    }
    const RunResult bad = Run("--threads -1 " + model);
    EXPECT_EQ(2, bad.status);
    EXPECT_TRUE(Contains(bad.err, "--threads takes a whole number from 0 (every core)")) << bad.err;
}

// The bytes decide the format, whatever the name says.
TEST_F(MeshinfoRun, BinaryStlNamedObj)
{
    std::vector<std::array<float, 9>> records(120, {0, 0, 0, 1, 0, 0, 0, 1, 0});
    const RunResult r = Run(Write("part.obj", BinaryStl(records)));
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(Contains(r.out, "format      binary STL (size is 84 + 50 x 120 bytes)")) << r.out;
    EXPECT_TRUE(Contains(r.out, "triangles   120\n")) << r.out;
}

// Some exporters leave the header's count at 0: the size then holds records the count does not.
TEST_F(MeshinfoRun, BinaryStlWhoseHeaderCountsNone)
{
    std::vector<std::array<float, 9>> records(3, {0, 0, 0, 1, 0, 0, 0, 1, 0});
    RunResult r = Run(Write("zero.stl", BinaryStl(records, 0)));
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_TRUE(
        Contains(r.out, "the header counts 0 triangles, but the file has room for 3 complete records"))
        << r.out;
    r = Run(Write("fewer.stl", BinaryStl(records, 1)));
    EXPECT_TRUE(Contains(r.out, "the header counts 1 triangle, but the file has room for 3 complete records"))
        << r.out;
}

// Out of memory is reported per file, with the file's name, and the next files are still read.
TEST_F(MeshinfoRun, OutOfMemoryIsItsOwnStatus)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit under ulimit -v";
#else
    // one face of 4,000,000 corners: 8 MB of text that asks for 3,999,998 triangles (192 MB)
    std::string polygon = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf";
    for (int i = 0; i < 4000000; ++i)
        polygon += " 1";
    const std::string big = Write("big.obj", polygon + "\n");
    const std::string small = Write("small.stl", kTriangle);
    const RunResult r = Run(big + " " + small, "", "ulimit -v 120000; ");
    EXPECT_EQ(5, r.status) << r.out << r.err;
    EXPECT_TRUE(Contains(r.err, "big.obj: not enough memory")) << r.err;
    EXPECT_TRUE(Contains(r.out, "small.stl\n  format      binary STL")) << r.out;
#endif
}

// A file truncated by another process while the tool reads it: a mapping would raise SIGBUS; a
// copy in memory gives either the whole file, a shorter one reported as such, or a clean error.
TEST_F(MeshinfoRun, FileTruncatedWhileItIsRead)
{
    std::vector<std::array<float, 9>> records(400000, {0, 0, 0, 1, 0, 0, 0, 1, 0});
    const std::string bytes = BinaryStl(records);
    const fs::path path = dir_ / "changing.stl";
    Write("changing.stl", bytes);
    std::atomic<bool> stop{false};
    std::thread truncator(
        [&]
        {
            while (!stop)
            {
                truncate(path.c_str(), 100);
                std::FILE* file = std::fopen(path.c_str(), "r+b");
                if (file == nullptr)
                    continue;
                std::fwrite(bytes.data(), 1, bytes.size(), file);
                std::fclose(file);
            }
        });
    for (int i = 0; i < 20; ++i)
    {
        const RunResult r = Run("--planes 0 " + Quoted(path.string()));
        EXPECT_FALSE(r.signaled) << r.err;
        EXPECT_TRUE(r.status == 0 || r.status == 1 || r.status == 3 || r.status == 4) << r.status << r.err;
    }
    stop = true;
    truncator.join();
}

// An OBJ of 2^24 + 1 triangles: the fill's float result rounds to 2^24, the report must not.
TEST(MeshinfoLoad, ObjCountsAboveTwoToTheTwentyFour)
{
    constexpr int64_t kTriangles = (int64_t{1} << 24) + 1;
    std::string polygon = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf";
    polygon.reserve(static_cast<size_t>(2 * kTriangles + 64));
    for (int64_t i = 0; i < kTriangles + 2; ++i)
        polygon += i % 3 == 0 ? " 1" : i % 3 == 1 ? " 2" : " 3";
    polygon += "\n";
    const meshinfo::LoadedModel model = meshinfo::LoadModelBytes(polygon, "big.obj", 0);
    ASSERT_TRUE(model.error.Ok()) << model.error.message;
    EXPECT_EQ(kTriangles, model.info.count);
    EXPECT_EQ(kTriangles, model.info.triangleCount);
    EXPECT_EQ(static_cast<size_t>(kTriangles), model.triangles.size());
    for (const std::string& note : model.notes)
        EXPECT_FALSE(Contains(note, "differently in the two scans")) << note;
}

} // namespace
