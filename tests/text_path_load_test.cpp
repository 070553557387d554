// A text load from a path reads the file a window at a time on each thread: the mesh, its parts,
// notes and errors must be those of the same bytes loaded from memory, for every thread count, task
// size and window size (windows of a few bytes cut every token and line), and a file that shrinks
// or grows during the load is reported, never a signal.
#include "api/mesh_loader.h"
#include "binary_stl_files.h"
#include "changing_file.h"
#include "test_support.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <string_view>
#include <thread>
#include <vector>

namespace
{

using UtilsPolygon::detail::ApiError;
using UtilsPolygon::detail::LoadRequest;

// Everything a load hands back, bits and words, as one comparable text; the triangles read from
// `written` where the load wrote them into the caller's array.
std::string Describe(const ApiError& error, const std::unique_ptr<utilspolygon_mesh>& mesh,
                     const UtilsPolygon::_Triangle* written = nullptr)
{
    std::string out =
        std::to_string(error.code) + " line " + std::to_string(error.line) + ": " + error.message;
    if (mesh == nullptr)
        return out;
    const utilspolygon_mesh_info& info = mesh->info;
    out += "\nformat " + std::to_string(info.format) + " grammar " + std::to_string(info.grammar) +
           " count " + std::to_string(info.count) + " triangles " + std::to_string(info.triangle_count) +
           " size " + std::to_string(info.source_size) + " by " + mesh->detectedBy;
    std::vector<uint32_t> bits(static_cast<size_t>(12 * info.triangle_count) + 12);
    if (info.triangle_count > 0)
        std::memcpy(bits.data(), written != nullptr ? written : mesh->triangles.get(),
                    static_cast<size_t>(48 * info.triangle_count));
    std::memcpy(bits.data() + bits.size() - 12, &mesh->bounds, 48);
    for (const uint32_t b : bits)
    {
        out += ' ';
        out += std::to_string(b);
    }
    for (const std::string& note : mesh->notes)
        out += "\nnote " + note;
    for (const auto& part : mesh->parts)
        out += "\npart [" + part.name + "] " + std::to_string(part.first) + " " + std::to_string(part.count);
    return out;
}

std::string Facet(int i)
{
    const std::string a = std::to_string(i % 97) + "." + std::to_string(i % 13) + "e-1";
    return "  facet normal 0 0 1\n    outer loop\n      vertex " + a + " 1 -2\n      vertex 3 " + a +
           " 0.5\n      vertex 1e3 2 " + a + "\n    endloop\n  endfacet\n";
}

std::string Solid(const std::string& name, int first, int facets)
{
    std::string text = "solid " + name + "\n";
    for (int i = first; i < first + facets; ++i)
        text += Facet(i);
    return text + "endsolid " + name + "\n";
}

// An OBJ of `vertices` vertices: an object, groups whose lines end in comments, faces by positive
// (with texture indices) and negative references.
std::string Obj(int vertices)
{
    std::string text = "# written for the tests\nmtllib parts.mtl\no first\n";
    for (int i = 1; i <= vertices; ++i)
    {
        text += "v " + std::to_string(i % 17) + "." + std::to_string(i % 7) + " " + std::to_string(i % 5) +
                "e-1 -" + std::to_string(i) + "\n";
        if (i % 25 == 0)
            text += "g group " + std::to_string(i) + " # its comment\n";
        if (i >= 4)
            text += i % 3 == 0 ? "f -1 -2 -3 -4\n"
                               : "f " + std::to_string(i) + "/" + std::to_string(i) + " " +
                                     std::to_string(i - 1) + " " + std::to_string(i - 3) + "\n";
    }
    return text;
}

std::string Replaced(const std::string& text, const std::string& from, const std::string& to)
{
    std::string out;
    size_t done = 0;
    for (size_t at; (at = text.find(from, done)) != std::string::npos; done = at + from.size())
        out.append(text, done, at - done).append(to);
    return out.append(text, done, std::string::npos);
}

// A load on `threads` threads, tasks of `task` bytes (0: the library's choice) and windows of
// `window` (0: the default); the records centered for windows of 7 bytes.
LoadRequest WindowedRequest(int threads, int64_t task, int64_t window)
{
    LoadRequest request;
    request.parallel.threads = threads;
    request.parallel.chunk = task;
    request.readWindow = window;
    request.placement =
        window == 7 ? UtilsPolygon::detail::Placement::Centered : UtilsPolygon::detail::Placement::AsRead;
    return request;
}

// The load of `bytes` from memory and from `path` (which holds them) under `request`: the same
// mesh, parts, notes and error. Returns how often the path load started reading the file (a text
// read again whole, for a rejection's message, would hide a window read wrongly) and the status.
std::pair<int, utilspolygon_status>
ExpectPathLoadIsMemoryLoad(const std::string& bytes, const std::filesystem::path& path, LoadRequest request)
{
    std::unique_ptr<utilspolygon_mesh> memory, fromPath;
    const ApiError memoryError =
        UtilsPolygon::detail::LoadMesh(bytes.data(), static_cast<int64_t>(bytes.size()), request, memory);
    int readings = 0;
    UtilsPolygon::detail::Progress progress(
        [](void* count, utilspolygon_progress_stage stage, int64_t done, int64_t) -> int
        {
            *static_cast<int*>(count) += stage == UTILSPOLYGON_PROGRESS_READ && done == 0;
            return 0;
        },
        &readings);
    request.progress = &progress;
    const ApiError pathError =
        UtilsPolygon::detail::LoadMeshFromFile(path.string().c_str(), request, fromPath);
    EXPECT_EQ(Describe(memoryError, memory), Describe(pathError, fromPath));
    return {readings, memoryError.code};
}

} // namespace

