/*
 * Carries a Python exception across a library call without letting it unwind through the library.
 * The callback stores what the callable raised and returns false to stop the work, and
 * RaiseIfFailed throws it afterwards. A caller therefore constructs the object, passes on
 * Callback(), and calls RaiseIfFailed before using the result.
 */
#include "progress_callback.h"

#include <utility>

namespace py = pybind11;

namespace utilspolygon_python
{
namespace
{

const char* StageName(UtilsPolygon::ProgressStage stage)
{
    switch (stage)
    {
    case UtilsPolygon::ProgressStage::Read: return "read";
    case UtilsPolygon::ProgressStage::Decode: return "decode";
    case UtilsPolygon::ProgressStage::Planes: return "planes";
    }
    return "unknown";
}

} // namespace

const char* const kProgressDoc =
    "progress: None, or a callable progress(stage, done, total) called on the calling thread between\n"
    "    pieces of work (never from another thread, never while the library holds a lock; the GIL\n"
    "    is taken for the call alone): stage 'read' counts bytes of a path read, 'decode' records\n"
    "    decoded, 'planes' the plane finder's 6 steps; done goes from 0 to total. Its return value\n"
    "    is ignored. An exception it raises stops the work, frees what it made and is raised by the\n"
    "    call as it was (so Ctrl-C stops a long load that has a callback).";

PythonProgress::PythonProgress(py::object given) : callable(std::move(given))
{
    if (!callable.is_none() && !PyCallable_Check(callable.ptr()))
        throw py::type_error("progress must be None or a callable progress(stage, done, total), not " +
                             std::string(py::str(py::type::of(callable).attr("__name__"))));
}

UtilsPolygon::ProgressCallback PythonProgress::Callback()
{
    if (callable.is_none())
        return {};
    return [this](UtilsPolygon::ProgressStage stage, int64_t done, int64_t total)
    {
        // Taken outside the try so that it is still held in the handler, where the exception's
        // Python references are moved.
        py::gil_scoped_acquire gil;
        try
        {
            callable(StageName(stage), done, total);
            return true;
        }
        catch (py::error_already_set& error)
        {
            // Only Python errors are caught; a different C++ exception would pass through.
            raised.emplace(std::move(error));
            return false;
        }
    };
}

void PythonProgress::RaiseIfFailed()
{
    if (!raised)
        return;
    // Moved out and cleared before the throw, so a second call raises nothing.
    py::error_already_set error = std::move(*raised);
    raised.reset();
    throw error;
}

} // namespace utilspolygon_python
