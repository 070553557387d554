// find_planes(): the library's plane finder and its ranked table, on a Mesh or a triangle array.
#include "planes_object.h"

#include "float_text.h"
#include "library_error.h"
#include "mesh_arrays.h"
#include "mesh_object.h"
#include "progress_callback.h"

#include <array>
#include <memory>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>
#include <span>
#include <vector>

namespace utilspolygon_python
{
namespace py = pybind11;

namespace
{

// One row of the plane table, copied out of the library's result so that Python can keep it
// without holding that result. The normal reaches Python as a list of three floats.
struct PlaneGroup
{
    int32_t plane;
    int64_t facets;
    float area;
    double share;
    std::array<float, 3> normal;
};

// What find_planes() returns. The table and the totals are copies, while `numbers` is a view of
// memory the library's result owns.
struct PyPlanes
{
    py::array numbers;
    int64_t groupCount = 0;
    float modelArea = 0.0f;
    std::vector<PlaneGroup> table;
};

// Turns a library result into the Python object, or throws its error when it holds no planes.
// Needs the GIL, since it creates an array.
PyPlanes MakePlanes(UtilsPolygon::PlanesResult result)
{
    if (!result.planes)
        throw LibraryError{std::move(result.error), {}};
    // Shared ownership lets the array made below keep the planes alive after this function has
    // returned.
    auto planes = std::make_shared<const UtilsPolygon::Planes>(std::move(result.planes));
    PyPlanes out;
    out.groupCount = planes->GroupCount();
    out.modelArea = planes->ModelArea();
    for (const UtilsPolygon::Plane& p : planes->Table())
        out.table.push_back({p.plane, p.facetCount, p.area, p.share, {p.normal.x, p.normal.y, p.normal.z}});
    const auto index = planes->PlaneIndex();
    // The array points straight at the library's numbers without copying them. The const_cast only
    // satisfies IntArray's parameter; the next statement takes write access away again.
    out.numbers = IntArray(const_cast<int32_t*>(index.data()), static_cast<int64_t>(index.size()),
                           OwnerCapsule(planes));
    out.numbers.attr("setflags")(py::arg("write") = false);
    return out;
}

// Accepts a Mesh or a float32 array, and both branches go the same way: run the finder without the
// GIL, raise what the callback raised, then convert the result.
PyPlanes FindPlanes(const py::object& source, int32_t maxPlanes, int32_t threads,
                    const py::object& progressCallable)
{
    // Made first, so a bad progress argument is refused before any work. It must outlive the
    // library call, because the callback points back to it.
    PythonProgress progress(progressCallable);
    UtilsPolygon::PlaneOptions options{maxPlanes, threads};
    options.progress = progress.Callback();
    if (py::isinstance<PyMesh>(source))
    {
        const PyMesh& mesh = source.cast<const PyMesh&>();
        UtilsPolygon::PlanesResult result;
        {
            py::gil_scoped_release release;
            result = UtilsPolygon::FindPlanes(mesh.loaded().Triangles(), options);
        }
        // Has to come before MakePlanes: a callback that raised has cancelled the work, and
        // MakePlanes could then report a library error in place of the caller's own exception.
        progress.RaiseIfFailed();
        return MakePlanes(std::move(result));
    }
    // Any (n, 4, 3) float32 array in the record layout, e.g. a modified copy of mesh.triangles.
    const auto records = py::array_t<float, py::array::c_style>::ensure(source);
    // The order matters: a failed conversion gives a null array, and shape(2) would itself throw
    // on a two-dimensional one. The isinstance test looks at the original argument, so a nested
    // list that ensure() could convert is still refused.
    if (!records || records.ndim() != 3 || records.shape(1) != 4 || records.shape(2) != 3 ||
        !py::isinstance<py::array_t<float>>(source))
        throw py::type_error("find_planes() takes a Mesh or a C-contiguous (n, 4, 3) float32 array");
    // Each row of 4 x 3 floats is read in place as one record, the normal first and then three
    // vertices. `records` holds the memory until the function returns.
    const auto* triangles = reinterpret_cast<const UtilsPolygon::_Triangle*>(records.data());
    // The first dimension is the facet count: shape (2, 4, 3) is 24 floats and gives a span of 2
    // triangles.
    const std::span<const UtilsPolygon::_Triangle> span(triangles, static_cast<size_t>(records.shape(0)));
    UtilsPolygon::PlanesResult result;
    {
        py::gil_scoped_release release;
        result = UtilsPolygon::FindPlanes(span, options);
    }
    progress.RaiseIfFailed();
    return MakePlanes(std::move(result));
}

// Joined during static initialization. kProgressDoc can be used here although another source file
// defines it, because a pointer to a literal is set before any such code runs.
const std::string kFindPlanesDocText =
    std::string(R"(Groups the facets by orientation and numbers the largest groups as planes.

mesh: a Mesh, or a C-contiguous (n, 4, 3) float32 array in its layout (only the vertices are read).
max_planes: how many groups to number, largest total area first (10 unless told); a negative
    value numbers every group with a nonzero area, 0 none.
threads: 0 uses every core, 1 only the calling thread; the result is the same bit for bit.
)") +
    kProgressDoc + R"(

Returns Planes: `numbers`, one int32 plane number per triangle (0 where its group is not numbered),
and `table`, one PlaneGroup per numbered plane; `numbers, table = find_planes(mesh)` also works.
The GIL is released while the library works.)";
// Points into the string above, so it must stay below it, and the string must never change.
const char* const kFindPlanesDoc = kFindPlanesDocText.c_str();

} // namespace