TEST(TextPathLoad, AStandardTextFromItsPathIsItsBytesFromMemory)
{
    const std::string two = Solid("inlet", 0, 40) + Solid("outlet wall", 40, 35);
    const std::string longName = "solid " + std::string(5000, 'n') + "\n" + Facet(1) + "endsolid\n";
    const std::string continued = Replaced(Obj(60), " -", " \\\n -");
    std::string longFace = Obj(8) + "f";
    for (int i = 0; i < 400; ++i)
        longFace += " 1 2 3 4";
    const struct
    {
        const char* name;
        std::string bytes;
    } files[] = {
        {"two solids", two},
        {"empty solids", "solid a\nendsolid a\nsolid b\nendsolid b\n"},
        {"CR line ends, capitals and TABs",
         Replaced(Replaced(Solid("x", 3, 30), "\n", "\r"), "  facet", "\tFACET")},
        {"CR LF line ends", Replaced(Solid("y", 5, 20), "\n", "\r\n")},
        {"one line", Replaced(Solid("flat", 0, 25), "\n", " ")},
        {"a name longer than the windows", longName},
        {"no last endsolid", "solid open\n" + Facet(2) + Facet(3)},
        {"rejected: a stray byte", two.substr(0, 2000) + "\x01" + two.substr(2000)},
        {"rejected: ends inside a facet", two.substr(0, two.size() - 40)},
        {"rejected: a fourth vertex", Replaced(Solid("z", 0, 30), "endloop", "vertex 1 2 3\nendloop")},
        {"OBJ: groups", Obj(120)},
        {"OBJ: CR line ends", Replaced(Obj(60), "\n", "\r")},
        {"OBJ: CR LF line ends", Replaced(Obj(60), "\n", "\r\n")},
        {"OBJ: continued lines", continued},
        {"OBJ: continued lines, CR LF", Replaced(continued, "\n", "\r\n")},
        {"OBJ: comments that end in a backslash", Replaced(Obj(80), "# its comment", "# its comment \\")},
        {"OBJ: a face longer than the windows", longFace},
        // the note names the line of the first face left out, counted over CR, LF and CR LF
        {"OBJ: faces left out", Obj(30) + "f 1 2 999\r\n" + Replaced(Obj(20), "\n", "\r") + "f 0 1 2\n"},
        {"OBJ: no faces", "v 1 2 3\nv 4 5 6\ng empty\n"},
    };
    const std::filesystem::path stlPath = testing_support::TempPath("text-path-standard.stl");
    const std::filesystem::path objPath = testing_support::TempPath("text-path-standard.obj");
    for (const auto& file : files)
    {
        SCOPED_TRACE(file.name);
        const std::filesystem::path& path =
            std::string_view(file.name).rfind("OBJ", 0) == 0 ? objPath : stlPath;
        testing_support::WriteFile(path, file.bytes);
        for (const int threads : {1, 2, 3, 8})
            for (const int64_t task : {int64_t{0}, int64_t{150}, int64_t{1000}})
                for (const int64_t window : {int64_t{1}, int64_t{7}, int64_t{100}, int64_t{0}})
                {
                    SCOPED_TRACE(std::to_string(threads) + " threads, tasks of " + std::to_string(task) +
                                 ", windows of " + std::to_string(window));
                    const LoadRequest request = WindowedRequest(threads, task, window);
                    // a rejected text is read again whole for its message; an accepted one once
                    const auto [readings, status] = ExpectPathLoadIsMemoryLoad(file.bytes, path, request);
                    ASSERT_FALSE(HasFailure());
                    ASSERT_EQ(status == UTILSPOLYGON_OK ? 1 : 2, readings);
                }
    }
    std::filesystem::remove(stlPath);
    std::filesystem::remove(objPath);
}

