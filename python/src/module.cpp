// The compiled part of the utilspolygon package: the library's safe interface as numpy arrays.
#include "library_error.h"
#include "mesh_object.h"
#include "planes_object.h"

#include <pybind11/pybind11.h>
#include <utilspolygon/utilspolygon.h>

PYBIND11_MODULE(_native, m)
{
    m.doc() = "Binary STL, ASCII STL and Wavefront OBJ meshes as numpy arrays, with ranked candidate planes.";
    m.attr("__version__") = utilspolygon_version_string();
    utilspolygon_python::RegisterLibraryError(m);
    utilspolygon_python::RegisterMesh(m);
    utilspolygon_python::RegisterPlanes(m);
}
