// A Python callable as the library's progress callback. The library calls it on the thread that
// called load() or find_planes(), which has released the GIL: the GIL is taken for the call alone.
// An exception the callable raises (KeyboardInterrupt included) cancels the library's call and is
// raised again, as it was, once the library has returned and freed what it made.
#pragma once

#include <optional>
#include <pybind11/pybind11.h>
#include <utilspolygon/Mesh.h>

namespace utilspolygon_python
{

class PythonProgress
{
  public:
    // None: no callback. Anything else must be callable as progress(stage, done, total).
    explicit PythonProgress(pybind11::object callable);
    PythonProgress(const PythonProgress&) = delete;
    PythonProgress& operator=(const PythonProgress&) = delete;

    // For the library's options; empty without a callable. Valid while this object lives.
    UtilsPolygon::ProgressCallback Callback();
    // Raises what the callable raised, if it did (the GIL held).
    void RaiseIfFailed();

  private:
    pybind11::object callable;
    std::optional<pybind11::error_already_set> raised;
};

// The text for load()'s and find_planes()'s documentation.
extern const char* const kProgressDoc;

} // namespace utilspolygon_python
