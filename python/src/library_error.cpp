// utilspolygon.Error: the library's status name, line and sentence, as attributes of one class.
#include "library_error.h"

namespace utilspolygon_python
{
namespace py = pybind11;

// Turns a LibraryError thrown anywhere in the module into a Python exception. RegisterLibraryError
// creates the Error class and installs a translator, which either raises an Error with code,
// message, line and path set on it or, for a path the system refused, raises the object built by a
// Python helper. StatusKey gives the status names used for the code.
std::string StatusKey(UtilsPolygon::Status status) { return UtilsPolygon::StatusName(status); }

void RegisterLibraryError(py::module_& m)
{
    // Static because the translator captures nothing and still needs the class long after this
    // function has returned.
    static py::exception<LibraryError> type(m, "Error", PyExc_Exception);
    // Named where users catch it (and where pickle finds it when a result crosses processes).
    type.attr("__module__") = "utilspolygon";
    type.attr("__doc__") =
        "A file or buffer the library could not load, or a call it refused.\n\n"
        "Attributes:\n"
        "    code: the library's status name: 'rejected', 'unknown_format', 'unreadable',\n"
        "        'empty', 'out_of_memory', 'changed_while_read', 'invalid_argument', 'not_written'.\n"
        "    message: the library's sentence, without the path.\n"
        "    line: for a rejected ASCII STL, the 1-based line where the reader gave up; else 0.\n"
        "    path: the path that was loaded, or None for bytes.\n\n"
        "str(error) is the message, after 'path: ' when a path was loaded. A path the system\n"
        "would not let the library read raises an Error that is also the matching OSError\n"
        "(FileNotFoundError, IsADirectoryError, PermissionError, ...) with errno and filename.";
    py::register_exception_translator(
        [](std::exception_ptr thrown)
        {
            try
            {
                // An exception of another type leaves this lambda again through the rethrow, and
                // pybind11 then offers it to the next translator.
                if (thrown)
                    std::rethrow_exception(thrown);
            }
            catch (const LibraryError& e)
            {
                // The path goes back as os.fsdecode would give it, whatever bytes it holds.
                py::object path = py::none();
                py::object text = py::str(e.error.message);
                if (!e.path.empty())
                {
                    // The decoder returns a new reference, so it is stolen; borrowing it would
                    // leak one string per error.
                    path = py::reinterpret_steal<py::object>(PyUnicode_DecodeFSDefaultAndSize(
                        e.path.data(), static_cast<Py_ssize_t>(e.path.size())));
                    text = py::str("{}: {}").format(path, text);
                }
                // Needs a path, the Unreadable status and a system error number together. Without
                // any one of them the plain Error below is raised.
                if (!e.path.empty() && e.error.code == UtilsPolygon::Status::Unreadable &&
                    e.error.systemError != 0)
                {
                    // also FileNotFoundError, PermissionError, ...: the exceptions of open()
                    const py::object made =
                        py::module_::import("utilspolygon._errors")
                            .attr("file_system_error")(e.error.systemError, e.error.message, path);
                    // Raised under the object's own type, so that except clauses for that type's
                    // base classes match. PyErr_SetObject takes its own references, so `made` may
                    // go out of scope.
                    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(made.ptr())), made.ptr());
                    return;
                }
                // The instance is made by hand because the attributes must be on it before it is
                // raised.
                py::object instance = py::reinterpret_borrow<py::object>(type)(text);
                instance.attr("code") = StatusKey(e.error.code);
                instance.attr("message") = e.error.message;
                instance.attr("line") = e.error.line;
                instance.attr("path") = path;
                PyErr_SetObject(type.ptr(), instance.ptr());
            }
        });
}

} // namespace utilspolygon_python
