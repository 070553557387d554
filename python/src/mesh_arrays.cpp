// numpy views of library-owned records.
#include "mesh_arrays.h"

namespace utilspolygon_python
{
namespace py = pybind11;

namespace
{
// numpy needs a non-null address even for an empty array, or it would allocate one of its own and
// the array would no longer point into the owner.
float emptyFloats[1];
int32_t emptyInts[1];
} // namespace

py::array_t<float> TriangleArray(float* records, int64_t count, const py::capsule& base)
{
    const py::ssize_t n = static_cast<py::ssize_t>(count);
    const py::ssize_t f = sizeof(float);
    return py::array_t<float>({n, py::ssize_t{4}, py::ssize_t{3}}, {12 * f, 3 * f, f},
                              count > 0 ? records : emptyFloats, base);
}

py::array_t<int32_t> IntArray(int32_t* values, int64_t count, const py::capsule& base)
{
    return py::array_t<int32_t>({static_cast<py::ssize_t>(count)}, {py::ssize_t{sizeof(int32_t)}},
                                count > 0 ? values : emptyInts, base);
}

} // namespace utilspolygon_python
