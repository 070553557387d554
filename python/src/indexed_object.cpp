// weld(), IndexedMesh, Checks, CheckCount and Shell: the library's indexed mesh and checks.
#include "indexed_object.h"

#include "library_error.h"
#include "mesh_arrays.h"
#include "mesh_object.h"

#include <array>
#include <memory>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>
#include <string>
#include <vector>

namespace utilspolygon_python
{
namespace py = pybind11;

namespace
{

// Python's IndexedMesh. The two arrays don't own their numbers: they point into the tables of
// `indexed`, and MakeIndexed sets all three members together so that they always describe the same
// mesh.
struct PyIndexed
{
    // Const and shared, since the array views and later check() calls, which run without the GIL,
    // all read the same object.
    std::shared_ptr<const UtilsPolygon::IndexedMesh> indexed;
    py::array vertices; // (m, 3) float32, read-only, over the library's table
    py::array faces;    // (n, 3) uint32 or uint64, read-only
};

// Holds its own copy of the facet numbers, so a CheckCount stays valid after the Checks it came
// from is gone.
struct PyCheckCount
{
    int64_t count = 0;
    std::vector<int64_t> facets;
};

// Wraps a copy of the library's Shell, so that pybind11 can give it Python properties without it
// pointing back into the analysis.
struct PyShell
{
    UtilsPolygon::Shell s;
};

// Mixed ownership: the summary and the shells are copies, while the arrays are views of the
// library's memory, kept alive through their numpy base.
struct PyChecks
{
    UtilsPolygon::AnalysisSummary summary{};
    std::vector<PyShell> shells;
    // Stays None when MakeChecks gets no facet shells; the edge slots then stay None too.
    py::object facetShells = py::none();
    // Indexed by the numeric value of EdgeKind; the properties below read 0 as boundary, 1 as
    // non-manifold and 2 as same-direction.
    py::object edges[3] = {py::none(), py::none(), py::none()};
};

// numpy needs a non-null address even for an empty array (see mesh_arrays.cpp).
uint64_t emptyTable[1];

// Wraps a row-major library table as a two-dimensional array without copying. `data` must stay
// valid for as long as `base` lives, because numpy keeps a reference to `base` and to nothing
// else.
template <class T>
py::array ReadOnlyTable(const T* data, int64_t rows, int64_t columns, const py::capsule& base)
{
    // A table without rows may have a null data pointer, so a placeholder address takes its place.
    // Nothing is read through it, because the shape has zero rows.
    const void* at = rows > 0 ? static_cast<const void*>(data) : static_cast<const void*>(emptyTable);
    // Shape first, then strides in bytes: three float columns give strides of 12 and 4, two int64
    // columns give 16 and 8. Passing `base` is what makes pybind11 refer to the memory; without a
    // base it would copy the data.
    py::array out(py::dtype::of<T>(), {static_cast<py::ssize_t>(rows), static_cast<py::ssize_t>(columns)},
                  {static_cast<py::ssize_t>(columns * sizeof(T)), static_cast<py::ssize_t>(sizeof(T))}, at,
                  base);
    // pybind11 marks an array over a capsule as writeable. Without this call Python code could
    // change the tables that the const library object still uses.
    out.attr("setflags")(py::arg("write") = false);
    return out;
}

// Turns a weld or load result into the Python object, or throws its error. It creates Python
// objects, so the callers let their GIL release end before calling it.
PyIndexed MakeIndexed(UtilsPolygon::WeldResult result)
{
    // An empty `indexed` means the library failed. The second error field is left empty because
    // there is no file path to report here.
    if (!result.indexed)
        throw LibraryError{std::move(result.error), {}};
    // Moved to its final shared home before any table address is taken, so the arrays point into
    // the object that lives on.
    auto indexed = std::make_shared<const UtilsPolygon::IndexedMesh>(std::move(result.indexed));
    PyIndexed out;
    out.indexed = indexed;
    // One capsule serves as the base of both arrays, so either of them can outlive the IndexedMesh
    // it was read from.
    const py::capsule base = OwnerCapsule(indexed);
    out.vertices = ReadOnlyTable(indexed->Vertices().data(), indexed->VertexCount(), 3, base);
    // The library settles the index width at run time, but the dtype follows from the template
    // argument, hence one call per width.
    if (indexed->IndexSize() == 8)
        out.faces = ReadOnlyTable(indexed->Faces64().data(), indexed->FaceCount(), 3, base);
    else
        out.faces = ReadOnlyTable(indexed->Faces32().data(), indexed->FaceCount(), 3, base);
    return out;
}

// Tolerance and threads are passed on unchecked; whatever the library refuses comes back in the
// result and is thrown by MakeIndexed.
PyIndexed Weld(const PyMesh& mesh, double tolerance, int32_t threads)
{
    // Declared outside the inner block so that it outlives the GIL release and can be converted
    // once the GIL is held again.
    UtilsPolygon::WeldResult result;
    {
        // Only the library call runs in this scope. No Python object may be touched until the
        // closing brace takes the GIL back.
        py::gil_scoped_release release;
        result = UtilsPolygon::Weld(mesh.loaded().mesh, UtilsPolygon::WeldOptions{tolerance, threads});
    }
    return MakeIndexed(std::move(result));
}

constexpr const char* kLoadIndexedDoc = R"(An OBJ file's own vertex table and faces, nothing merged.

path_or_bytes: a path (str or os.PathLike) or the file's contents (bytes-like). The vertices are the
file's "v" statements in file order (float32, as read); the faces are split into triangles as load()
splits them, relative references resolved, and a face with a corner that names no vertex is left
out. Read on one thread. A file that is not OBJ raises utilspolygon.Error ("rejected" for an STL).)";

// Chooses between file and memory by the argument's type, then shares MakeIndexed with weld().
PyIndexed LoadIndexed(const py::object& source)
{
    UtilsPolygon::WeldResult result;
    // Filled only on the file route, so an error for in-memory input carries no path.
    std::string path;
    // A str always counts as a path, never as file contents; anything else without __fspath__ is
    // handed to bytes().
    if (py::isinstance<py::str>(source) || py::hasattr(source, "__fspath__"))
    {
        // os.fsencode applies the file system encoding, so names that Python decoded with
        // surrogate escapes turn back into their original bytes. The result is copied into a
        // std::string while the GIL is still held.
        path = std::string(py::bytes(py::module_::import("os").attr("fsencode")(source)));
        py::gil_scoped_release release;
        result = UtilsPolygon::LoadIndexedObjFromFile(path);
    }
    else
    {
        // The contents are copied before the GIL is released, so another Python thread changing a
        // bytearray can't affect the parse. An object that bytes() refuses raises its Python error
        // here.
        const std::string bytes(py::bytes(py::module_::import("builtins").attr("bytes")(source)));
        py::gil_scoped_release release;
        result = UtilsPolygon::LoadIndexedObjFromMemory(bytes);
    }
    // Tested here, ahead of the same test in MakeIndexed, so that the error can name the file.
    if (!result.indexed)
        throw LibraryError{std::move(result.error), path};
    return MakeIndexed(std::move(result));
}

// Counterpart of MakeIndexed for analysis results, shared by both check() methods; it too needs
// the GIL.
PyChecks MakeChecks(UtilsPolygon::AnalysisResult result)
{
    if (!result.analysis)
        throw LibraryError{std::move(result.error), {}};
    // As in MakeIndexed, the analysis gets its shared home first, because the arrays below point
    // into it.
    auto analysis = std::make_shared<const UtilsPolygon::Analysis>(std::move(result.analysis));
    PyChecks out;
    out.summary = analysis->Summary();
    for (const UtilsPolygon::Shell& s : analysis->Shells())
        out.shells.push_back(PyShell{s});
    const py::capsule base = OwnerCapsule(analysis);
    const auto facetShells = analysis->FacetShells();
    // An empty list is taken to mean that no lists were kept, and then none of the four arrays is
    // made.
    if (!facetShells.empty())
    {
        // One int64 per facet, hence one dimension with a stride of 8. The enclosing test rules
        // out the empty case, so no placeholder address is needed.
        py::array shells(py::dtype::of<int64_t>(), {static_cast<py::ssize_t>(facetShells.size())},
                         {static_cast<py::ssize_t>(sizeof(int64_t))}, facetShells.data(), base);
        shells.attr("setflags")(py::arg("write") = false);
        out.facetShells = shells;
        // Runs through the three edge kinds in the order of the slots in PyChecks::edges.
        for (int kind = 0; kind < 3; ++kind)
        {
            const auto edges = analysis->Edges(static_cast<UtilsPolygon::EdgeKind>(kind));
            // Each edge is read as two adjacent int64 vertex numbers, so k edges become a (k, 2)
            // array. This relies on the library's edge type having exactly that layout. A kind
            // without faults gives a (0, 2) array, not None.
            out.edges[kind] = ReadOnlyTable(reinterpret_cast<const int64_t*>(edges.data()),
                                            static_cast<int64_t>(edges.size()), 2, base);
        }
    }
    return out;
}

// Starts from the library's defaults, so an option not set here keeps its default value.
UtilsPolygon::AnalyzeOptions Options(double tolerance, int32_t threads, bool lists)
{
    UtilsPolygon::AnalyzeOptions options;
    options.tolerance = tolerance;
    options.threads = threads;
    options.lists = lists;
    return options;
}

// Takes no tolerance and passes 0.0, as the vertices of an IndexedMesh are already settled.
PyChecks CheckIndexed(const PyIndexed& indexed, int32_t threads, bool lists)
{
    UtilsPolygon::AnalysisResult result;
    {
        py::gil_scoped_release release;
        result = UtilsPolygon::Analyze(*indexed.indexed, Options(0.0, threads, lists));
    }
    return MakeChecks(std::move(result));
}

// Works on the unwelded mesh and leaves the welding to the library, so no IndexedMesh is created
// on the way.
PyChecks CheckMesh(const PyMesh& mesh, double tolerance, int32_t threads, bool lists)
{
    UtilsPolygon::AnalysisResult result;
    {
        py::gil_scoped_release release;
        result = UtilsPolygon::Analyze(mesh.loaded().mesh, Options(tolerance, threads, lists));
    }
    return MakeChecks(std::move(result));
}

// Copies only the first example_count entries. `count` can be larger than the list: 20 faults may
// come with just 8 facet numbers.
PyCheckCount Count(const UtilsPolygon::CheckCount& c)
{
    return PyCheckCount{c.count, std::vector<int64_t>(c.examples, c.examples + c.example_count)};
}

constexpr const char* kWeldDoc = R"(Welds the mesh's corners into a shared vertex table.

tolerance: 0 (the default) makes corners equal as floats one vertex (+0 and -0 are equal; a corner
    with a NaN coordinate stays a vertex of its own); a positive value makes the corners in one
    cell of a grid of that size one vertex (cell floor(x / tolerance) per axis).
threads: 0 uses every core, 1 only the calling thread; the result is the same bit for bit.

Returns IndexedMesh: `vertices` (m, 3) float32 in order of first appearance, each the coordinates
of its first corner, and `faces` (n, 3) uint32 (uint64 beyond 2^32 - 2 corners), facet f's vertex
numbers, which also map each corner to its vertex. Both are read-only views of the library's
tables, without a copy. The GIL is released while the library works.)";