// The class's grammar reads an ASCII STL by single bytes, and a number runs over any white space
// before it and as far as its text goes: windows of a few bytes cut every number, the white space
// before it, a long run of digits, "nan(...)" and an exponent, and every state of the scan.
TEST(TextPathLoad, AnAsciiStlByTheClassesGrammarFromItsPathIsItsBytesFromMemory)
{
    const std::string two = Solid("inlet", 0, 40) + Solid("outlet wall", 40, 35);
    std::string odd = "solid odd\n facet normal 0 0 1\n  outer loop\n   vertex 1 2\n\n   \t3\n";
    odd += "   vertex 1" + std::string(3000, '0') + " 2e+1 0x1p3\n   vertex nan(" + std::string(600, 'a') +
           ") infinity -.5e\n";
    odd += "  endloop\n endfacet\n facet normal 0 0 1\n outer loop\n vertex 1 " + std::string(700, ' ') +
           "2 3\n vertex 4 5 6\n vertex 7 8 9\n endloop\nendfacet\nendsolid\n";
    const struct
    {
        const char* name;
        std::string bytes;
    } files[] = {
        {"two solids, one of them named with an \"ou\"", two},
        {"no \"ou\" outside a loop", Replaced(two, "outlet", "inlet")},
        {"empty solids", "solid a\nendsolid a\nsolid b\nendsolid b\n"},
        {"CR line ends and TABs", Replaced(Replaced(Solid("x", 3, 30), "\n", "\r"), "  facet", "\tfacet")},
        {"CR LF line ends", Replaced(Solid("y", 5, 20), "\n", "\r\n")},
        {"one line", Replaced(Solid("flat", 0, 25), "\n", " ")},
        {"numbers of every form, long ones and white space before them", odd},
        {"no last endsolid", "solid open\n" + Facet(2) + Facet(3)},
        {"pairs outside \"outer loop\", the first far into a long line, CR line ends",
         Replaced(Solid("x", 0, 3), "\n", "\r") + "solid \t " + std::string(9000, 'n') + "mouse\r\n" +
             Replaced(two, "\n", "\r")},
        {"capitals: no keyword", Replaced(Solid("c", 0, 5), "facet normal", "FACET NORMAL")},
        {"rejected: a fourth vertex", Replaced(Solid("z", 0, 30), "endloop", "vertex 1 2 3\nendloop")},
        {"ends inside a number", Solid("cut", 0, 12).substr(0, 900)},
    };
    const std::filesystem::path path = testing_support::TempPath("text-path-specified.stl");
    for (const auto& file : files)
    {
        SCOPED_TRACE(file.name);
        testing_support::WriteFile(path, file.bytes);
        for (const int threads : {1, 2, 3, 8})
            for (const int64_t task : {int64_t{0}, int64_t{150}, int64_t{1000}})
                for (const int64_t window : {int64_t{1}, int64_t{7}, int64_t{100}, int64_t{0}})
                    for (const bool exact : {false, true})
                    {
                        if (exact && task == 0)
                            continue;
                        SCOPED_TRACE(std::to_string(threads) + " threads, tasks of " + std::to_string(task) +
                                     (exact ? " from every byte" : "") + ", windows of " +
                                     std::to_string(window));
                        LoadRequest request = WindowedRequest(threads, task, window);
                        request.grammar = UTILSPOLYGON_GRAMMAR_SPECIFIED;
                        request.parallel.exactBoundaries = exact;
                        // a rejected text is read again whole for its message; the notes quote the
                        // windows
                        const auto [readings, status] = ExpectPathLoadIsMemoryLoad(file.bytes, path, request);
                        ASSERT_FALSE(HasFailure());
                        ASSERT_EQ(status == UTILSPOLYGON_OK ? 1 : 2, readings);
                    }
    }
    std::filesystem::remove(path);
}

