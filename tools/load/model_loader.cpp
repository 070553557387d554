// The tool's share of loading: timing, and the few explanations the library leaves to its hosts.
#include "load/model_loader.h"

#include <chrono>
#include <new>

namespace meshinfo
{
namespace
{

using Clock = std::chrono::steady_clock;

// Wraps the library's two load calls so that each ends in one LoadedModel holding mesh, error,
// notes, triangles, bounds and elapsed time. Both entry points start the clock, build the options,
// call the library and pass its result to Finish, which moves it into the model and adds the
// tool's own note. A std::bad_alloc on the way is turned into a model that carries only an
// OutOfMemory error.
std::string Plural(int64_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// `start` must be taken before the library call; the clock is read first here, so the moves and
// mesh queries below do not count as load time.
void Finish(LoadedModel& model, UtilsPolygon::LoadResult&& result, Clock::time_point start)
{
    model.loadSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    model.error = std::move(result.error);
    model.mesh = std::move(result.mesh);
    // Without a mesh only the time and the error are set; info, notes, triangles and bounds keep
    // their defaults.
    if (!model.mesh)
        return;
    model.info = model.mesh.Info();
    model.notes = model.info.notes;
    // A span owns no elements, so it is asked of model.mesh, which stays beside it in the model,
    // and not of the moved-from result.
    model.triangles = model.mesh.Triangles();
    model.bounds = model.mesh.Bounds();
    // a header that counts fewer records than the size holds: the library reads what it counts
    const UtilsPolygon::MeshInfo& info = model.info;
    // A header count of 10 with 12 complete records adds the note; 12 with 12, or 12 with 10, does
    // not. A negative count never reaches the comparison.
    if (info.format == UtilsPolygon::Format::BinaryStl && info.headerCount >= 0 &&
        info.completeRecords > info.headerCount)
        model.notes.push_back("the header counts " + Plural(info.headerCount, "triangle", "triangles") +
                              ", but the file has room for " +
                              Plural(info.completeRecords, "complete record", "complete records") +
                              "; the library reads as many as the header counts");
}

UtilsPolygon::LoadOptions Options(int32_t threads, const std::string& nameHint, UtilsPolygon::Grammar grammar)
{
    UtilsPolygon::LoadOptions options;
    options.threads = threads;
    options.grammar = grammar;
    options.nameHint = nameHint;
    return options;
}

LoadedModel OutOfMemory()
{
    LoadedModel model;
    model.error =
        UtilsPolygon::Error{UtilsPolygon::Status::OutOfMemory, 0, "not enough memory to examine it", 0};
    return model;
}

} // namespace

LoadedModel LoadModelFile(const std::string& path, int32_t threads, UtilsPolygon::Grammar grammar,
                          const UtilsPolygon::ProgressCallback& progress)
{
    try
    {
        LoadedModel model;
        UtilsPolygon::LoadOptions options = Options(threads, path, grammar);
        options.progress = progress;
        const Clock::time_point start = Clock::now();
        Finish(model, UtilsPolygon::LoadFromFile(path, options), start);
        return model;
    }
    catch (const std::bad_alloc&)
    {
        // The partly filled model went out of scope with the try block, so a fresh one is
        // returned.
        return OutOfMemory();
    }
}

LoadedModel LoadModelBytes(std::string_view bytes, const std::string& nameHint, int32_t threads,
                           UtilsPolygon::Grammar grammar)
{
    try
    {
        LoadedModel model;
        const Clock::time_point start = Clock::now();
        Finish(model, UtilsPolygon::LoadFromMemory(bytes, Options(threads, nameHint, grammar)), start);
        return model;
    }
    catch (const std::bad_alloc&)
    {
        return OutOfMemory();
    }
}

} // namespace meshinfo
