// load(), Mesh and Bounds.
#include "mesh_object.h"

#include "borrowed_buffer.h"
#include "float_text.h"
#include "library_error.h"
#include "mesh_arrays.h"
#include "progress_callback.h"

#include <cstring>
#include <optional>
#include <pybind11/stl.h>
#include <string>

namespace utilspolygon_python
{
namespace py = pybind11;
using UtilsPolygon::Format;

namespace
{

// Loads models from paths, buffers and file objects and hands their records to Python as numpy
// arrays. Load and LoadInto take the same route: keywords become library options, the source is
// classed as path, file object or buffer, the library runs without the GIL, and the progress
// callback is checked before the library's own error. Load moves its result into a shared
// LoadedMesh that a PyMesh and its arrays keep alive together, while LoadInto fills the caller's
// array. Pickling copies the records to bytes and back into a LoadedMesh that has no library
// object.
Format ParseFormat(const std::optional<std::string>& name)
{
    if (!name)
        return Format::Unknown;
    // Comparing with FormatKey keeps the accepted names equal to those reported by Mesh.format.
    // 'unknown' is not in the list, so it is refused like any other word.
    for (Format f : {Format::BinaryStl, Format::AsciiStl, Format::Obj})
        if (*name == FormatKey(f))
            return f;
    throw py::value_error("format must be None, 'binary_stl', 'ascii_stl' or 'obj', not '" + *name + "'");
}

// The match is exact, so 'Standard' with a capital is refused. The ValueError comes before any
// part of the source is read.
UtilsPolygon::Grammar ParseGrammar(const std::string& name)
{
    if (name == "standard")
        return UtilsPolygon::Grammar::Standard;
    if (name == "specified")
        return UtilsPolygon::Grammar::Specified;
    throw py::value_error("grammar must be 'standard' or 'specified', not '" + name + "'");
}

// (name, first, count) per part; a name that is not UTF-8 keeps its other characters.
py::list PartList(const std::vector<UtilsPolygon::MeshPart>& parts)
{
    py::list list;
    for (const UtilsPolygon::MeshPart& part : parts)
    {
        // Each invalid byte sequence becomes the replacement character instead of an error, so one
        // odd name does not make the whole list unreadable.
        py::object name = py::reinterpret_steal<py::object>(
            PyUnicode_DecodeUTF8(part.name.data(), static_cast<Py_ssize_t>(part.name.size()), "replace"));
        // With "replace" a null result means a failure such as lack of memory. The Python error is
        // already set, and this passes it on.
        if (!name)
            throw py::error_already_set();
        list.append(py::make_tuple(name, part.first, part.count));
    }
    return list;
}

bool IsPath(const py::object& source)
{
    // A bytes object has no __fspath__, so it is not taken for a path here, although os.fsencode
    // would accept one.
    return py::isinstance<py::str>(source) || py::hasattr(source, "__fspath__");
}

// The path as the file system sees it (os.fsencode), so any name the OS allows can be loaded.
std::string PathBytes(const py::object& source)
{
    // This runs Python code, including the object's own __fspath__, so callers do it before they
    // release the GIL.
    const py::bytes encoded = py::module_::import("os").attr("fsencode")(source);
    return std::string(encoded);
}

bool IsFileObject(const py::object& source)
{
    // The buffer test comes first because an mmap has read() as well: it is to be used in place,
    // not copied through read(). An io.BytesIO does not offer the buffer protocol itself, so it
    // counts as a file object.
    return !PyObject_CheckBuffer(source.ptr()) &&
           (py::hasattr(source, "read") || py::hasattr(source, "readinto"));
}

// The rest of a binary file object's contents, as one object with the buffer protocol.
py::object ReadFileObject(const py::object& file)
{
    // Reading starts at the file's current position, and the file is left where the reading
    // stopped.
    py::object data;
    if (py::hasattr(file, "read"))
        data = file.attr("read")();
    else
    {
        // readinto alone (a raw stream): chunks until it reports the end
        const py::object bytearray = py::module_::import("builtins").attr("bytearray");
        py::object all = bytearray();
        for (;;)
        {
            // Each round offers 1 << 20 = 1048576 bytes and may get fewer.
            const py::object chunk = bytearray(1 << 20);
            const py::object n = file.attr("readinto")(chunk);
            // Zero is the end of the stream, and None means that a non-blocking stream has nothing
            // to give now. Both end the loop with what has been gathered.
            if (n.is_none() || n.cast<int64_t>() <= 0)
                break;
            // Only the filled front of the chunk is added. If readinto() reports 1000, then 1000
            // bytes go in and the unused rest of the chunk stays out.
            all.attr("extend")(py::memoryview(chunk)[py::slice(0, n.cast<py::ssize_t>(), 1)]);
        }
        data = all;
    }
    // A file opened in text mode returns str, which has no buffer, and is stopped here with advice
    // instead of failing later with a less helpful message.
    if (!PyObject_CheckBuffer(data.ptr()))
        throw py::type_error("the file object's read() returned " +
                             std::string(py::str(py::type::of(data).attr("__name__"))) +
                             ", not bytes: open the file in binary mode ('rb')");
    return data;
}

// A short run of bytes without line breaks that fails to load was most likely meant as a path.
std::string BytesAsPathHint(const BorrowedBuffer& buffer)
{
    // A view without a copy, valid only while `buffer` is held.
    const std::string_view bytes(buffer.data(), static_cast<size_t>(buffer.size()));
    // The length 3 is given because the set starts with a NUL, which would otherwise end the
    // string and leave nothing to search for. For b"part.stl", with 8 bytes and none of the three
    // characters, the hint is returned; for 5000 bytes it is not.
    if (bytes.empty() || bytes.size() > 4096 ||
        bytes.find_first_of(std::string_view("\0\n\r", 3)) != bytes.npos)
        return {};
    return "; bytes are read as a model's contents: give a path as str or pathlib.Path";
}

// load()'s and load_into()'s keyword arguments as the library's options.
UtilsPolygon::LoadOptions OptionsOf(const std::optional<std::string>& format, bool centered, int threads,
                                    const std::optional<std::string>& name, const std::string& grammar,
                                    PythonProgress& progress)
{
    UtilsPolygon::LoadOptions options;
    // The grammar is parsed before the format, so when both names are wrong the ValueError is
    // about the grammar.
    options.grammar = ParseGrammar(grammar);
    options.progress = progress.Callback();
    options.format = ParseFormat(format);
    options.placement = centered ? UtilsPolygon::Placement::Centered : UtilsPolygon::Placement::AsRead;
    options.threads = threads;
    // Without a name the hint keeps its default, and Load and LoadInto may then fill it from a
    // file object's own name.
    if (name)
        options.nameHint = *name;
    return options;
}

PyMesh Load(const py::object& source, const std::optional<std::string>& format, bool centered, int threads,
            const std::optional<std::string>& name, const std::string& grammar,
            const py::object& progressCallable)
{
    PythonProgress progress(progressCallable);
    // Not const, because the branch for file objects may still add a name hint.
    UtilsPolygon::LoadOptions options = OptionsOf(format, centered, threads, name, grammar, progress);

    // Result and path live outside the branches, since the error check and the building of the
    // mesh below serve both kinds of source.
    UtilsPolygon::LoadResult result;
    std::string path;
    if (IsPath(source))
    {
        path = PathBytes(source);
        {
            py::gil_scoped_release release;
            result = UtilsPolygon::LoadFromFile(path, options);
        }
        // Done with the GIL held again and before the result is looked at, so a failure in the
        // caller's callback is reported ahead of whatever status the interrupted load ended with.
        progress.RaiseIfFailed();
    }
    else
    {
        // Holds its own reference, so data produced by ReadFileObject stays alive for as long as
        // the buffer below borrows it.
        py::object contents = source;
        if (IsFileObject(source))
        {
            contents = ReadFileObject(source);
            // the file's own name guides the detection, as a path's does
            if (!name && py::hasattr(source, "name") && py::isinstance<py::str>(source.attr("name")))
                options.nameHint = source.attr("name").cast<std::string>();
        }
        // Created and destroyed outside the inner block, because taking and giving back a Python
        // buffer needs the GIL.
        BorrowedBuffer buffer(contents.ptr());
        {
            py::gil_scoped_release release;
            result = UtilsPolygon::LoadFromMemory(buffer.data(), buffer.size(), options);
        }
        progress.RaiseIfFailed();
        // The hint is only for bytes the caller passed directly. After reading a file object,
        // `contents` is another object, and advice about paths would be out of place.
        if (result.error.code == UtilsPolygon::Status::UnknownFormat && contents.is(source))
            result.error.message += BytesAsPathHint(buffer);
    }
    // Tests the mesh and not the status, so a truncated file that still gave a mesh gets through.
    // An empty path means that the source was not a path.
    if (!result.mesh)
        throw LibraryError{std::move(result.error), path};

    auto loaded = std::make_shared<LoadedMesh>();
    // Info and bounds are copied out before result.mesh is moved from below.
    loaded->info = result.mesh.Info();
    loaded->bounds = result.mesh.Bounds();
    // For a truncated load this keeps the library's sentence, which Python then reads as
    // status_message.
    loaded->statusMessage = std::move(result.error.message);
    loaded->mesh = std::move(result.mesh);
    return PyMesh(std::move(loaded));
}

// What load_into() gives: the records written to the caller's array and what the load found out.
struct PyLoadedInto
{
    UtilsPolygon::LoadIntoResult result;
    // As a view it refers to the caller's array and keeps it alive, so this object stays usable
    // after the caller drops `out`.
    py::object triangles; // out[:count], or None when only the count was asked for
};

// The caller's array for load_into(): float32 in the machine's byte order, (n, 4, 3) or (n, 12),
// C-contiguous, aligned and writeable, as numpy's own out= arguments are checked.
std::span<UtilsPolygon::_Triangle> CheckedOut(const py::object& out)
{
    if (!py::isinstance<py::array>(out))
        throw py::type_error("out must be a numpy array of float32 of shape (n, 4, 3) or (n, 12), not " +
                             std::string(py::str(py::type::of(out).attr("__name__"))));
    // Wraps the same Python object and takes a new reference. Converting it could make a copy, and
    // the rows would then be written where the caller never sees them.
    py::array array = py::reinterpret_borrow<py::array>(out);
    // The comparison includes the byte order, so float32 stored in the other order is refused
    // although its items are also four bytes long.
    if (!array.dtype().equal(py::dtype::of<float>()))
        throw py::type_error("out must have dtype float32 in the machine's byte order, not " +
                             std::string(py::str(array.dtype())));
    // Both shapes describe the same memory, twelve floats in sequence per row. An array with no
    // rows passes too, so (0, 12) is accepted.
    const bool shaped = (array.ndim() == 3 && array.shape(1) == 4 && array.shape(2) == 3) ||
                        (array.ndim() == 2 && array.shape(1) == 12);
    if (!shaped)
        throw py::value_error("out must have shape (n, 4, 3) or (n, 12), not " +
                              std::string(py::str(out.attr("shape"))));
    const int flags = array.flags();
    // The library writes records back to back. Every second row of a (10, 12) array has shape (5,
    // 12) but skips 48 bytes after each row, so it is refused here.
    if ((flags & py::array::c_style) == 0)
        throw py::value_error("out must be C-contiguous (numpy.ascontiguousarray makes a copy that is)");
    if (!array.writeable())
        throw py::value_error("out is read-only");
    if ((flags & py::detail::npy_api::NPY_ARRAY_ALIGNED_) == 0)
        throw py::value_error("out is not aligned for float32");
    // The memory is treated as an array of records from here on, which holds only because type,
    // shape, contiguity and alignment were all checked above.
    auto* first = static_cast<UtilsPolygon::_Triangle*>(array.mutable_data());
    // The length is counted in records, not floats: an array of shape (5, 12) gives 5.
    return {first, static_cast<size_t>(array.shape(0))};
}

PyLoadedInto LoadInto(const py::object& source, const py::object& out,
                      const std::optional<std::string>& format, bool centered, int threads,
                      const std::optional<std::string>& name, const std::string& grammar,
                      const py::object& progressCallable)
{
    // checked before anything is read: the array is held (so it cannot be resized) for the call
    const std::span<UtilsPolygon::_Triangle> into =
        out.is_none() ? std::span<UtilsPolygon::_Triangle>() : CheckedOut(out);
    PythonProgress progress(progressCallable);
    // Bad keyword values raise here, before the source is opened or read.
    const UtilsPolygon::LoadOptions options = OptionsOf(format, centered, threads, name, grammar, progress);
    PyLoadedInto loaded;
    std::string path;
    if (IsPath(source))
    {
        path = PathBytes(source);
        // Ends with this branch, so the GIL is held again for the progress check, the error and
        // the slicing that follow.
        py::gil_scoped_release release;
        loaded.result = UtilsPolygon::LoadFromFileInto(path, into, options);
    }
    else
    {
        // A copy, because `options` is const. The name hint is the only field that may change.
        UtilsPolygon::LoadOptions named = options;
        py::object contents = source;
        if (IsFileObject(source))
        {
            contents = ReadFileObject(source);
            // An explicit name argument wins. The type check matters because a file opened from a
            // descriptor has an integer as its name.
            if (!name && py::hasattr(source, "name") && py::isinstance<py::str>(source.attr("name")))
                named.nameHint = source.attr("name").cast<std::string>();
        }
        BorrowedBuffer buffer(contents.ptr());
        // Declared after `buffer` and so destroyed before it, which means the GIL is back when the
        // buffer is given up. Swapping the two lines would release a Python buffer without the
        // GIL.
        py::gil_scoped_release release;
        loaded.result = UtilsPolygon::LoadFromMemoryInto(buffer.data(), buffer.size(), into, named);
    }
    progress.RaiseIfFailed();
    // A truncated load counts as a result and reaches the caller through the status property.
    // Every other failure is thrown.
    if (!loaded.result.Ok() && loaded.result.error.code != UtilsPolygon::Status::Truncated)
        throw LibraryError{std::move(loaded.result.error), path};
    // Slicing gives a view, not a copy: with 100 rows in `out` and 60 triangles loaded, it covers
    // rows 0 to 59. An array of shape (n, 12) keeps its twelve columns in the view.
    loaded.triangles = out.is_none()
                           ? py::object(py::none())
                           : out[py::slice(0, static_cast<py::ssize_t>(loaded.result.triangleCount), 1)];
    return loaded;
}

const char* const kLoadIntoDoc =
    R"(Loads a model into the caller's own array, as load() reads it, bit for bit.

out: a writeable, C-contiguous numpy array of float32 of shape (n, 4, 3) or (n, 12): one row per
    triangle (normal, v1, v2, v3), n at least the load's count; or None to ask for the count alone
    (result.needed; a text file is read whole for it, a binary STL only its header). Nothing of the
    triangles' size is allocated: repeated loads into the same array need no fresh memory.
The other arguments are load()'s. Returns a LoadedInto: count (rows written, out[:count]),
needed, triangles (the view out[:count]), bounds, format and status ('ok' or 'truncated').
Raises utilspolygon.Error with status 'buffer_too_small' when out has fewer rows than the load
needs (out is not written), and load()'s errors otherwise; after an error out's content is
unspecified (a file that changed while it was read may have been written in part). TypeError for
an out that is not a float32 numpy array, ValueError for its shape, layout or a read-only array.
The GIL is released while the library works.)";

// A std::string and not a literal, because the shared progress text is inserted in the middle when
// the module is loaded.
const std::string kLoadDocText = std::string(R"(Loads a binary STL, ASCII STL or Wavefront OBJ model.

path_or_bytes: a path (str or os.PathLike), read whole by the library; or the model's contents:
    any object with the buffer protocol (bytes, bytearray, memoryview, mmap.mmap, a C-contiguous
    numpy uint8 array), read in place without a copy and held for the duration of the call, or a
    binary file object (anything with read() or readinto()), read to its end. Bytes are always
    contents, never a path.
format: None detects the format from the bytes (the name's extension decides only where the bytes
    do not); 'binary_stl', 'ascii_stl' or 'obj' forces that reader.
centered: False (the default) keeps every vertex exactly as the file placed it; True moves the
    model so that the center of its bounding box is at the origin (the bounds are the same either
    way).
threads: 0 uses every core, 1 only the calling thread; the result is the same bit for bit.
name: a file name for detection when loading bytes.
grammar: 'standard' reads the text formats as their writers mean them (any white space, keywords in
    any case, several solids; OBJ faces that name no vertex left out, with a note); 'specified'
    applies exactly the LibraryOpenGL class's byte rules and gives its bits.
)") + kProgressDoc + R"(

The GIL is released while the library works, so threads can load files in parallel.
A binary STL cut short loads the triangles present (mesh.status == 'truncated', see mesh.notes).
Raises utilspolygon.Error with the library's code and message for anything it cannot load; for
a path the system refuses, an Error that is also the matching OSError (FileNotFoundError,
IsADirectoryError, PermissionError, NotADirectoryError) with errno and filename. TypeError for an
object that is none of the above or a file opened in text mode, ValueError for an unknown format.)";
// Points into the string above and so must be defined after it: objects in one source file are
// initialized in the order of their definitions.
const char* const kLoadDoc = kLoadDocText.c_str();

py::tuple Detect(const py::object& source, const std::optional<std::string>& name)
{
    // The source is used as a buffer straight away. Unlike in Load, no path is opened and no file
    // object is read.
    BorrowedBuffer buffer(source.ptr());
    UtilsPolygon::Detection detection;
    {
        py::gil_scoped_release release;
        // Without a name an empty hint is passed on.
        detection = UtilsPolygon::DetectFormat(buffer.data(), buffer.size(), name.value_or(""));
    }
    return py::make_tuple(FormatKey(detection.format), detection.reason);
}

// A mesh crosses processes (pickle, multiprocessing, Dask) as its records and what the load found
// out; the copy is bit for bit the original.
py::tuple MeshState(const PyMesh& mesh)
{
    const LoadedMesh& m = mesh.loaded();
    const auto records = m.Triangles();
    // The records go in as raw memory, 48 bytes per triangle, which is what makes the copy exact
    // to the bit.
    const py::bytes triangles(reinterpret_cast<const char*>(records.data()), records.size_bytes());
    const py::bytes bounds(reinterpret_cast<const char*>(&m.bounds), sizeof m.bounds);
    const UtilsPolygon::MeshInfo& i = m.info;
    // The leading 1 is the layout's version. MeshFromState reads these thirteen entries by
    // position, so a change in their order or number has to be made in both functions, together
    // with the version. The triangle count is left out because the size of the records gives it.
    return py::make_tuple(1, triangles, bounds, static_cast<int32_t>(i.format),
                          static_cast<int32_t>(i.placement), static_cast<int32_t>(i.status), i.count,
                          i.headerCount, i.completeRecords, i.sourceSize, i.detectedBy, i.notes,
                          m.statusMessage);
}

PyMesh MeshFromState(const py::tuple& state)
{
    // The size is tested first, so state[0] is read only from a tuple that has entries.
    if (state.size() != 13 || state[0].cast<int>() != 1)
        throw py::value_error("not the state of a utilspolygon.Mesh of this version");
    auto loaded = std::make_shared<LoadedMesh>();
    const std::string triangles = state[1].cast<std::string>();
    const std::string bounds = state[2].cast<std::string>();
    // Checked before any memory is copied. With 48 bytes per record, 96 bytes are two triangles
    // and 100 bytes are refused; the bounds must match their struct exactly, or the copy below
    // would read or write past an end.
    if (triangles.size() % sizeof(UtilsPolygon::_Triangle) != 0 || bounds.size() != sizeof loaded->bounds)
        throw py::value_error("the state of a utilspolygon.Mesh has records of the wrong size");
    // The records go to `copied` and `mesh` stays empty. HandleOf in the lay-flat code recognizes
    // this state and has the library load the records again when it needs a handle.
    loaded->copied.resize(triangles.size() / sizeof(UtilsPolygon::_Triangle));
    std::memcpy(static_cast<void*>(loaded->copied.data()), triangles.data(), triangles.size());
    std::memcpy(&loaded->bounds, bounds.data(), sizeof loaded->bounds);
    UtilsPolygon::MeshInfo& i = loaded->info;
    i.format = static_cast<Format>(state[3].cast<int32_t>());
    i.placement = static_cast<UtilsPolygon::Placement>(state[4].cast<int32_t>());
    i.status = static_cast<UtilsPolygon::Status>(state[5].cast<int32_t>());
    // Derived from the records actually present, so the count and the arrays cannot disagree.
    i.triangleCount = static_cast<int64_t>(loaded->copied.size());
    i.count = state[6].cast<int64_t>();
    i.headerCount = state[7].cast<int64_t>();
    i.completeRecords = state[8].cast<int64_t>();
    i.sourceSize = state[9].cast<int64_t>();
    i.detectedBy = state[10].cast<std::string>();
    i.notes = state[11].cast<std::vector<std::string>>();
    loaded->statusMessage = state[12].cast<std::string>();
    return PyMesh(std::move(loaded));
}

} // namespace

