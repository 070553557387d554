// Every status the high-level interface reports, with its sentence, and the notes of odd files.
#include "test_support.h"

#include <algorithm>
#include <cerrno>
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#include <utilspolygon/Mesh.h>
#include <utilspolygon/utilspolygon.h>

using testing_support::BinaryStl;
using UtilsPolygon::Format;
using UtilsPolygon::LoadOptions;
using UtilsPolygon::Status;

namespace
{

// A right triangle in the plane z = 0, written as three corners of x, y, z. Its area is not zero
// and its bounds are finite, so a case built from it gets no note about area or infinity on top of
// the one it tests.
const std::array<float, 9> kUnitTriangle = {0, 0, 0, 1, 0, 0, 0, 1, 0};

// Takes the file by value, so the caller's string keeps its own count and can serve further cases.
// The file must be at least 84 bytes long, because the copy below does not check the length.
std::string WithHeaderCount(std::string file, int32_t count)
{
    // A binary STL is 80 bytes of header, a 32-bit count at offset 80, then records of 50 bytes.
    // Just the count changes here, so the header and the size of the file disagree.
    std::memcpy(file.data() + 80, &count, sizeof count);
    return file;
}

// The cases of this file are the class's rules as the interfaces report them (the standard grammar
// has its own tests in grammar_test.cpp).
LoadOptions Named(const char* name, Format format = Format::Unknown)
{
    LoadOptions options;
    options.nameHint = name;
    options.format = format;
    // Set here and not left to the default, because the expected sentences and counts, such as
    // three records for "solid mouse", hold for this grammar.
    options.grammar = UtilsPolygon::Grammar::Specified;
    return options;
}

// Works on a copy and returns it, so it can wrap Named(...) inside a case's initializer. Cases
// that do not use it load as read, which is the default placement.
LoadOptions Centered(LoadOptions options)
{
    options.placement = UtilsPolygon::Placement::Centered;
    return options;
}

// One load from memory and everything it must report. An error and a mesh do not exclude each
// other: a truncated binary STL gives Status::Truncated together with a mesh of the whole records
// that were there.
struct ErrorCase
{
    const char* name;
    std::string bytes;
    LoadOptions options;
    Status code;
    std::string message; // the whole sentence
    // Stays 0 for an error that belongs to no line of text, such as a truncated binary file or a
    // text without the keyword.
    int64_t line = 0;
    // 0 and -1 are different results: 40 bytes of a "part.stl" give a mesh with 0 triangles, while
    // a rejected text gives no mesh at all.
    int64_t triangles = -1; // -1: no mesh
};

// Uses EXPECT checks throughout, so a wrong case reports every field that differs and the table
// goes on with the next case.
void ExpectLoad(const ErrorCase& c)
{
    SCOPED_TRACE(c.name);
    const UtilsPolygon::LoadResult r = UtilsPolygon::LoadFromMemory(c.bytes, c.options);
    EXPECT_EQ(c.code, r.error.code) << UtilsPolygon::StatusName(r.error.code);
    EXPECT_EQ(c.message, r.error.message);
    EXPECT_EQ(c.line, r.error.line);
    EXPECT_EQ(c.triangles >= 0, static_cast<bool>(r.mesh));
    if (r.mesh)
    {
        EXPECT_EQ(c.triangles, r.mesh.TriangleCount());
        // The mesh carries the status as well, so a caller who keeps the mesh and drops the error
        // can still tell that the file was truncated.
        EXPECT_EQ(c.code, r.mesh.Info().status);
    }
}

// The random number and the test's name keep tests that run at the same time out of each other's
// directory. Call it from inside a running test, because current_test_info() is null elsewhere.
// The caller removes the directory.
std::filesystem::path ScratchDir()
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("utilspolygon-api-" + std::to_string(std::random_device{}()) + "-" +
                                       testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    return dir;
}

// Binary mode keeps Windows from turning LF into CR LF. The stream is a temporary, so the file is
// closed when the statement ends and a load right after it sees the bytes.
void WriteFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace

TEST(ApiErrors, LoadFromMemory)
{
    // 84 + 50 x 2 = 184 bytes. With the count set to 1700000000 the header asks for 84 + 50 x
    // 1700000000 = 85000000084 bytes, and (184 - 84) / 50 leaves 2 records. Cut to 84 + 50 + 30 =
    // 164 bytes, the file holds one whole record, and the 30 bytes of the second are not counted.
    const std::string two = BinaryStl({kUnitTriangle, kUnitTriangle});
    const std::vector<ErrorCase> cases = {
        {"empty", "", Named(""), Status::Empty, "the buffer is empty (0 bytes)"},
        {"shorter than the header", std::string(40, '\x01'), Named("part.stl"), Status::Truncated,
         "truncated binary STL: 40 bytes, but the header and the triangle count alone take 84", 0, 0},
        // the README's old recipe allocated 1.7 billion records for this one
        {"a header promising 1.7 billion triangles", WithHeaderCount(two, 1700000000), Named("part.stl"),
         Status::Truncated,
         "truncated binary STL: the header promises 1700000000 triangles (85000000084 bytes), but the file "
         "has "
         "184 bytes, which hold 2 of them",
         0, 2},
        {"cut inside the second record", two.substr(0, 84 + 50 + 30), Named("part.STL"), Status::Truncated,
         "truncated binary STL: the header promises 2 triangles (184 bytes), but the file has 164 bytes, "
         "which "
         "hold 1 of them",
         0, 1},
        {"negative header count", WithHeaderCount(two, -1), Named("", Format::BinaryStl), Status::Rejected,
         "the binary STL header holds a negative triangle count (-1)"},
        {"capitals", "solid block\n FACET NORMAL 0 0 1\n  OUTER LOOP\n", Named(""), Status::Rejected,
         "the ASCII STL reader rejected the text: it reads a lower-case \"facet normal \" after a line break "
         "or "
         "white space, and this text writes its keywords in capitals (\"FACET NORMAL\")"},
        {"no keyword", "solid empty\nendsolid empty\n", Named(""), Status::Rejected,
         "the ASCII STL reader rejected the text: it needs \"facet normal \" (lower case, then a space) "
         "after a "
         "line break or white space, and the text has none"},
        {"cloud", "solid cloud\n facet normal 0 0 1\n", Named(""), Status::Rejected,
         "the ASCII STL reader rejected the text: a loop closed with 0 vertices instead of 3, at the \"d\" "
         "of line "
         "1 (\"solid cloud\"); the reader opens a record at every \"o\" followed by \"u\", and the last one "
         "before "
         "it, on line 1 (\"solid cloud\"), is not \"outer loop\"",
         1},
        {"two vertices",
         "solid a\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 1 0 0\n  endloop\n",
         Named(""), Status::Rejected,
         "the ASCII STL reader rejected the text: a loop closed with 2 vertices instead of 3, at the \"d\" "
         "of line "
         "6 (\"endloop\") (a facet with more or fewer vertex lines, or coordinates separated only by TABs, "
         "which "
         "the reader does not take as separators)",
         6},
        {"unknown text", "hello world\n", Named(""), Status::UnknownFormat,
         "unknown format (text that neither starts with \"solid\" nor reads as OBJ); the library reads "
         "binary "
         "STL, ASCII STL and Wavefront OBJ"},
        {"unknown bytes", std::string("\x01\x02\x03", 3), Named(""), Status::UnknownFormat,
         "unknown format (neither text nor a binary STL whose header count fits the size); the library reads "
         "binary STL, ASCII STL and Wavefront OBJ"},
    };
    for (const ErrorCase& c : cases)
        ExpectLoad(c);
}

// The line of a rejection and its quote follow one rule: LF, CRLF and a CR alone each end one line.
TEST(ApiErrors, EveryLineEndCountsOnce)
{
    struct LineEnds
    {
        const char* name;
        std::string end;
        int64_t line; // of "endloop"
    };
    // "endloop" is the sixth line, so five line ends come before it. Where an end counts once, the
    // line is 5 + 1 = 6. LF CR is two ends, and CR CR LF is a lone CR followed by one CR LF, so
    // both give 5 x 2 + 1 = 11.
    const std::vector<LineEnds> cases = {{"LF", "\n", 6},
                                         {"CRLF", "\r\n", 6},
                                         {"CR", "\r", 6},
                                         {"LF CR", "\n\r", 11},
                                         {"CR CR LF", "\r\r\n", 11}};
    // The loop closes after two vertices, which makes the reader reject the text at "endloop" and
    // so report a line. The "facet normal " line has to stay: without it the text is rejected for
    // the missing keyword, with no line.
    const char* lines[] = {"solid a",         " facet normal 0 0 1", "  outer loop",
                           "   vertex 0 0 0", "   vertex 1 0 0",     "  endloop"};
    for (const LineEnds& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string text;
        for (const char* line : lines)
            text += line + c.end;
        const UtilsPolygon::LoadResult r = UtilsPolygon::LoadFromMemory(text, Named(""));
        EXPECT_EQ(Status::Rejected, r.error.code);
        EXPECT_EQ(c.line, r.error.line);
        // The sentence must name the same line as the error's field, and the quote must be the
        // bare word, without the indentation before it or any character of the line end after it.
        EXPECT_NE(std::string::npos,
                  r.error.message.find("line " + std::to_string(c.line) + " (\"endloop\")"))
            << r.error.message;
    }
}

TEST(ApiErrors, InvalidArguments)
{
    // A value that is neither null nor a real mesh, so the check for null below proves that a
    // refused call writes to the caller's pointer. Nothing reads through it.
    utilspolygon_mesh* mesh = reinterpret_cast<utilspolygon_mesh*>(1);
    utilspolygon_error error;
    EXPECT_EQ(UTILSPOLYGON_INVALID_ARGUMENT, utilspolygon_load_bytes(nullptr, 5, nullptr, &mesh, &error));
    EXPECT_EQ(nullptr, mesh);
    EXPECT_STREQ("no bytes (a null pointer or a negative length)", error.message);
    EXPECT_EQ(UTILSPOLYGON_INVALID_ARGUMENT, utilspolygon_load_bytes("abc", -1, nullptr, &mesh, &error));
    // The bytes and the length are fine here; the missing place for the result is the one thing
    // wrong.
    EXPECT_EQ(UTILSPOLYGON_INVALID_ARGUMENT, utilspolygon_load_bytes("abc", 3, nullptr, nullptr, &error));
    EXPECT_STREQ("no place for the mesh (a null pointer)", error.message);

    utilspolygon_load_options options = utilspolygon_load_options_default();
    options.format = 7;
    EXPECT_EQ(UTILSPOLYGON_INVALID_ARGUMENT, utilspolygon_load_bytes("abc", 3, &options, &mesh, &error));
    EXPECT_STREQ("the format option 7 is none of 0 (detect), 1, 2 and 3", error.message);
    // Starts again from the defaults, otherwise the bad format 7 would still be set and could be
    // reported in place of the placement.
    options = utilspolygon_load_options_default();
    options.placement = 3;
    // The path names no file, yet the answer is about the placement: options are checked before
    // the file is opened, or this would come back as unreadable.
    EXPECT_EQ(UTILSPOLYGON_INVALID_ARGUMENT, utilspolygon_load_path("/nonexistent", &options, &mesh, &error));
    EXPECT_STREQ("the placement option 3 is neither 0 (as read) nor 1 (centered)", error.message);
    EXPECT_EQ(UTILSPOLYGON_INVALID_ARGUMENT, utilspolygon_load_path(nullptr, nullptr, &mesh, &error));

    utilspolygon_planes* planes = nullptr;
    EXPECT_EQ(UTILSPOLYGON_INVALID_ARGUMENT, utilspolygon_find_planes(nullptr, nullptr, &planes, &error));
    EXPECT_STREQ("no mesh (a null pointer)", error.message);
    EXPECT_EQ(UTILSPOLYGON_INVALID_ARGUMENT,
              utilspolygon_find_planes_in(nullptr, 3, nullptr, &planes, &error));
    EXPECT_EQ(nullptr, planes);

    // the accessors take null and answer "nothing"
    EXPECT_EQ(0, utilspolygon_mesh_triangle_count(nullptr));
    EXPECT_EQ(nullptr, utilspolygon_mesh_triangles(nullptr));
    EXPECT_EQ(nullptr, utilspolygon_mesh_note(nullptr, 0));
    utilspolygon_mesh_free(nullptr);
    utilspolygon_planes_free(nullptr);

    // without an error record the status still comes back, and success clears a record
    EXPECT_EQ(UTILSPOLYGON_EMPTY, utilspolygon_load_bytes("", 0, nullptr, &mesh, nullptr));
    // The call just above passed no error record, so `error` still holds the refusal from the
    // plane finder. That makes the two checks after this load meaningful: success has to overwrite
    // the old code and empty the old sentence.
    const std::string file = BinaryStl({kUnitTriangle});
    EXPECT_EQ(UTILSPOLYGON_OK, utilspolygon_load_bytes(file.data(), static_cast<int64_t>(file.size()),
                                                       nullptr, &mesh, &error));
    EXPECT_EQ(UTILSPOLYGON_OK, error.code);
    EXPECT_STREQ("", error.message);
    EXPECT_EQ(1, utilspolygon_mesh_triangle_count(mesh));
    utilspolygon_mesh_free(mesh);
}

TEST(ApiErrors, LoadFromFile)
{
    const std::filesystem::path dir = ScratchDir();
    WriteFile(dir / "empty.stl", "");
#if !defined(_WIN32)
    // Created before any load, along with the empty file, because the cases below refer to both by
    // path.
    ASSERT_EQ(0, mkfifo((dir / "pipe.stl").c_str(), 0600));
#endif
    struct Case
    {
        const char* name;
        std::string path;
        Status code;
        std::string message;
        // Stays 0 for the empty file, the FIFO and the device. A directory carries EISDIR although
        // its sentence describes what the path is.
        int32_t systemError; // errno, for the hosts that raise their own file-system errors
    };
    // Not const, because the cases that need POSIX file types are added below.
    std::vector<Case> cases = {
        {"missing", (dir / "missing.stl").string(), Status::Unreadable,
         "the file cannot be opened: no such file or directory", ENOENT},
        {"empty", (dir / "empty.stl").string(), Status::Empty, "the file is empty (0 bytes)", 0},
    };
#if !defined(_WIN32)
    // "Through a file" uses empty.stl as if it were a directory. That file must exist, or the
    // system would answer ENOENT instead of ENOTDIR.
    cases.insert(cases.end(),
                 {
                     {"directory", dir.string(), Status::Unreadable,
                      "the file is a directory, not a model file", EISDIR},
                     {"through a file", (dir / "empty.stl" / "x.stl").string(), Status::Unreadable,
                      "the file cannot be opened: a part of the path is not a directory", ENOTDIR},
                     // no writer ever opens it: a blocking open would wait forever
                     {"fifo", (dir / "pipe.stl").string(), Status::Unreadable,
                      "the file is a FIFO (named pipe), not a regular file", 0},
                     {"device", "/dev/null", Status::Unreadable,
                      "the file is a character device, not a regular file", 0},
                 });
#endif
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const UtilsPolygon::LoadResult r = UtilsPolygon::LoadFromFile(c.path);
        EXPECT_EQ(c.code, r.error.code);
        EXPECT_EQ(c.message, r.error.message);
        EXPECT_EQ(c.systemError, r.error.systemError);
        EXPECT_FALSE(r.mesh);
    }
    // Comes after the loop, since the cases load from this directory. It removes the FIFO as a
    // directory entry and does not open it, so it cannot block.
    std::filesystem::remove_all(dir);
}

