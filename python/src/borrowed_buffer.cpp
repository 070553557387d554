// Buffer-protocol input: the exporter's own memory, read in place.
#include "borrowed_buffer.h"

#include <pybind11/pybind11.h>

namespace utilspolygon_python
{

BorrowedBuffer::BorrowedBuffer(PyObject* object)
{
    // PyBUF_SIMPLE asks for one contiguous block of bytes; a strided view is refused by the
    // exporter itself rather than copied here.
    if (PyObject_GetBuffer(object, &view_, PyBUF_SIMPLE) != 0)
        throw pybind11::error_already_set();
}

BorrowedBuffer::~BorrowedBuffer() { PyBuffer_Release(&view_); }

} // namespace utilspolygon_python