const char* FormatKey(Format format)
{
    // Returns string literals, so the pointers stay valid for the life of the program. A value
    // outside the three formats gives "unknown".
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
    // Goes through loaded_, since the parameter has been moved from and is null by now.
    const auto records = loaded_->Triangles();
    // The library hands out its records read-only: the arrays say so rather than invite writes.
    // an empty mesh has no records at all: its pointer is null and no member of it may be named
    float* const first = records.empty() ? nullptr : const_cast<float*>(&records.front().normal.x);
    // The capsule holds a shared reference of its own, so an array kept in Python still has its
    // records after the PyMesh is gone.
    triangles_ = TriangleArray(first, static_cast<int64_t>(records.size()), OwnerCapsule(loaded_));
    // Must come before the two slices below: a numpy view takes its writeable flag from its parent
    // when it is made, so views made earlier would stay writeable.
    triangles_.attr("setflags")(py::arg("write") = false);
    const py::slice all{py::none(), py::none(), py::none()};
    // Rows 1, 2 and 3 of the second axis are the vertices, so the shape is (n, 3, 3). The range
    // keeps the axis.
    vertices_ = triangles_[py::make_tuple(all, py::slice(1, 4, 1), all)];
    // A plain index removes the axis, so row 0 of each record gives shape (n, 3).
    normals_ = triangles_[py::make_tuple(all, 0, all)];
}