// The shared models from their paths, in windows of 4 KiB and of the default size, by both grammars:
// the loads of their bytes from memory.
TEST(TextPathLoad, TheSharedTextModelsFromTheirPathsAreTheirBytesFromMemory)
{
    SKIP_WITHOUT_MODELS();
    int files = 0;
    for (const char* folder : {"stl-ascii", "obj"})
    {
        const std::filesystem::path dir = testing_support::ModelsDir() / folder;
        if (!std::filesystem::is_directory(dir))
            continue;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
        {
            SCOPED_TRACE(entry.path().string());
            const std::string bytes = testing_support::ReadFile(entry.path());
            for (const utilspolygon_grammar grammar :
                 {UTILSPOLYGON_GRAMMAR_STANDARD, UTILSPOLYGON_GRAMMAR_SPECIFIED})
                for (const int threads : {1, 3, 8})
                {
                    SCOPED_TRACE("grammar " + std::to_string(grammar) + ", " + std::to_string(threads) +
                                 " threads");
                    LoadRequest request;
                    request.grammar = grammar;
                    request.parallel.threads = threads;
                    // small tasks on threads, so that a model of a few hundred KB is split too
                    request.parallel.chunk = threads > 1 ? 20000 : 0;
                    request.readWindow = threads == 3 ? 0 : 4096;
                    std::unique_ptr<utilspolygon_mesh> memory, fromPath;
                    const ApiError memoryError = UtilsPolygon::detail::LoadMesh(
                        bytes.data(), static_cast<int64_t>(bytes.size()), request, memory);
                    const ApiError pathError = UtilsPolygon::detail::LoadMeshFromFile(
                        entry.path().string().c_str(), request, fromPath);
                    ASSERT_EQ(Describe(memoryError, memory), Describe(pathError, fromPath));
                }
            ++files;
        }
    }
    std::printf("%d text models loaded from their paths\n", files);
}

