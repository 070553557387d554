// A read-only view of any object with the buffer protocol, held without copying the bytes.
#pragma once

#include <Python.h>
#include <cstdint>

namespace utilspolygon_python
{

// Holds the exporter's buffer for the lifetime of the object: bytes, bytearray, memoryview, mmap,
// a numpy array... While it is held a bytearray cannot be resized, so the bytes cannot move under
// a call that runs without the GIL. Construct and destroy it with the GIL held.
class BorrowedBuffer
{
  public:
    // Throws pybind11::error_already_set when `object` exports no C-contiguous buffer.
    explicit BorrowedBuffer(PyObject* object);
    ~BorrowedBuffer();
    BorrowedBuffer(const BorrowedBuffer&) = delete;
    BorrowedBuffer& operator=(const BorrowedBuffer&) = delete;

    const char* data() const { return static_cast<const char*>(view_.buf); }
    int64_t size() const { return static_cast<int64_t>(view_.len); }

  private:
    Py_buffer view_{};
};

} // namespace utilspolygon_python
