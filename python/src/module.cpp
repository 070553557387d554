// The compiled part of the utilspolygon package: the library's safe interface as numpy arrays.
#include "indexed_object.h"
#include "lay_flat_object.h"
#include "library_error.h"
#include "mesh_object.h"
#include "mesh_writing.h"
#include "planes_object.h"

#include <pybind11/pybind11.h>
#include <utilspolygon/utilspolygon.h>

// Runs once at import. The name _native has to match the built extension's file name, or Python
// finds no init function.
PYBIND11_MODULE(_native, m)
{
    m.doc() = "Binary STL, ASCII STL and Wavefront OBJ meshes as numpy arrays, with ranked candidate planes.";
    m.attr("__version__") = utilspolygon_version_string();
    utilspolygon_python::RegisterLibraryError(m);
    utilspolygon_python::RegisterMesh(m);
    // Has to come after RegisterMesh, whose Mesh class it looks up in the module.
    utilspolygon_python::RegisterMeshWriting(m);
    utilspolygon_python::RegisterLayFlat(m);
    utilspolygon_python::RegisterPlanes(m);
    utilspolygon_python::RegisterIndexed(m);

    // The library's defaults and status names, as every interface uses them.
    const utilspolygon_load_options load = utilspolygon_load_options_default();
    const utilspolygon_plane_options planes = utilspolygon_plane_options_default();
    pybind11::dict defaults;
    defaults["format"] = pybind11::none();
    defaults["centered"] = load.placement == UTILSPOLYGON_PLACEMENT_CENTERED;
    defaults["threads"] = load.threads;
    // Any grammar value other than STANDARD is reported as "specified".
    defaults["grammar"] = load.grammar == UTILSPOLYGON_GRAMMAR_STANDARD ? "standard" : "specified";
    defaults["max_planes"] = planes.max_planes;
    m.attr("DEFAULTS") = defaults;
    pybind11::list statuses;
    // Both ends are included, in numeric order. A status numbered after BUFFER_TOO_SMALL would be
    // left out until this bound is moved.
    for (utilspolygon_status s = UTILSPOLYGON_OK; s <= UTILSPOLYGON_BUFFER_TOO_SMALL; ++s)
        statuses.append(utilspolygon_status_name(s));
    // Converted to a tuple so that Python code cannot change the list of names.
    m.attr("STATUSES") = pybind11::tuple(statuses);
}
