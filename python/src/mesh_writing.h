// Mesh.save and Mesh.to_bytes: the library's writers on a loaded mesh.
#pragma once

#include "utilspolygon/Mesh.h"

#include <optional>
#include <pybind11/pybind11.h>
#include <string>

namespace utilspolygon_python
{

// The format a `format` argument names, `whenNone` for None; ValueError for any other name.
UtilsPolygon::Format WriteFormat(const std::optional<std::string>& name, UtilsPolygon::Format whenNone);

// A path argument (str, bytes or os.PathLike) as the file system's bytes.
std::string FileSystemPath(const pybind11::object& path);

// Adds save() and to_bytes() to the Mesh class registered by RegisterMesh.
void RegisterMeshWriting(pybind11::module_& m);

} // namespace utilspolygon_python
