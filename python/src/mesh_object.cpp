// load(), Mesh and Bounds.
#include "mesh_object.h"

#include "borrowed_buffer.h"
#include "float_text.h"
#include "library_error.h"
#include "mesh_arrays.h"

#include <optional>
#include <pybind11/stl.h>
#include <string>

namespace utilspolygon_python
{
namespace py = pybind11;
using UtilsPolygon::Format;

namespace
{

Format ParseFormat(const std::optional<std::string>& name)
{
    if (!name)
        return Format::Unknown;
    for (Format f : {Format::BinaryStl, Format::AsciiStl, Format::Obj})
        if (*name == FormatKey(f))
            return f;
    throw py::value_error("format must be None, 'binary_stl', 'ascii_stl' or 'obj', not '" + *name + "'");
}

bool IsPath(const py::object& source)
{
    return py::isinstance<py::str>(source) || py::hasattr(source, "__fspath__");
}

// The path as the file system sees it (os.fsencode), so any name the OS allows can be loaded.
std::string PathBytes(const py::object& source)
{
    const py::bytes encoded = py::module_::import("os").attr("fsencode")(source);
    return std::string(encoded);
}

PyMesh Load(const py::object& source, const std::optional<std::string>& format, bool centered, int threads,
            const std::optional<std::string>& name)
{
    UtilsPolygon::LoadOptions options;
    options.format = ParseFormat(format);
    options.placement = centered ? UtilsPolygon::Placement::Centered : UtilsPolygon::Placement::AsRead;
    options.threads = threads;
    if (name)
        options.nameHint = *name;

    UtilsPolygon::LoadResult result;
    std::string path;
    if (IsPath(source))
    {
        path = PathBytes(source);
        py::gil_scoped_release release;
        result = UtilsPolygon::LoadFromFile(path, options);
    }
    else
    {
        BorrowedBuffer buffer(source.ptr());
        py::gil_scoped_release release;
        result = UtilsPolygon::LoadFromMemory(buffer.data(), buffer.size(), options);
    }
    if (!result.mesh)
        throw LibraryError{std::move(result.error), path};

    auto loaded = std::make_shared<LoadedMesh>();
    loaded->info = result.mesh.Info();
    loaded->bounds = result.mesh.Bounds();
    loaded->statusMessage = std::move(result.error.message);
    loaded->mesh = std::move(result.mesh);
    return PyMesh(std::move(loaded));
}

constexpr const char* kLoadDoc = R"(Loads a binary STL, ASCII STL or Wavefront OBJ model.

path_or_bytes: a path (str or os.PathLike), read whole by the library, or any object with the
    buffer protocol (bytes, bytearray, memoryview, mmap.mmap, a C-contiguous numpy uint8 array),
    read in place without a copy and held for the duration of the call.
format: None detects the format from the bytes (the name's extension decides only where the bytes
    do not); 'binary_stl', 'ascii_stl' or 'obj' forces that reader.
centered: False (the default) keeps every vertex exactly as the file placed it; True moves the
    model so that the center of its bounding box is at the origin (the bounds are the same either
    way).
threads: 0 uses every core, 1 only the calling thread; the result is the same bit for bit.
name: a file name for detection when loading bytes.

The GIL is released while the library works, so threads can load files in parallel.
A binary STL cut short loads the triangles present (mesh.status == 'truncated', see mesh.notes).
Raises utilspolygon.Error with the library's code and message for anything it cannot load,
TypeError for an object that is neither a path nor a buffer, ValueError for an unknown format name.)";

py::tuple Detect(const py::object& source, const std::optional<std::string>& name)
{
    BorrowedBuffer buffer(source.ptr());
    UtilsPolygon::Detection detection;
    {
        py::gil_scoped_release release;
        detection = UtilsPolygon::DetectFormat(buffer.data(), buffer.size(), name.value_or(""));
    }
    return py::make_tuple(FormatKey(detection.format), detection.reason);
}

} // namespace

const char* FormatKey(Format format)
{
    switch (format)
    {
    case Format::BinaryStl: return "binary_stl";
    case Format::AsciiStl: return "ascii_stl";
    case Format::Obj: return "obj";
    default: return "unknown";
    }
}

PyMesh::PyMesh(std::shared_ptr<const LoadedMesh> loaded) : loaded_(std::move(loaded))
{
    const auto records = loaded_->mesh.Triangles();
    // The library hands out its records read-only: the arrays say so rather than invite writes.
    // an empty mesh has no records at all: its pointer is null and no member of it may be named
    float* const first = records.empty() ? nullptr : const_cast<float*>(&records.front().normal.x);
    triangles_ = TriangleArray(first, static_cast<int64_t>(records.size()), OwnerCapsule(loaded_));
    triangles_.attr("setflags")(py::arg("write") = false);
    const py::slice all{py::none(), py::none(), py::none()};
    vertices_ = triangles_[py::make_tuple(all, py::slice(1, 4, 1), all)];
    normals_ = triangles_[py::make_tuple(all, 0, all)];
}