constexpr const char* kCheckDoc = R"(Runs the checks: edges, boundary and non-manifold edges, edges
two facets traverse in the same direction, shells, degenerate and duplicate facets, area and signed
volume (sums in double in a fixed order), watertight and consistently oriented.

lists: also keep the faulty edges (boundary_edge_list, ...) as (k, 2) int64 vertex pairs and each
    facet's shell (facet_shells).
threads: 0 uses every core, 1 only the calling thread; the result is the same bit for bit.)";

constexpr const char* kMeshCheckDoc = R"(Welds the mesh (tolerance as in weld) and runs the checks of
IndexedMesh.check on the result: see there.)";

// Uses the same names as the Shell properties, so a field added to one should be added to the
// other. The library's integer flags become real Python bools.
py::dict ShellDict(const UtilsPolygon::Shell& s)
{
    py::dict d;
    d["first_facet"] = s.first_facet;
    d["facets"] = s.facet_count;
    d["vertices"] = s.vertex_count;
    d["edges"] = s.edge_count;
    d["area"] = s.area;
    d["signed_volume"] = s.signed_volume;
    d["min"] = std::vector<float>(s.min, s.min + 3);
    d["max"] = std::vector<float>(s.max, s.max + 3);
    d["closed"] = s.closed != 0;
    d["oriented"] = s.oriented != 0;
    d["euler_characteristic"] = s.euler_characteristic;
    d["genus"] = s.genus;
    return d;
}

} // namespace