#if !defined(_WIN32)
// A sysfs file says 4096 bytes and holds a short line: to a reader it is a file that shrank
// between the open and the read, deterministically.
TEST(ApiErrors, FileThatShrankWhileRead)
{
    const char* path = "/sys/kernel/mm/transparent_hugepage/enabled";
    struct stat info;
    // The kernel may lack this file or report another size, and then the test has nothing to show.
    // The stat call comes first in the condition, so `info` is read only after it has been filled.
    if (stat(path, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != 4096)
        GTEST_SKIP() << path << " is not a 4096-byte sysfs file here";
    const UtilsPolygon::LoadResult r = UtilsPolygon::LoadFromFile(path);
    EXPECT_EQ(Status::ChangedWhileRead, r.error.code);
    // A result of 0 from find means the sentence starts with these words. The rest is left open
    // because the length of the line in the file is up to the running kernel.
    EXPECT_EQ(0u, r.error.message.find("the file shrank while it was read: 4096 bytes when opened, "))
        << r.error.message;
    EXPECT_FALSE(r.mesh);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// In a child whose address space is capped, a text of 8 million "ou" pairs asks for 8 million
// records (384 MB) that cannot be had.
TEST(ApiErrors, OutOfMemoryIsAValue)
{
    SKIP_WITHOUT_ADDRESS_SPACE_LIMIT();
    // Built in the parent before the limit is set, so the child does not have to find memory for
    // the text itself. Neither "solid a" nor the facet line holds an "ou", so the records number
    // exactly 8 x 2^20 = 8388608, and at 48 bytes each they need 402653184 bytes.
    const std::string text = "solid a\n facet normal 0 0 1\n" + []
    {
        std::string s;
        // 8 x 2^20 pairs of two bytes are exactly 16 x 2^20 bytes, so the appends below never
        // reallocate.
        s.reserve(16 << 20);
        for (int i = 0; i < (8 << 20); ++i)
            s += "ou";
        return s;
    }();
    // The limit applies to a whole process, so it is set in a child; in the test process it would
    // also bind the tests that run later.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // 256 MiB is 268435456 bytes, less than the 402653184 the records need, so the allocation
        // fails however much memory the machine has.
        const rlimit limit{256 << 20, 256 << 20};
        setrlimit(RLIMIT_AS, &limit);
        const UtilsPolygon::LoadResult r = UtilsPolygon::LoadFromMemory(text, Named(""));
        // A failed EXPECT in the child would not reach the parent's test result, so the checks are
        // folded into one value and returned as the exit code.
        const bool expected = r.error.code == Status::OutOfMemory && !r.mesh &&
                              r.error.message == "not enough memory for 8388608 triangles (402653184 bytes)";
        // _exit skips exit handlers and does not flush the output buffers copied from the parent,
        // which would otherwise print the parent's pending output a second time.
        _exit(expected ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    // The exit status has a meaning only if the child ended normally, so that is tested first; a
    // child killed by a signal fails the test too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
#endif
#else
// Listed, not dropped, in the Windows build under Wine.
TEST(ApiErrors, FileThatShrankWhileRead)
{
    GTEST_SKIP() << "needs a sysfs file whose size is not what it holds";
}

// Stands in on Windows alone: a sanitizer build on another system has no test of this name.
TEST(ApiErrors, OutOfMemoryIsAValue)
{
    GTEST_SKIP() << "needs fork and setrlimit(RLIMIT_AS) to cap the address space";
}
#endif

TEST(ApiDetection, TheBytesDecideAndTheNameBreaksTies)
{
    const std::string binary = BinaryStl({kUnitTriangle, kUnitTriangle});
    std::string binaryWithSolidHeader = binary;
    // Overwrites the first 18 of the 80 header bytes and leaves the count at offset 80 alone, so
    // the size still matches and must win over the word "solid".
    std::memcpy(binaryWithSolidHeader.data(), "solid facet normal", 18);
    const std::string obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    // 184 + 7 = 191 bytes no longer equal 84 + 50 x 2, so the exact size rule cannot answer.
    // Detection falls back to a count that fits and bytes that are not text.
    std::string trailing = binary + std::string(7, '\0');
    struct Case
    {
        const char* name;
        std::string bytes;
        const char* hint;
        Format format;
        const char* reason;
    };
    // The first rows show the content winning over a misleading name; in the row with just a
    // comment line the text is undecided and the name settles it. The UTF-16 bytes contain NULs,
    // so their length of 8 is given explicitly. In "\0001" the octal escape takes three digits,
    // which leaves the "1" as a character of its own.
    const std::vector<Case> cases = {
        {"binary named .obj", binary, "part.obj", Format::BinaryStl, "size is 84 + 50 x 2 bytes"},
        {"binary whose header says solid", binaryWithSolidHeader, "", Format::BinaryStl,
         "size is 84 + 50 x 2 bytes"},
        {"bytes after the records", trailing, "", Format::BinaryStl,
         "not text; the header count fits, with bytes after the records"},
        {"ascii named .obj", "solid a\n facet normal 0 0 1\n", "a.obj", Format::AsciiStl,
         "text starts with \"solid\""},
        {"obj named .stl", obj, "a.stl", Format::Obj, "text reads as OBJ statements"},
        {"text that only the name places", "# nothing but a comment\n", "a.OBJ", Format::Obj,
         ".obj name; the bytes (text) do not decide"},
        {"ascii without solid", "facet normal 0 0 1\n", "a.stl", Format::AsciiStl,
         ".stl name and text that does not start with \"solid\""},
        {"utf-16", std::string("\xFE\xFF\0v\0 \0001", 8), "", Format::Unknown,
         "UTF-16 text; the readers read 8-bit text"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const UtilsPolygon::Detection d =
            UtilsPolygon::DetectFormat(c.bytes.data(), static_cast<int64_t>(c.bytes.size()), c.hint);
        EXPECT_EQ(c.format, d.format);
        EXPECT_EQ(c.reason, d.reason);
    }
    // a forced format reads the bytes as that format, whatever they hold
    const UtilsPolygon::LoadResult forced = UtilsPolygon::LoadFromMemory(obj, Named("", Format::Obj));
    ASSERT_TRUE(forced.Ok());
    // These bytes would be detected as OBJ anyway, so the reason is what shows that detection was
    // passed over.
    EXPECT_EQ("format given by the caller", forced.mesh.Info().detectedBy);
}

// Loads that succeed and still have something to tell. The whole list of notes is compared, so an
// extra note, a missing one or a changed order fails the case.
TEST(ApiNotes, WhatTheReaderMadeOfTheFile)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        LoadOptions options;
        int64_t triangles;
        // What the counting scan found, which can exceed the triangles filled in. For "f v1 2 3 4"
        // the count sees four corners and 4 - 2 = 2 triangles, while the fill makes 1.
        int64_t count;
        std::vector<std::string> notes;
    };
    // "solid mouse" gives three records, from "mouse", "outer loop" and the "mouse" of "endsolid
    // mouse", two of them stray. In the long line the quote is cut at 60 characters, the 8 of
    // "solid ? " and 52 of "n", with the TAB shown as "?". A one-triangle binary STL has 84 + 50 =
    // 134 bytes, so cutting it to 132 loses the two attribute bytes and no coordinate. -1e39 is
    // beyond the range of a float and reads as infinite.
    const std::vector<Case> cases = {
        {"empty binary model",
         BinaryStl({}, 0),
         Named(""),
         0,
         0,
         {"the header counts no triangles: the model is empty"}},
        {"trailing bytes",
         BinaryStl({kUnitTriangle}) + "xyz",
         Named("a.stl"),
         1,
         1,
         {"3 bytes follow the last record the header counts; the reader ignores them"}},
        {"last attribute bytes missing",
         BinaryStl({kUnitTriangle}).substr(0, 132),
         Named("a.stl"),
         1,
         1,
         {"the file ends inside the two attribute bytes of the last record; no geometry is missing"}},
        {"solid mouse",
         "solid mouse\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 1 0 0\n   vertex 0 1 0\n"
         "  endloop\n endfacet\nendsolid mouse\n",
         Named(""),
         3,
         3,
         {"3 records for 1 \"facet normal\" keyword: the reader opens a record at every \"o\" followed by "
          "\"u\", "
          "and line 1 (\"solid mouse\") holds one outside \"outer loop\" (2 such pairs in the text): a solid "
          "named \"outlet\" or \"mouse\" adds records that hold no vertices from the file"}},
        {"a pair outside \"outer loop\" far into a long line (CR LF line ends)",
         "solid part\r\n facet normal 0 0 1\r\n  outer loop\r\n   vertex 0 0 0\r\n   vertex 1 0 0\r\n"
         "   vertex 0 1 0\r\n  endloop\r\n endfacet\r\nendsolid part\r\nsolid \t " +
             std::string(5000, 'n') + "mouse\r\n",
         Named(""),
         2,
         2,
         {"2 records for 1 \"facet normal\" keyword: the reader opens a record at every \"o\" followed by "
          "\"u\", and line 10 (\"solid ? " +
          std::string(52, 'n') +
          "\") holds one outside \"outer loop\": a solid named \"outlet\" or \"mouse\" adds records that "
          "hold no vertices from the file"}},
        {"obj count above the fill",
         "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf v1 2 3 4\n",
         Named(""),
         1,
         2,
         {"the count found 2 triangles and the fill 1: a corner token that starts with \"v\", or an \"f\" "
          "after the "
          "third coordinate of a vertex line, counts differently in the two scans"}},
        {"obj without faces",
         "v 0 0 0\nv 1 0 0\n",
         Named(""),
         0,
         0,
         {"no face line with three corners: the model is empty"}},
        {"no area",
         "v 0 0 0\nv 1 0 0\nf 1 2 9\n",
         Named(""),
         1,
         1,
         {"no triangle has an area: all corners of each coincide or lie on a line (in OBJ, a corner that "
          "refers to "
          "no vertex read so far reads as (0, 0, 0))"}},
        {"infinite coordinates",
         "v inf 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n",
         Centered(Named("")),
         1,
         1,
         {"the bounds as read are not finite on x (the file holds a coordinate \"inf\" or one too large for "
          "a "
          "float), so centering leaves no x coordinate finite"}},
        {"infinite coordinates, as read (the default): nothing is moved",
         "v inf 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n",
         Named(""),
         1,
         1,
         {"the bounds as read are not finite on x (the file holds a coordinate \"inf\" or one too large for "
          "a float)"}},
        {"infinite on two axes",
         "v -1e39 0 0\nv 1 0 inf\nv 0 1 0\nf 1 2 3\n",
         Centered(Named("")),
         1,
         1,
         {"the bounds as read are not finite on x and z (the file holds a coordinate \"inf\" or one too "
          "large "
          "for a float), so centering leaves no coordinate on those axes finite"}},
        // the bounds pass over a NaN, so a NaN vertex leaves them finite and earns no such note
        {"not a number on every axis",
         "v nan nan nan\nv 1 0 0\nv 0 1 0\nv 0 0 1\nf 1 2 3\nf 2 3 4\n",
         Named(""),
         2,
         2,
         {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const UtilsPolygon::LoadResult r = UtilsPolygon::LoadFromMemory(c.bytes, c.options);
        // An ASSERT, because the lines below ask the mesh for its info. A note never turns the
        // status into an error.
        ASSERT_TRUE(r.Ok()) << r.error.message;
        const UtilsPolygon::MeshInfo info = r.mesh.Info();
        EXPECT_EQ(c.triangles, info.triangleCount);
        EXPECT_EQ(c.count, info.count);
        EXPECT_EQ(c.notes, info.notes);
    }
}

// The count that sizes an ASCII STL array and the search for "ou" outside "outer loop" share one
// pass on one thread; on several threads of a large text they are separate passes. Texts of pairs,
// near-misses and "outer loop" across 64-byte blocks, without a "d" (no loop ever closes, so none
// is rejected), against the class's count and a literal search.
TEST(ApiNotes, StrayPairsAndTheCountOfOnePass)
{
    // Joined at random, the pieces also form pairs across their borders: "o" then "u" makes one.
    // "oouu" holds a single pair in its middle, and "outer" is a pair that counts as stray unless
    // " loop" follows. Keep "d" out of any new piece, or a loop could close and the text be
    // rejected.
    const std::vector<std::string> pieces = {"ou", "outer loop", "outer", "o", "u", "a", "\n", "oouu", " "};
    // The plain search the library is held to. compare looks at up to 10 characters, the length of
    // "outer loop", and stops at the end of the text, so an "outer" cut off there counts as stray.
    const auto strayPairs = [](const std::string& s)
    {
        int64_t stray = 0;
        for (size_t i = 0; i + 1 < s.size(); ++i)
            stray += s[i] == 'o' && s[i + 1] == 'u' && s.compare(i, 10, "outer loop") != 0;
        return stray;
    };
    const auto check = [&](const std::string& text, int32_t threads)
    {
        // The format is forced so that the random text reaches the ASCII reader whatever detection
        // would say about it.
        LoadOptions options = Named("", Format::AsciiStl);
        options.threads = threads;
        const UtilsPolygon::LoadResult r = UtilsPolygon::LoadFromMemory(text, options);
        // Inside the lambda a failed ASSERT leaves just this call, so the loops below go on with
        // their next text. It needs the lambda to return void.
        ASSERT_TRUE(r.Ok()) << r.error.message;
        const UtilsPolygon::MeshInfo info = r.mesh.Info();
        EXPECT_EQ(UtilsPolygon::LibraryOpenGL().GetCountTriangles_ASCII(text.data(), int64_t(text.size())),
                  info.count);
        const int64_t stray = strayPairs(text);
        const auto note = std::find_if(info.notes.begin(), info.notes.end(),
                                       [](const std::string& n)
                                       { return n.find("outside \"outer loop\"") != std::string::npos; });
        EXPECT_EQ(stray > 0, note != info.notes.end());
        // The sentence gives a number only from two stray pairs up; with one it names the line and
        // no total. The iterator is tested again because the EXPECT above does not stop, and it
        // may point past the last note.
        if (stray > 1 && note != info.notes.end())
        {
            EXPECT_NE(std::string::npos, note->find("(" + std::to_string(stray) + " such pairs"));
        }
    };
    uint32_t seed = 12345;
    for (int t = 0; t < 400; ++t)
    {
        std::string text = "solid a\nfacet normal 0 0 1\n";
        // From 0 to 59 pieces. At 0 there is no pair at all, which checks that the note is absent.
        const int pieceCount = t % 60;
        for (int i = 0; i < pieceCount; ++i)
        {
            // The seed is fixed, so every run makes the same 400 texts and a failure can be
            // repeated. The product wraps modulo 2^32, which is well defined for unsigned
            // integers.
            seed = seed * 1664525u + 1013904223u;
            // Picks by the upper 16 bits, since the low bits of such a generator repeat after
            // short cycles.
            text += pieces[(seed >> 16) % pieces.size()];
        }
        SCOPED_TRACE(text);
        check(text, 1);
    }
    // past the size where the count runs on threads of its own
    std::string large = "solid outlet\nfacet normal 0 0 1\n";
    // The filler adds records but no stray pair. The two strays, in "outlet" and "mouse", sit at
    // opposite ends of a text of 3 MiB, so a search split among threads has to find both and add
    // them up to "(2 such pairs".
    while (large.size() < (size_t{3} << 20))
        large += " outer loop\n";
    large += "mouse\n";
    // One thread takes the shared pass, 4 and 0 the separate ones; 0 asks for every core.
    for (const int32_t threads : {1, 4, 0})
    {
        SCOPED_TRACE(threads);
        check(large, threads);
    }
}
