// Mesh.lay_flat_candidates() and Mesh.lay_flat(): the planes a part rests on, and the part laid down.
#pragma once

#include <pybind11/pybind11.h>

namespace utilspolygon_python
{

// Adds the two methods to the Mesh class registered by RegisterMesh, and their result classes.
void RegisterLayFlat(pybind11::module_& m);

} // namespace utilspolygon_python
