// The module's one exception class, utilspolygon.Error, carrying the library's error value.
#pragma once

#include <cstdint>
#include <pybind11/pybind11.h>
#include <string>
#include <utilspolygon/Mesh.h>

namespace utilspolygon_python
{

// Thrown with the GIL held, after the library call returned its error; the translator registered by
// RegisterLibraryError turns it into utilspolygon.Error with the same code, line and message.
struct LibraryError
{
    UtilsPolygon::Error error;
    std::string path; // empty for bytes
};

void RegisterLibraryError(pybind11::module_& m);

// "ok", "truncated", "rejected", ...: the library's own status names.
std::string StatusKey(UtilsPolygon::Status status);

} // namespace utilspolygon_python
