// utilspolygon.weld(), IndexedMesh and Mesh.check(): the shared vertex table and the checks.
#pragma once

#include <pybind11/pybind11.h>

namespace utilspolygon_python
{

// After RegisterMesh: adds Mesh.check.
void RegisterIndexed(pybind11::module_& m);

} // namespace utilspolygon_python
