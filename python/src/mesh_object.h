// utilspolygon.Mesh and load(): a library-owned mesh seen as numpy arrays.
#pragma once

#include <memory>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <span>
#include <string>
#include <utilspolygon/Mesh.h>
#include <vector>

namespace utilspolygon_python
{

// The library's mesh with what the load found out; shared by the Python object and every array
// made from its triangles, and freed when the last of them goes. A mesh rebuilt from a pickle holds
// its records itself, in `copied`.
struct LoadedMesh
{
    UtilsPolygon::Mesh mesh;
    std::vector<UtilsPolygon::_Triangle> copied;
    UtilsPolygon::MeshInfo info;
    UtilsPolygon::_MinMax bounds{};
    std::string statusMessage; // what a truncated load lacks; empty for a complete one

    std::span<const UtilsPolygon::_Triangle> Triangles() const
    {
        return mesh ? mesh.Triangles() : std::span<const UtilsPolygon::_Triangle>(copied);
    }
};

class PyMesh
{
  public:
    explicit PyMesh(std::shared_ptr<const LoadedMesh> loaded);

    const LoadedMesh& loaded() const { return *loaded_; }
    const pybind11::array& triangles() const { return triangles_; }
    const pybind11::array& vertices() const { return vertices_; }
    const pybind11::array& normals() const { return normals_; }

  private:
    std::shared_ptr<const LoadedMesh> loaded_;
    pybind11::array triangles_; // read-only (n, 4, 3) over the library's records
    pybind11::array vertices_;  // triangles_[:, 1:, :]
    pybind11::array normals_;   // triangles_[:, 0, :]
};

// The twelve bounds of a load, named as the C interface names them.
struct PyBounds
{
    UtilsPolygon::_MinMax b;
};

// "binary_stl", "ascii_stl", "obj", "unknown".
const char* FormatKey(UtilsPolygon::Format format);

void RegisterMesh(pybind11::module_& m);

} // namespace utilspolygon_python
