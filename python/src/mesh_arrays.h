// numpy arrays over memory that a C++ object owns, kept alive by the arrays themselves.
#pragma once

#include <cstdint>
#include <memory>
#include <pybind11/numpy.h>

namespace utilspolygon_python
{

// A capsule that owns one reference to `owner`: an array whose base it is keeps `owner` alive
// after every Python reference to the mesh is gone.
template <typename Owner> pybind11::capsule OwnerCapsule(std::shared_ptr<Owner> owner)
{
    auto* held = new std::shared_ptr<Owner>(std::move(owner));
    return pybind11::capsule(held, [](void* p) { delete static_cast<std::shared_ptr<Owner>*>(p); });
}

// (count, 4, 3) float32 over twelve floats per triangle (normal, v1, v2, v3), without a copy.
pybind11::array_t<float> TriangleArray(float* records, int64_t count, const pybind11::capsule& base);

// (count,) int32 over one integer per triangle, without a copy.
pybind11::array_t<int32_t> IntArray(int32_t* values, int64_t count, const pybind11::capsule& base);

} // namespace utilspolygon_python