// Into the caller's array: the ordinary load's triangles, parts, notes and errors, from memory and
// from the path, on one thread (straight into an array with room for the most facets the bytes can
// hold, else through storage of the load's own) and on threads (the pieces copied into it); nothing
// written past the triangles, and nothing at all into an array too small for them, whose load
// says how many it needs. By the class's grammar the count sizes the array before the fill writes
// straight into it, from memory and from the file's windows alike.
TEST(TextPathLoad, AnAsciiStlIntoTheCallersArrayIsTheOrdinaryLoad)
{
    const struct
    {
        const char* name;
        std::string bytes;
    } files[] = {
        {"two solids", Solid("inlet", 0, 40) + Solid("outlet wall", 40, 35)},
        {"no last endsolid", "solid open\n" + Facet(2) + Facet(3) + Facet(4)},
        {"empty solids", "solid a\nendsolid a\nsolid b\nendsolid b\n"},
        {"rejected: ends inside a facet", Solid("cut", 0, 30).substr(0, 4000)},
    };
    constexpr unsigned char kUntouched = 0xA5;
    const std::filesystem::path path = testing_support::TempPath("text-path-into.stl");
    for (const auto& file : files)
    {
        SCOPED_TRACE(file.name);
        testing_support::WriteFile(path, file.bytes);
        const int64_t length = static_cast<int64_t>(file.bytes.size());
        for (const bool fromPath : {false, true})
            for (const int threads : {1, 3})
                for (const int64_t task : {int64_t{0}, int64_t{700}})
                    for (const utilspolygon_grammar grammar :
                         {UTILSPOLYGON_GRAMMAR_STANDARD, UTILSPOLYGON_GRAMMAR_SPECIFIED})
                    {
                        SCOPED_TRACE(std::string(fromPath ? "path" : "memory") + ", " +
                                     std::to_string(threads) + " threads, tasks of " + std::to_string(task) +
                                     ", grammar " + std::to_string(grammar));
                        LoadRequest request;
                        request.grammar = grammar;
                        request.parallel.threads = threads;
                        request.parallel.chunk = task;
                        request.readWindow = fromPath ? 300 : 0;
                        request.placement = threads == 3 ? UtilsPolygon::detail::Placement::Centered
                                                         : UtilsPolygon::detail::Placement::AsRead;
                        const auto load = [&](std::unique_ptr<utilspolygon_mesh>& mesh)
                        {
                            return fromPath ? UtilsPolygon::detail::LoadMeshFromFile(path.string().c_str(),
                                                                                     request, mesh)
                                            : UtilsPolygon::detail::LoadMesh(file.bytes.data(), length,
                                                                             request, mesh);
                        };
                        std::unique_ptr<utilspolygon_mesh> ordinary;
                        const ApiError ordinaryError = load(ordinary);
                        const int64_t count = ordinary != nullptr ? ordinary->info.triangle_count : 0;
                        // exactly the count, two more, the most the bytes can hold, one short, and no
                        // array (the count alone)
                        constexpr int64_t kCountOnly = INT64_MIN;
                        const int64_t most = length / 80 + 1;
                        for (const int64_t capacity : {count, count + 2, most, count - 1, kCountOnly})
                        {
                            const bool countOnly = capacity == kCountOnly;
                            if (capacity < 0 && !countOnly)
                                continue;
                            SCOPED_TRACE(countOnly ? "the count alone"
                                                   : "capacity " + std::to_string(capacity));
                            std::vector<UtilsPolygon::_Triangle> storage(
                                static_cast<size_t>(std::max<int64_t>(capacity, 0)) + 1);
                            std::memset(storage.data(), kUntouched, storage.size() * sizeof storage[0]);
                            UtilsPolygon::detail::CallerArray into{countOnly ? nullptr : storage.data(),
                                                                   countOnly ? 0 : capacity};
                            request.into = &into;
                            std::unique_ptr<utilspolygon_mesh> mesh;
                            const ApiError error = load(mesh);
                            request.into = nullptr;
                            const bool fits = !countOnly && capacity >= count;
                            if (ordinaryError.code != UTILSPOLYGON_OK || fits)
                            {
                                ASSERT_EQ(Describe(ordinaryError, ordinary),
                                          Describe(error, mesh, storage.data()));
                                if (mesh != nullptr)
                                {
                                    EXPECT_EQ(nullptr, mesh->triangles.get());
                                    EXPECT_EQ(count, into.needed);
                                }
                            }
                            else
                            {
                                EXPECT_EQ(count == 0 ? UTILSPOLYGON_OK : UTILSPOLYGON_BUFFER_TOO_SMALL,
                                          error.code)
                                    << error.message;
                                EXPECT_EQ(count, into.needed);
                            }
                            // nothing past the triangles written (a rejected text may leave anything)
                            if (error.code != UTILSPOLYGON_OK && error.code != UTILSPOLYGON_BUFFER_TOO_SMALL)
                                continue;
                            const size_t written =
                                error.code == UTILSPOLYGON_OK ? static_cast<size_t>(count) : 0;
                            const auto* bytes =
                                reinterpret_cast<const unsigned char*>(storage.data() + written);
                            const size_t rest = (storage.size() - written) * sizeof storage[0];
                            EXPECT_EQ(rest, static_cast<size_t>(std::count(bytes, bytes + rest, kUntouched)));
                        }
                    }
    }
    std::filesystem::remove(path);
}