void RegisterPlanes(py::module_& m)
{
    py::class_<PlaneGroup>(m, "PlaneGroup", "One numbered plane: a group of facets that face the same way.")
        .def_readonly("plane", &PlaneGroup::plane, "1 for the largest total area, then 2, 3, ...")
        .def_readonly("facets", &PlaneGroup::facets, "Facets in the group.")
        .def_readonly("area", &PlaneGroup::area,
                      "The group's total area: the single-precision sum the plane finder ranked.")
        .def_readonly("share", &PlaneGroup::share, "area over the model's total area (0 when that is 0).")
        .def_readonly("normal", &PlaneGroup::normal,
                      "The first facet's unit normal, each component truncated toward zero to four decimals.")
        .def("__repr__",
             [](const PlaneGroup& g)
             {
                 // The share goes through Python's format to get four decimals, so 0.25 prints as
                 // 0.2500; the area and normal use ShortestText instead.
                 return "PlaneGroup(plane=" + std::to_string(g.plane) +
                        ", facets=" + std::to_string(g.facets) + ", area=" + ShortestText(g.area) +
                        ", share=" + py::str("{:.4f}").format(g.share).cast<std::string>() + ", normal=(" +
                        ShortestText(g.normal[0]) + ", " + ShortestText(g.normal[1]) + ", " +
                        ShortestText(g.normal[2]) + "))";
             });

    // Iterating yields exactly two items, the numbers and the table, which is what makes unpacking
    // work. Each read of `table` builds a new list, so changing that list leaves the result as it
    // was.
    py::class_<PyPlanes>(m, "Planes", "The plane finder's result on one model.")
        .def_readonly(
            "numbers", &PyPlanes::numbers,
            "(n,) int32, read-only: each triangle's plane number, 0 where its group is not numbered.")
        .def_readonly("table", &PyPlanes::table, "The numbered groups, plane 1 first (list of PlaneGroup).")
        .def_readonly("group_count", &PyPlanes::groupCount, "Orientation groups found, numbered or not.")
        .def_readonly("model_area", &PyPlanes::modelArea,
                      "The whole model's area, the denominator of the shares.")
        .def("__iter__",
             [](const PyPlanes& p) { return py::iter(py::make_tuple(p.numbers, py::cast(p.table))); })
        .def("__repr__",
             [](const PyPlanes& p) {
                 // The first number counts all groups and the second only the table's rows, so
                 // they differ when max_planes cuts the list short.
                 return py::str("<utilspolygon.Planes {} groups, {} numbered>")
                     .format(p.groupCount, p.table.size());
             });

    // The defaults are read from the library once, at registration, so the signature agrees with
    // the module's DEFAULTS.
    m.def("find_planes", &FindPlanes, kFindPlanesDoc, py::arg("mesh"),
          py::arg("max_planes") = utilspolygon_plane_options_default().max_planes,
          py::arg("threads") = utilspolygon_plane_options_default().threads,
          py::arg("progress") = py::none());
}

} // namespace utilspolygon_python
