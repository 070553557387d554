// Mesh.save and Mesh.to_bytes over the library's writers, with the GIL released while they work.
#include "mesh_writing.h"

#include "library_error.h"
#include "mesh_object.h"

#include <optional>
#include <pybind11/stl.h>
#include <string>
#include <vector>

namespace utilspolygon_python
{
namespace py = pybind11;
using UtilsPolygon::Format;

// Names are matched exactly against FormatKey's spellings, so "OBJ" or an empty string raises
// ValueError. Format::Unknown is not among the candidates, so a caller cannot ask for "unknown" by
// name.
Format WriteFormat(const std::optional<std::string>& name, Format whenNone)
{
    if (!name)
        return whenNone;
    for (Format f : {Format::BinaryStl, Format::AsciiStl, Format::Obj})
        if (*name == FormatKey(f))
            return f;
    throw py::value_error("format must be None, 'binary_stl', 'ascii_stl' or 'obj', not '" + *name + "'");
}

// Leaves the conversion to Python's os.fsencode, which raises TypeError for an unsuitable object,
// so the GIL must be held. The returned string is a copy that can be used after the GIL is
// released.
std::string FileSystemPath(const py::object& path)
{
    const py::bytes encoded = py::module_::import("os").attr("fsencode")(path);
    return std::string(encoded);
}

namespace
{

void Save(const PyMesh& mesh, const py::object& path, const std::optional<std::string>& format,
          const std::vector<py::object>& keep, int threads)
{
    UtilsPolygon::WriteOptions options;
    // Unknown stands for None here and leaves the choice to the destination's extension.
    options.format = WriteFormat(format, Format::Unknown);
    options.threads = threads;
    // A path that cannot be converted throws here, before the writer has been called.
    for (const py::object& kept : keep)
        options.keep.push_back(FileSystemPath(kept));
    const std::string destination = FileSystemPath(path);
    // Declared outside the block below so the result survives until the GIL is held again.
    UtilsPolygon::Error error;
    {
        // From here to the end of the block no Python object may be touched; the options and the
        // destination are already plain C++ values.
        py::gil_scoped_release release;
        // a mesh rebuilt from a pickle has no file it came from, only its records
        error = mesh.loaded().mesh
                    ? UtilsPolygon::WriteToFile(mesh.loaded().mesh, destination, options)
                    : UtilsPolygon::WriteToFile(mesh.loaded().Triangles(), destination, options);
    }
    if (!error.Ok())
        throw LibraryError{std::move(error), destination};
}

// Works from Triangles(), which covers both a mesh the library owns and one rebuilt from a pickle.
py::bytes ToBytes(const PyMesh& mesh, const std::optional<std::string>& format, int threads)
{
    UtilsPolygon::WriteOptions options;
    // There is no file name to take a format from, so None has to mean a definite one.
    options.format = WriteFormat(format, Format::BinaryStl);
    options.threads = threads;
    UtilsPolygon::WriteResult written;
    {
        py::gil_scoped_release release;
        written = UtilsPolygon::WriteToMemory(mesh.loaded().Triangles(), options);
    }
    if (!written.Ok())
        throw LibraryError{std::move(written.error), std::string()};
    return py::bytes(written.bytes);
}

} // namespace

// Extends the class already stored in the module: the attribute lookup throws if Mesh has not been
// registered yet.
void RegisterMeshWriting(py::module_& m)
{
    auto mesh = py::reinterpret_borrow<py::class_<PyMesh>>(m.attr("Mesh"));
    mesh.def("save", &Save,
             "Writes the mesh to `path`: format None takes it from the extension ('.stl' binary STL,\n"
             "'.obj' OBJ), or 'binary_stl', 'ascii_stl', 'obj'. The file is written beside the\n"
             "destination and renamed over it once complete; the file the mesh was loaded from, and\n"
             "every path in `keep` (under any of their names), is never replaced: utilspolygon.Error\n"
             "with code 'not_written' then, the destination untouched. Text holds every float as the\n"
             "shortest decimal that reads back as the same float.",
             py::arg("path"), py::arg("format") = py::none(), py::arg("keep") = std::vector<py::object>(),
             py::arg("threads") = 0);
    mesh.def("to_bytes", &ToBytes,
             "The mesh as a file's bytes: 'binary_stl' (the default), 'ascii_stl' or 'obj'. Loading them\n"
             "again with centered=False gives the same vertices bit for bit.",
             py::arg("format") = py::none(), py::arg("threads") = 0);
}

} // namespace utilspolygon_python