void RegisterMesh(py::module_& m)
{
    // The array property copies twelve floats in one run starting at maxX, so it relies on the
    // members of the bounds struct lying next to each other in the order listed in the text below.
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

    // The three array properties return what the constructor made, so repeated access creates no
    // new views of the records.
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
        .def_property_readonly(
            "grammar",
            [](const PyMesh& mesh) {
                // There are only two names, so any grammar other than Standard is shown as
                // 'specified'.
                return mesh.loaded().info.grammar == UtilsPolygon::Grammar::Standard ? "standard"
                                                                                     : "specified";
            },
            "The grammar that read the text: 'standard' or 'specified' (load(grammar=...)).")
        .def_property_readonly(
            "parts", [](const PyMesh& mesh) { return PartList(mesh.loaded().info.parts); },
            "The solids of an ASCII STL, the groups and objects (g, o) of an OBJ, in file order: a list\n"
            "of (name, first, count), the part being triangles[first:first + count]. Standard grammar only.")
        .def("__len__", [](const PyMesh& mesh) { return mesh.loaded().info.triangleCount; })
        .def(py::pickle(&MeshState, &MeshFromState))
        .def("__repr__",
             [](const PyMesh& mesh)
             {
                 return py::str("<utilspolygon.Mesh {} with {} triangles>")
                     .format(FormatKey(mesh.loaded().info.format), mesh.loaded().info.triangleCount);
             });

    // The default keyword values are taken from the library, so the Python signatures follow it if
    // its own defaults change.
    const utilspolygon_load_options defaults = utilspolygon_load_options_default();
    m.def("load", &Load, kLoadDoc, py::arg("path_or_bytes"), py::arg("format") = py::none(),
          py::arg("centered") = defaults.placement == UTILSPOLYGON_PLACEMENT_CENTERED,
          py::arg("threads") = defaults.threads, py::arg("name") = py::none(),
          py::arg("grammar") = defaults.grammar == UTILSPOLYGON_GRAMMAR_STANDARD ? "standard" : "specified",
          py::arg("progress") = py::none());
    // Has no constructor for Python, so instances come only from load_into().
    py::class_<PyLoadedInto>(m, "LoadedInto", "What load_into() wrote to the caller's array.")
        .def_property_readonly(
            "count", [](const PyLoadedInto& r) { return r.result.triangleCount; },
            "Rows written: out[:count].")
        .def_property_readonly(
            "needed", [](const PyLoadedInto& r) { return r.result.needed; },
            "Rows the load needs in out: the binary STL records present, a text format's count.")
        .def_property_readonly(
            "triangles", [](const PyLoadedInto& r) { return r.triangles; },
            "out[:count], a view of the caller's array (None when only the count was asked for).")
        .def_property_readonly("bounds", [](const PyLoadedInto& r) { return PyBounds{r.result.bounds}; })
        .def_property_readonly("format", [](const PyLoadedInto& r) { return FormatKey(r.result.format); })
        .def_property_readonly(
            "status", [](const PyLoadedInto& r) { return StatusKey(r.result.status); },
            "'ok', or 'truncated' for a binary STL cut short.")
        .def("__repr__",
             [](const PyLoadedInto& r)
             {
                 return py::str("<utilspolygon.LoadedInto {} with {} triangles, {} needed>")
                     .format(FormatKey(r.result.format), r.result.triangleCount, r.result.needed);
             });
    // `out` has no default on purpose of the call's meaning: asking for the count alone takes an
    // explicit None, so a forgotten array raises a TypeError instead of quietly loading nothing.
    m.def("load_into", &LoadInto, kLoadIntoDoc, py::arg("path_or_bytes"), py::arg("out"),
          py::arg("format") = py::none(),
          py::arg("centered") = defaults.placement == UTILSPOLYGON_PLACEMENT_CENTERED,
          py::arg("threads") = defaults.threads, py::arg("name") = py::none(),
          py::arg("grammar") = defaults.grammar == UTILSPOLYGON_GRAMMAR_STANDARD ? "standard" : "specified",
          py::arg("progress") = py::none());
    m.def("detect", &Detect,
          "The library's format detection on a bytes-like object: 'binary_stl', 'ascii_stl', 'obj' or\n"
          "'unknown', and why. `name` is a file name whose extension decides only where the bytes do not.",
          py::arg("data"), py::arg("name") = py::none());
}

} // namespace utilspolygon_python
