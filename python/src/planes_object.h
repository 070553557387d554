// utilspolygon.find_planes(), Planes and PlaneGroup.
#pragma once

#include <pybind11/pybind11.h>

namespace utilspolygon_python
{

void RegisterPlanes(pybind11::module_& m);

} // namespace utilspolygon_python