void RegisterMesh(py::module_& m)
{
    py::class_<PyBounds>(m, "Bounds",
                         "The box of a loaded model, twelve single-precision floats.\n\n"
                         "max_x .. min_z: the centered model's half extents (+h, -h per axis);\n"
                         "src_max_x .. src_min_z: the extremes of the vertices as the file placed them.\n"
                         "A model without triangles has -inf/+inf and -3.4028235e38/+3.4028235e38.")
        .def_property_readonly("max_x", [](const PyBounds& b) { return b.b.maxX; })
        .def_property_readonly("min_x", [](const PyBounds& b) { return b.b.minX; })
        .def_property_readonly("max_y", [](const PyBounds& b) { return b.b.maxY; })
        .def_property_readonly("min_y", [](const PyBounds& b) { return b.b.minY; })
        .def_property_readonly("max_z", [](const PyBounds& b) { return b.b.maxZ; })
        .def_property_readonly("min_z", [](const PyBounds& b) { return b.b.minZ; })
        .def_property_readonly("src_max_x", [](const PyBounds& b) { return b.b.srcMaxX; })
        .def_property_readonly("src_min_x", [](const PyBounds& b) { return b.b.srcMinX; })
        .def_property_readonly("src_max_y", [](const PyBounds& b) { return b.b.srcMaxY; })
        .def_property_readonly("src_min_y", [](const PyBounds& b) { return b.b.srcMinY; })
        .def_property_readonly("src_max_z", [](const PyBounds& b) { return b.b.srcMaxZ; })
        .def_property_readonly("src_min_z", [](const PyBounds& b) { return b.b.srcMinZ; })
        .def_property_readonly(
            "array", [](const PyBounds& b) { return py::array_t<float>(12, &b.b.maxX); },
            "The twelve floats in the order above, as a new float32 array (for bit-exact checks).")
        .def("__repr__",
             [](const PyBounds& b)
             {
                 return "Bounds(as read x " + ShortestText(b.b.srcMinX) + ".." + ShortestText(b.b.srcMaxX) +
                        ", y " + ShortestText(b.b.srcMinY) + ".." + ShortestText(b.b.srcMaxY) + ", z " +
                        ShortestText(b.b.srcMinZ) + ".." + ShortestText(b.b.srcMaxZ) + ")";
             });

    py::class_<PyMesh>(m, "Mesh",
                       "A loaded model. Its arrays are views of the library's own records, without a copy,\n"
                       "and keep them alive on their own; they are read-only (copy() to change them).")
        .def_property_readonly("triangles", &PyMesh::triangles,
                               "(n, 4, 3) float32: per triangle its normal, then v1, v2, v3 (x, y, z each).")
        .def_property_readonly("vertices", &PyMesh::vertices,
                               "(n, 3, 3) float32 view: v1, v2, v3 of each triangle.")
        .def_property_readonly(
            "normals", &PyMesh::normals,
            "(n, 3) float32 view: the unit normal recomputed from the vertices, or 0, 0, 0.")
        .def_property_readonly(
            "bounds", [](const PyMesh& mesh) { return PyBounds{mesh.loaded().bounds}; },
            "The model's Bounds.")
        .def_property_readonly(
            "format", [](const PyMesh& mesh) { return FormatKey(mesh.loaded().info.format); },
            "'binary_stl', 'ascii_stl' or 'obj'.")
        .def_property_readonly(
            "detected_by", [](const PyMesh& mesh) { return mesh.loaded().info.detectedBy; },
            "Why the library chose the format.")
        .def_property_readonly(
            "status", [](const PyMesh& mesh) { return StatusKey(mesh.loaded().info.status); },
            "'ok', or 'truncated' for a binary STL cut short (the mesh holds the triangles present).")
        .def_property_readonly(
            "status_message", [](const PyMesh& mesh) { return mesh.loaded().statusMessage; },
            "The library's sentence for a status other than 'ok' (what a truncated file lacks); '' for 'ok'.")
        .def_property_readonly(
            "centered",
            [](const PyMesh& mesh)
            { return mesh.loaded().info.placement == UtilsPolygon::Placement::Centered; },
            "Whether the vertices were moved to center the model (load(centered=...)).")
        .def_property_readonly(
            "triangle_count", [](const PyMesh& mesh) { return mesh.loaded().info.triangleCount; },
            "Triangles in the mesh (64-bit).")
        .def_property_readonly(
            "count", [](const PyMesh& mesh) { return mesh.loaded().info.count; },
            "The count that sized the allocation: the text formats' count step, or the binary STL header "
            "count.")
        .def_property_readonly(
            "header_count", [](const PyMesh& mesh) { return mesh.loaded().info.headerCount; },
            "Binary STL: the signed count at byte 80; 0 for the text formats.")
        .def_property_readonly(
            "complete_records", [](const PyMesh& mesh) { return mesh.loaded().info.completeRecords; },
            "Binary STL: the records whose normal and vertices lie inside the file; 0 for the text formats.")
        .def_property_readonly(
            "size_bytes", [](const PyMesh& mesh) { return mesh.loaded().info.sourceSize; }, "Bytes read.")
        .def_property_readonly(
            "notes", [](const PyMesh& mesh) { return mesh.loaded().info.notes; },
            "Sentences about what the reader made of the file (why count and fill differ, ...).")
        .def("__len__", [](const PyMesh& mesh) { return mesh.loaded().info.triangleCount; })
        .def("__repr__",
             [](const PyMesh& mesh)
             {
                 return py::str("<utilspolygon.Mesh {} with {} triangles>")
                     .format(FormatKey(mesh.loaded().info.format), mesh.loaded().info.triangleCount);
             });

    const utilspolygon_load_options defaults = utilspolygon_load_options_default();
    m.def("load", &Load, kLoadDoc, py::arg("path_or_bytes"), py::arg("format") = py::none(),
          py::arg("centered") = defaults.placement == UTILSPOLYGON_PLACEMENT_CENTERED,
          py::arg("threads") = defaults.threads, py::arg("name") = py::none());
    m.def("detect", &Detect,
          "The library's format detection on a bytes-like object: 'binary_stl', 'ascii_stl', 'obj' or\n"
          "'unknown', and why. `name` is a file name whose extension decides only where the bytes do not.",
          py::arg("data"), py::arg("name") = py::none());
}

} // namespace utilspolygon_python
