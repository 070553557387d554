// Mesh.save and Mesh.to_bytes: the library's writers on a loaded mesh.
#pragma once

#include <pybind11/pybind11.h>

namespace utilspolygon_python
{

// Adds save() and to_bytes() to the Mesh class registered by RegisterMesh.
void RegisterMeshWriting(pybind11::module_& m);

} // namespace utilspolygon_python