#if !defined(_WIN32)
namespace
{

// Another writer shrinks and grows the file while loads read it in windows: each load gives the
// mesh of some version of it, a rejection of a mix of them, or says the file changed; none may stop
// the process.
void ExpectAChangingFileReported(const std::string& full, const char* name,
                                 utilspolygon_grammar grammar = UTILSPOLYGON_GRAMMAR_STANDARD)
{
    const std::filesystem::path path = testing_support::TempPath(name);
    testing_support::WriteFile(path, full);
    int changed = 0;
    {
        const testing_support::ChangingFile changing(path, full, std::chrono::microseconds(300));
        for (int i = 0; i < 60; ++i)
        {
            LoadRequest request;
            request.grammar = grammar;
            request.parallel.threads = i % 2 ? 4 : 1;
            request.readWindow = i % 3 == 0 ? 4096 : 0;
            std::unique_ptr<utilspolygon_mesh> mesh;
            const ApiError error =
                UtilsPolygon::detail::LoadMeshFromFile(path.string().c_str(), request, mesh);
            EXPECT_TRUE(error.code == UTILSPOLYGON_OK || error.code == UTILSPOLYGON_REJECTED ||
                        error.code == UTILSPOLYGON_CHANGED_WHILE_READ || error.code == UTILSPOLYGON_EMPTY)
                << error.message;
            changed += error.code == UTILSPOLYGON_CHANGED_WHILE_READ;
        }
    }
    std::filesystem::remove(path);
    std::printf("%s: %d of 60 loads saw the file change\n", name, changed);
}

} // namespace

TEST(TextPathLoad, AnAsciiStlOrObjThatShrinksOrGrowsIsReported)
{
    std::string stl, obj;
    for (int s = 0; stl.size() < (size_t{3} << 20); ++s)
        stl += Solid("part" + std::to_string(s), s * 100, 100);
    // the threaded OBJ read reads its pieces twice: a change between the readings is caught too
    for (int s = 0; obj.size() < (size_t{3} << 20); ++s)
        obj += "g part" + std::to_string(s) + "\n" + Obj(200);
    ExpectAChangingFileReported(stl, "text-path-changing.stl");
    ExpectAChangingFileReported(obj, "text-path-changing.obj");
    ExpectAChangingFileReported(stl, "text-path-changing-specified.stl", UTILSPOLYGON_GRAMMAR_SPECIFIED);
}

namespace
{

// A file that is one byte shorter or longer at the end of the load than when it was opened is
// always reported: the last window's read comes up short, or the byte past the size is found.
void ExpectAChangeBeforeTheLastWindowReported(const std::string& text, const char* name,
                                              utilspolygon_grammar grammar = UTILSPOLYGON_GRAMMAR_STANDARD)
{
    const std::filesystem::path path = testing_support::TempPath(name);
    for (const bool grow : {false, true})
        for (const int threads : {1, 3})
        {
            SCOPED_TRACE(std::string(grow ? "grown" : "shrunk") + ", " + std::to_string(threads) +
                         " threads");
            testing_support::WriteFile(path, text);
            LoadRequest request;
            request.grammar = grammar;
            request.parallel.threads = threads;
            request.parallel.chunk = threads > 1 ? 4000 : 0;
            request.readWindow = 512;
            // the first window is read after the progress report that starts the reading stage
            struct Change
            {
                std::filesystem::path path;
                std::string bytes;
                bool done = false;
            } change{path, grow ? text + "\n" : text.substr(0, text.size() - 1)};
            utilspolygon_progress_callback callback = [](void* context, utilspolygon_progress_stage stage,
                                                         int64_t, int64_t) -> int
            {
                auto* c = static_cast<Change*>(context);
                if (stage == UTILSPOLYGON_PROGRESS_READ && !c->done)
                {
                    c->done = true;
                    testing_support::WriteFile(c->path, c->bytes);
                }
                return 0;
            };
            UtilsPolygon::detail::Progress progress(callback, &change);
            request.progress = &progress;
            std::unique_ptr<utilspolygon_mesh> mesh;
            const ApiError error =
                UtilsPolygon::detail::LoadMeshFromFile(path.string().c_str(), request, mesh);
            EXPECT_EQ(UTILSPOLYGON_CHANGED_WHILE_READ, error.code) << error.message;
            EXPECT_EQ(nullptr, mesh);
        }
    std::filesystem::remove(path);
}

} // namespace

TEST(TextPathLoad, AnAsciiStlOrObjChangedBeforeTheLastWindowIsReported)
{
    ExpectAChangeBeforeTheLastWindowReported(Solid("a", 0, 400), "text-path-cut.stl");
    ExpectAChangeBeforeTheLastWindowReported(Obj(400), "text-path-cut.obj");
    ExpectAChangeBeforeTheLastWindowReported(Solid("a", 0, 400), "text-path-cut-specified.stl",
                                             UTILSPOLYGON_GRAMMAR_SPECIFIED);
}
#endif
