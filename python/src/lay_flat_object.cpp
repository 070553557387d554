// The supporting planes as small typed records, and lay_flat's placement with the moved Mesh.
#include "lay_flat_object.h"

#include "library_error.h"
#include "mesh_object.h"
#include "mesh_writing.h"

#include <array>
#include <optional>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>
#include <string>
#include <vector>

namespace utilspolygon_python
{
namespace py = pybind11;

namespace
{

// Finds the planes a mesh can rest on and lays the mesh on one of them, for Python. LayFlat and
// SaveLaidFlat first turn the plane argument into library options, then get a library handle
// through HandleOf, then run the library without the GIL and turn its error or result into Python
// objects once the GIL is back. Candidates needs no handle and works on the records directly.
// RegisterLayFlat adds the methods to the existing Mesh class, so Mesh must already be registered
// in the module.
struct PyCandidate
{
    utilspolygon_offset_plane plane;
    // An own copy, because the library result that Hull() reads from is a local of Candidates and
    // is gone when the list reaches Python.
    std::vector<double> hull; // (u, v) pairs
};

struct PyLaidFlat
{
    utilspolygon_lay_flat_result placement;
    // The moved PyMesh from LayFlat, or None from SaveLaidFlat, which has only the placement to
    // report.
    py::object mesh;
};

py::tuple Triple(const double* v) { return py::make_tuple(v[0], v[1], v[2]); }

// The library's handle of a mesh; one rebuilt from a pickle holds only its records, which a binary
// STL carries to the bit, so they are loaded again as read.
UtilsPolygon::Mesh HandleOf(const LoadedMesh& loaded, const UtilsPolygon::Mesh*& handle)
{
    // Set on both routes, but callers use it only when the returned mesh is empty. It borrows from
    // `loaded`, which must therefore outlive every use of the pointer.
    handle = &loaded.mesh;
    // An empty return value tells the caller to use *handle, so a mesh that still has its library
    // object is not written and read again.
    if (loaded.mesh)
        return UtilsPolygon::Mesh();
    UtilsPolygon::WriteOptions write;
    write.format = UtilsPolygon::Format::BinaryStl;
    UtilsPolygon::WriteResult bytes = UtilsPolygon::WriteToMemory(loaded.Triangles(), write);
    // The empty path marks an error that belongs to no file, so the Python exception gets path
    // None and a message without a prefix.
    if (!bytes.Ok())
        throw LibraryError{std::move(bytes.error), std::string()};
    UtilsPolygon::LoadOptions load;
    load.format = UtilsPolygon::Format::BinaryStl;
    // Centering here would shift the vertices, and the rotation and translation reported later
    // would then refer to other coordinates than those the caller sees in the mesh.
    load.placement = UtilsPolygon::Placement::AsRead;
    UtilsPolygon::LoadResult again = UtilsPolygon::LoadFromMemory(bytes.bytes, load);
    if (!again.Ok())
        throw LibraryError{std::move(again.error), std::string()};
    // The explicit move is needed because a member of a local object is not moved implicitly by a
    // return statement.
    return std::move(again.mesh);
}

std::vector<PyCandidate> Candidates(const PyMesh& mesh, int threads)
{
    // Declared outside the block below so that the result survives it, and the error is thrown and
    // the list built with the GIL held again.
    UtilsPolygon::OffsetPlanesResult found;
    {
        py::gil_scoped_release release;
        found =
            UtilsPolygon::FindOffsetPlanes(mesh.loaded().Triangles(), threads, UTILSPOLYGON_TESTED_PLANES);
    }
    if (!found.Ok())
        throw LibraryError{std::move(found.error), std::string()};
    std::vector<PyCandidate> candidates;
    // Keeps the order of the library's table and drops the planes not marked as supporting, so the
    // numbers in the returned list can have gaps: with planes 1 and 3 supporting, it holds just
    // those two.
    for (const utilspolygon_offset_plane& plane : found.planes.Table())
        if (plane.supporting == 1)
        {
            const auto hull = found.planes.Hull(plane);
            candidates.push_back(PyCandidate{plane, std::vector<double>(hull.begin(), hull.end())});
        }
    return candidates;
}

// The plane argument of lay_flat and save_laid_flat: 'best', a plane number or a direction.
UtilsPolygon::LayFlatOptions LayFlatOptionsOf(const py::object& plane, int threads)
{
    // The plane field carries the choice: 0 asks for the best plane, 1 or more names a plane, and
    // -1 says that the direction field decides.
    UtilsPolygon::LayFlatOptions options;
    options.threads = threads;
    if (py::isinstance<py::str>(plane))
    {
        if (plane.cast<std::string>() != "best")
            throw py::value_error("plane must be 'best', a plane number or a direction (x, y, z)");
        options.plane = 0;
    }
    else if (py::isinstance<py::int_>(plane))
    {
        const long long number = plane.cast<long long>();
        // Zero is refused because it is the internal value for 'best', and the upper limit is the
        // largest int32_t, so the cast below cannot change the number.
        if (number < 1 || number > 2147483647LL)
            throw py::value_error("a plane number is 1 or more");
        options.plane = static_cast<int32_t>(number);
    }
    else
    {
        // Whatever is neither a string nor a Python int ends up here and must convert to exactly
        // three doubles. A tuple of two numbers or a lone float such as 2.5 fails in this cast.
        const std::array<double, 3> direction = plane.cast<std::array<double, 3>>();
        options.plane = -1;
        for (int k = 0; k < 3; ++k)
            options.direction[k] = direction[static_cast<size_t>(k)];
    }
    return options;
}

PyLaidFlat LayFlat(const PyMesh& mesh, const py::object& plane, int threads)
{
    // Parsed before the handle is made, so a bad plane argument fails before a mesh without a
    // library object is written and loaded again.
    const UtilsPolygon::LayFlatOptions options = LayFlatOptionsOf(plane, threads);
    const UtilsPolygon::Mesh* handle = nullptr;
    // Must stay in scope until the library call is done, since it owns the mesh whenever *handle
    // is empty.
    const UtilsPolygon::Mesh rebuilt = HandleOf(mesh.loaded(), handle);
    UtilsPolygon::LayFlatResult laid;
    {
        py::gil_scoped_release release;
        // Both operands are const lvalues of the same type, so the choice yields a reference and
        // copies no mesh.
        laid = UtilsPolygon::LayFlat(rebuilt ? rebuilt : *handle, options);
    }
    if (!laid.Ok())
        throw LibraryError{std::move(laid.error), std::string()};
    auto loaded = std::make_shared<LoadedMesh>();
    // Info and bounds are read before the move two lines below, which takes the contents out of
    // laid.moved.
    loaded->info = laid.moved.Info();
    loaded->bounds = laid.moved.Bounds();
    loaded->mesh = std::move(laid.moved);
    // Building a PyMesh creates numpy arrays, so this has to come after the block that released
    // the GIL.
    return PyLaidFlat{laid.placement, py::cast(PyMesh(std::move(loaded)))};
}

// lay_flat and save of the moved mesh in one step, the moved mesh never made.
PyLaidFlat SaveLaidFlat(const PyMesh& mesh, const py::object& path, const py::object& plane,
                        const std::optional<std::string>& format, const std::vector<py::object>& keep,
                        int threads)
{
    const UtilsPolygon::LayFlatOptions options = LayFlatOptionsOf(plane, threads);
    UtilsPolygon::WriteOptions write;
    write.format = WriteFormat(format, UtilsPolygon::Format::Unknown);
    write.threads = threads;
    // The paths are Python objects, so they are converted to strings here, while the GIL is still
    // held.
    for (const py::object& kept : keep)
        write.keep.push_back(FileSystemPath(kept));
    const std::string destination = FileSystemPath(path);
    const UtilsPolygon::Mesh* handle = nullptr;
    const UtilsPolygon::Mesh rebuilt = HandleOf(mesh.loaded(), handle);
    UtilsPolygon::LayFlatWriteResult laid;
    {
        py::gil_scoped_release release;
        laid = UtilsPolygon::LayFlatToFile(rebuilt ? rebuilt : *handle, destination, options, write);
    }
    // Unlike in LayFlat, the error carries the destination, so the exception's message starts with
    // that path and its path attribute is set.
    if (!laid.Ok())
        throw LibraryError{std::move(laid.error), destination};
    return PyLaidFlat{laid.placement, py::none()};
}

} // namespace

void RegisterLayFlat(py::module_& m)
{
    // No constructor is bound, so Python code gets instances only from lay_flat_candidates().
    py::class_<PyCandidate>(
        m, "PlaneCandidate",
        "A plane the part can rest on: no vertex lies beyond it by more than the tolerance.")
        .def_property_readonly(
            "plane", [](const PyCandidate& c) { return c.plane.number; },
            "Its number: 1 for the model's largest plane.")
        .def_property_readonly("facets", [](const PyCandidate& c) { return c.plane.facet_count; })
        .def_property_readonly("area", [](const PyCandidate& c) { return c.plane.area; })
        .def_property_readonly(
            "normal", [](const PyCandidate& c) { return Triple(c.plane.normal); },
            "Unit normal, pointing out of the part (double).")
        .def_property_readonly(
            "center", [](const PyCandidate& c) { return Triple(c.plane.centroid); },
            "The area-weighted centroid of its facets.")
        .def_property_readonly("offset", [](const PyCandidate& c) { return c.plane.offset; })
        .def_property_readonly(
            "contact_area", [](const PyCandidate& c) { return c.plane.hull_area; },
            "The area of the convex hull of its vertices.")
        .def_property_readonly(
            "stable", [](const PyCandidate& c) { return c.plane.stable != 0; },
            "Whether the center of mass projects inside the contact hull.")
        .def_property_readonly(
            "margin", [](const PyCandidate& c) { return c.plane.margin; },
            "Distance of the projected center of mass to the hull's edge, < 0 outside.")
        .def_property_readonly(
            "hull",
            [](const PyCandidate& c)
            {
                // The flat (u, v) list has the memory order of a C-ordered two-column array, so
                // one straight copy fills it: 8 doubles become shape (4, 2), and an empty hull
                // gives (0, 2).
                py::array_t<double> hull({static_cast<py::ssize_t>(c.hull.size() / 2), py::ssize_t{2}});
                std::copy(c.hull.begin(), c.hull.end(), hull.mutable_data());
                return hull;
            },
            "(k, 2) float64: the contact hull counter-clockwise in the laid-flat x, y before centering.")
        .def("__repr__",
             [](const PyCandidate& c)
             {
                 // The area is shown with six significant digits, so 1234.5678 prints as 1234.57.
                 // The area property has the full value.
                 return py::str("<utilspolygon.PlaneCandidate {} area {:.6g} {}>")
                     .format(c.plane.number, c.plane.area, c.plane.stable ? "stable" : "not stable");
             });

    py::class_<PyLaidFlat>(m, "LaidFlat", "A part laid on one of its planes.")
        .def_readonly("mesh", &PyLaidFlat::mesh,
                      "The moved Mesh (as read placement); None from save_laid_flat, which never makes it.")
        .def_property_readonly("plane", [](const PyLaidFlat& l) { return l.placement.plane; })
        .def_property_readonly("supporting", [](const PyLaidFlat& l) { return l.placement.supporting != 0; })
        .def_property_readonly("stable", [](const PyLaidFlat& l) { return l.placement.stable != 0; })
        .def_property_readonly(
            "rotation",
            [](const PyLaidFlat& l)
            {
                // The nine doubles are taken row by row: element 5 of the library's array lands in
                // row 1, column 2.
                py::array_t<double> r({py::ssize_t{3}, py::ssize_t{3}});
                std::copy(l.placement.rotation, l.placement.rotation + 9, r.mutable_data());
                return r;
            },
            "(3, 3) float64: p' = rotation @ p + translation, then rounded to float32.")
        .def_property_readonly("translation",
                               [](const PyLaidFlat& l)
                               {
                                   // A new array is made at each access, so changing it in Python
                                   // leaves the stored placement as it was.
                                   py::array_t<double> t(3);
                                   std::copy(l.placement.translation, l.placement.translation + 3,
                                             t.mutable_data());
                                   return t;
                               })
        .def_property_readonly("contact_area", [](const PyLaidFlat& l) { return l.placement.contact_area; })
        .def_property_readonly("margin", [](const PyLaidFlat& l) { return l.placement.margin; })
        .def_property_readonly(
            "flatness", [](const PyLaidFlat& l) { return l.placement.flatness; },
            "The largest |z| of the plane's vertices after the move.");

    // Wraps the class object already in the module instead of registering PyMesh a second time. If
    // RegisterMesh has not run, the attribute lookup fails here.
    auto mesh = py::reinterpret_borrow<py::class_<PyMesh>>(m.attr("Mesh"));
    mesh.def("lay_flat_candidates", &Candidates,
             "The supporting planes (those the part can rest on), largest first: list of PlaneCandidate.",
             py::arg("threads") = 0);
    mesh.def("lay_flat", &LayFlat,
             "Lays the part on a plane: 'best' (the largest it stands on), a plane number, or a direction\n"
             "(x, y, z), the normal of the face to put down (the supporting plane within 10 degrees).\n"
             "Turns the plane's normal to -Z, puts it at z = 0 and centers x, y on the origin. Returns\n"
             "LaidFlat; utilspolygon.Error with 'invalid_argument' when there is no such plane.",
             py::arg("plane") = "best", py::arg("threads") = 0);
    mesh.def("save_laid_flat", &SaveLaidFlat,
             "lay_flat(plane) and save(path, format, keep) of the moved mesh in one step, without the\n"
             "moved mesh: a binary STL is moved block by block as it is written, so a large part costs\n"
             "no second copy. The file has the bytes of the two steps; returns LaidFlat (its mesh None).\n"
             "The destination is checked first; the file the mesh was loaded from is never replaced.",
             py::arg("path"), py::arg("plane") = "best", py::arg("format") = py::none(),
             py::arg("keep") = std::vector<py::object>(), py::arg("threads") = 0);
}

} // namespace utilspolygon_python