// Must run after the class Mesh has been added to `m`, because the last step looks it up.
// CheckCount and Shell are registered before Checks so that its signatures show their Python
// names. None of the classes has a constructor, so Python gets instances only from the functions
// here.
void RegisterIndexed(py::module_& m)
{
    py::class_<PyCheckCount>(m, "CheckCount",
                             "How often a fault occurs, and the lowest facets where it does.")
        .def_readonly("count", &PyCheckCount::count)
        .def_readonly("facets", &PyCheckCount::facets, "Up to 8 facet numbers, ascending.")
        .def("__repr__", [](const PyCheckCount& c)
             { return py::str("CheckCount(count={}, facets={})").format(c.count, py::cast(c.facets)); });

    py::class_<PyShell>(m, "Shell", "Facets connected through shared edges.")
        .def_property_readonly("first_facet", [](const PyShell& s) { return s.s.first_facet; })
        .def_property_readonly("facets", [](const PyShell& s) { return s.s.facet_count; })
        .def_property_readonly("vertices", [](const PyShell& s) { return s.s.vertex_count; })
        .def_property_readonly("edges", [](const PyShell& s) { return s.s.edge_count; })
        .def_property_readonly("area", [](const PyShell& s) { return s.s.area; })
        .def_property_readonly("signed_volume", [](const PyShell& s) { return s.s.signed_volume; })
        .def_property_readonly("min",
                               [](const PyShell& s) {
                                   // Converted to a new Python list on each read, so changing that
                                   // list leaves the shell as it was.
                                   return std::array<float, 3>{s.s.min[0], s.s.min[1], s.s.min[2]};
                               })
        .def_property_readonly("max",
                               [](const PyShell& s) {
                                   return std::array<float, 3>{s.s.max[0], s.s.max[1], s.s.max[2]};
                               })
        .def_property_readonly("closed", [](const PyShell& s) { return s.s.closed != 0; })
        .def_property_readonly("oriented", [](const PyShell& s) { return s.s.oriented != 0; })
        .def_property_readonly("euler_characteristic",
                               [](const PyShell& s) { return s.s.euler_characteristic; })
        .def_property_readonly(
            "genus", [](const PyShell& s) { return s.s.genus; },
            "For a closed, oriented shell; -1 otherwise.")
        .def("as_dict", [](const PyShell& s) { return ShellDict(s.s); })
        .def("__repr__",
             [](const PyShell& s)
             {
                 return py::str("Shell(first_facet={}, facets={}, closed={})")
                     .format(s.s.first_facet, s.s.facet_count, s.s.closed != 0);
             });

    // The fault counts are built afresh by Count on each access, and `shells` is converted to a
    // new list each time.
    py::class_<PyChecks>(m, "Checks", "What the checks found on one mesh.")
        .def_property_readonly("facets", [](const PyChecks& c) { return c.summary.facet_count; })
        .def_property_readonly("vertices", [](const PyChecks& c) { return c.summary.vertex_count; })
        .def_property_readonly("edges", [](const PyChecks& c) { return c.summary.edge_count; })
        .def_property_readonly("shell_count", [](const PyChecks& c) { return c.summary.shell_count; })
        .def_property_readonly("closed_shells",
                               [](const PyChecks& c) { return c.summary.closed_shell_count; })
        .def_readonly("shells", &PyChecks::shells, "list of Shell, in order of their lowest facet")
        .def_property_readonly("boundary_edges",
                               [](const PyChecks& c) { return Count(c.summary.boundary_edges); })
        .def_property_readonly("non_manifold_edges",
                               [](const PyChecks& c) { return Count(c.summary.non_manifold_edges); })
        .def_property_readonly("same_direction_edges",
                               [](const PyChecks& c) { return Count(c.summary.same_direction_edges); })
        .def_property_readonly("degenerate_facets",
                               [](const PyChecks& c) { return Count(c.summary.degenerate_facets); })
        .def_property_readonly("duplicate_facets",
                               [](const PyChecks& c) { return Count(c.summary.duplicate_facets); })
        .def_property_readonly("area", [](const PyChecks& c) { return c.summary.area; })
        .def_property_readonly("signed_volume", [](const PyChecks& c) { return c.summary.signed_volume; })
        .def_property_readonly("watertight", [](const PyChecks& c) { return c.summary.watertight != 0; })
        .def_property_readonly("consistently_oriented",
                               [](const PyChecks& c) { return c.summary.consistently_oriented != 0; })
        .def_readonly("facet_shells", &PyChecks::facetShells, "With lists=True: (n,) int64 shell numbers.")
        .def_property_readonly("boundary_edge_list", [](const PyChecks& c) { return c.edges[0]; })
        .def_property_readonly("non_manifold_edge_list", [](const PyChecks& c) { return c.edges[1]; })
        .def_property_readonly("same_direction_edge_list", [](const PyChecks& c) { return c.edges[2]; })
        .def(
            "as_dict",
            [](const PyChecks& c)
            {
                py::dict d;
                const UtilsPolygon::AnalysisSummary& s = c.summary;
                d["facets"] = s.facet_count;
                d["vertices"] = s.vertex_count;
                d["edges"] = s.edge_count;
                // Here "shells" is the number of shells, while the property of that name is the
                // list; the matching property is shell_count.
                d["shells"] = s.shell_count;
                d["closed_shells"] = s.closed_shell_count;
                // Builds a nested dict instead of a CheckCount, so the result holds only built-in
                // Python types.
                auto count = [](const UtilsPolygon::CheckCount& k)
                {
                    py::dict e;
                    e["count"] = k.count;
                    e["facets"] = std::vector<int64_t>(k.examples, k.examples + k.example_count);
                    return e;
                };
                d["boundary_edges"] = count(s.boundary_edges);
                d["non_manifold_edges"] = count(s.non_manifold_edges);
                d["same_direction_edges"] = count(s.same_direction_edges);
                d["degenerate_facets"] = count(s.degenerate_facets);
                d["duplicate_facets"] = count(s.duplicate_facets);
                d["area"] = s.area;
                d["signed_volume"] = s.signed_volume;
                d["watertight"] = s.watertight != 0;
                d["consistently_oriented"] = s.consistently_oriented != 0;
                return d;
            },
            "The summary as plain Python values (no shells, no lists).")
        .def("__repr__",
             [](const PyChecks& c)
             {
                 return py::str("<utilspolygon.Checks {} facets, {} shells, watertight={}>")
                     .format(c.summary.facet_count, c.summary.shell_count, c.summary.watertight != 0);
             });

    // `vertices` and `faces` hand out the stored arrays, so repeated reads give the same array
    // object, not a new view.
    py::class_<PyIndexed>(m, "IndexedMesh", "A shared vertex table and three vertex numbers per facet.")
        .def_readonly("vertices", &PyIndexed::vertices,
                      "(m, 3) float32, read-only, in order of first appearance.")
        .def_readonly("faces", &PyIndexed::faces, "(n, 3) uint32 (uint64 for very large meshes), read-only.")
        .def("check", &CheckIndexed, kCheckDoc, py::arg("threads") = 0, py::arg("lists") = false)
        .def("__len__", [](const PyIndexed& i) { return i.indexed->FaceCount(); })
        .def("__repr__",
             [](const PyIndexed& i)
             {
                 return py::str("<utilspolygon.IndexedMesh {} vertices, {} faces>")
                     .format(i.indexed->VertexCount(), i.indexed->FaceCount());
             });

    m.def("weld", &Weld, kWeldDoc, py::arg("mesh"), py::arg("tolerance") = 0.0, py::arg("threads") = 0);
    m.def("load_indexed", &LoadIndexed, kLoadIndexedDoc, py::arg("path_or_bytes"));

    // Borrows the class already registered for PyMesh, so a method can be added from this file
    // without registering the type twice. If the module has no Mesh, the lookup raises.
    auto mesh = py::reinterpret_borrow<py::class_<PyMesh>>(m.attr("Mesh"));
    // The first positional argument differs from IndexedMesh.check: check(1) means a tolerance of
    // 1.0 here, but one thread there.
    mesh.def("check", &CheckMesh, kMeshCheckDoc, py::arg("tolerance") = 0.0, py::arg("threads") = 0,
             py::arg("lists") = false);
}

} // namespace utilspolygon_python
