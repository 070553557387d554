"""load(): arrays, their ownership, inputs of every buffer kind, formats and errors."""

import array
import gc
import mmap
import pathlib
import struct

import numpy as np
import pytest

import utilspolygon
from conftest import ascii_stl, binary_stl, cube_facets, obj_text, same_bits, CUBE_VERTICES, CUBE_FACES


def address(a):
    return a.__array_interface__["data"][0]


def test_arrays_have_the_record_layout(cube_stl):
    mesh = utilspolygon.load(cube_stl)
    assert (mesh.format, mesh.triangle_count, len(mesh)) == ("binary_stl", 12, 12)
    assert isinstance(mesh.triangle_count, int) and isinstance(mesh.count, int)
    t = mesh.triangles
    assert (t.shape, t.dtype, t.strides) == ((12, 4, 3), np.float32, (48, 12, 4))
    assert (mesh.vertices.shape, mesh.vertices.dtype) == ((12, 3, 3), np.float32)
    assert (mesh.normals.shape, mesh.normals.dtype) == ((12, 3), np.float32)
    # the views are windows onto the same records: normal at float 0, v1 at float 3
    assert address(mesh.normals) == address(t) and address(mesh.vertices) == address(t) + 12
    assert same_bits(mesh.vertices, t[:, 1:, :]) and same_bits(mesh.normals, t[:, 0, :])
    # as read by default; centered, the cube's 2 x 3 x 4 extremes land on +-1, +-1.5, +-2
    assert mesh.vertices.reshape(-1, 3).max(axis=0).tolist() == [2.0, 3.0, 5.0]
    assert utilspolygon.load(cube_stl, centered=True).vertices.reshape(-1, 3).max(axis=0).tolist() == [1.0, 1.5, 2.0]
    b = mesh.bounds
    assert (b.max_x, b.min_x, b.src_max_z, b.src_min_z) == (1.0, -1.0, 5.0, 1.0)
    assert b.array.dtype == np.float32 and b.array.shape == (12,)


def test_triangles_are_the_library_memory_without_a_copy(cube_stl):
    mesh = utilspolygon.load(cube_stl)
    t = mesh.triangles
    assert not t.flags.owndata and t.base is not None and not isinstance(t.base, np.ndarray)
    # the library hands out its records read-only, and so do the arrays
    assert not t.flags.writeable and not mesh.vertices.flags.writeable
    with pytest.raises(ValueError):
        t[0, 0, 0] = 1.0
    assert mesh.triangles is t or address(mesh.triangles) == address(t)
    assert np.shares_memory(mesh.vertices, t) and np.shares_memory(mesh.normals, t)
    kept = t.copy()
    view = mesh.vertices
    del mesh, t
    gc.collect()
    # the arrays alone keep the records alive
    assert same_bits(view, kept[:, 1:, :])


def test_every_buffer_kind_reads_in_place_and_alike(tmp_path, cube_stl):
    expected = utilspolygon.load(cube_stl).triangles
    path = tmp_path / "cube.stl"
    path.write_bytes(cube_stl)
    with open(path, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as mapped:
        sources = {
            "bytearray": bytearray(cube_stl),
            "memoryview": memoryview(cube_stl),
            "memoryview slice": memoryview(b"xx" + cube_stl)[2:],
            "mmap": mapped,
            "numpy uint8": np.frombuffer(cube_stl, np.uint8),
            "array.array": array.array("B", cube_stl),
            "str path": str(path),
            "pathlib path": path,
        }
        for name, source in sources.items():
            assert same_bits(utilspolygon.load(source).triangles, expected), name


def test_a_strided_buffer_is_refused_not_copied(cube_stl):
    strided = np.frombuffer(cube_stl * 2, np.uint8)[::2]
    with pytest.raises((BufferError, TypeError, ValueError)):
        utilspolygon.load(strided)
    with pytest.raises(TypeError):
        utilspolygon.load(12345)


def test_the_three_formats_read_the_same_cube():
    facets = cube_facets()
    sources = {"binary_stl": binary_stl(facets), "ascii_stl": ascii_stl(facets),
               "obj": obj_text(CUBE_VERTICES, CUBE_FACES)}
    meshes = {fmt: utilspolygon.load(data) for fmt, data in sources.items()}
    for fmt, mesh in meshes.items():
        assert mesh.format == fmt and mesh.triangle_count == 12, fmt
        assert same_bits(mesh.bounds.array, meshes["binary_stl"].bounds.array), fmt
    # the OBJ reader splits quads along c1-c3, as the facets above do
    assert same_bits(meshes["obj"].triangles, meshes["binary_stl"].triangles)


def test_as_read_keeps_the_files_floats():
    facets = [((0.1, 0.2, 0.3), (1.7, -0.0, 2.5), (3.3, 1e-30, -7.25))]
    data = binary_stl(facets)
    stored = np.frombuffer(data, np.float32, 9, 84 + 12).reshape(1, 3, 3)
    mesh = utilspolygon.load(data)
    assert same_bits(mesh.vertices, stored) and not mesh.centered
    assert same_bits(utilspolygon.load(data, centered=False).vertices, stored)
    assert not same_bits(utilspolygon.load(data, centered=True).vertices, stored)
    b = mesh.bounds
    assert (b.src_max_x, b.src_min_x, b.src_min_y) == (np.float32(3.3), np.float32(0.1), 0.0)


def test_a_format_hint_chooses_the_reader(cube_stl):
    text = ascii_stl(cube_facets())
    assert utilspolygon.load(text, format="ascii_stl").format == "ascii_stl"
    with pytest.raises(ValueError):
        utilspolygon.load(text, format="ply")
    with pytest.raises(ValueError):
        utilspolygon.load(text, grammar="strict")


ERROR_CASES = {
    # name: (bytes, load() keywords, code, line of a rejected ASCII STL)
    "empty": (b"", {}, "empty", 0),
    "not a mesh": (bytes(range(256)), {}, "unknown_format", 0),
    "keywords in capitals": (b"solid block\nFACET NORMAL 0 0 1\nOUTER LOOP\nENDLOOP\nENDFACET\nendsolid\n",
                             {"grammar": "specified"}, "rejected", 0),
    # the fourth vertex line makes the loop close at the "d" of line 8 with four vertices
    "loop of four vertices": (ascii_stl([((0, 0, 0), (1, 0, 0), (0, 1, 0))]).replace(b"endloop", b"vertex 1 1 1\nendloop"),
                              {"grammar": "specified"}, "rejected", 8),
    # the standard grammar stops at the fourth "vertex" itself, on line 7
    "standard loop of four vertices": (ascii_stl([((0, 0, 0), (1, 0, 0), (0, 1, 0))]).replace(
        b"endloop", b"vertex 1 1 1\nendloop"), {}, "rejected", 7),
    "standard loop of two vertices": (b"solid a\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nendloop\n",
                                      {}, "rejected", 6),
    "negative header count": (binary_stl([], count=-5), {"format": "binary_stl"}, "rejected", 0),
}


@pytest.mark.parametrize("name", ERROR_CASES)
def test_errors_raise_the_module_exception_with_the_library_message(name):
    data, kwargs, code, line = ERROR_CASES[name]
    with pytest.raises(utilspolygon.Error) as caught:
        utilspolygon.load(data, **kwargs)
    error = caught.value
    assert (error.code, error.line, error.path) == (code, line, None)
    assert len(error.message) > 20 and str(error) == error.message
    assert type(error).__module__ == "utilspolygon" and isinstance(error, Exception)


def test_unreadable_paths_raise_the_module_exception_with_the_path(tmp_path):
    for path, why in ((tmp_path / "missing.stl", "no such file"), (tmp_path, "directory"),
                      (pathlib.Path("/dev/null"), "character device")):
        with pytest.raises(utilspolygon.Error) as caught:
            utilspolygon.load(path)
        error = caught.value
        assert (error.code, error.path) == ("unreadable", str(path))
        assert why in error.message and str(error) == f"{path}: {error.message}"


def test_a_truncated_binary_stl_loads_the_triangles_present():
    data = binary_stl(cube_facets())[: 84 + 50 * 5 + 10]
    mesh = utilspolygon.load(data, format="binary_stl")
    assert (mesh.status, mesh.triangle_count, mesh.header_count, mesh.complete_records) == ("truncated", 5, 12, 5)
    assert mesh.triangles.shape == (5, 4, 3) and mesh.notes
    full = utilspolygon.load(binary_stl(cube_facets()[:5]))
    assert same_bits(mesh.vertices, full.vertices) and full.status == "ok"


def test_detect_and_the_name_hint():
    text = obj_text(CUBE_VERTICES, CUBE_FACES)
    assert utilspolygon.detect(binary_stl(cube_facets())) == ("binary_stl", "size is 84 + 50 x 12 bytes")
    assert utilspolygon.detect(text)[0] == "obj"
    # the bytes decide over the name: a binary STL named .obj is a binary STL
    assert utilspolygon.load(binary_stl(cube_facets()), name="part.obj").format == "binary_stl"
    cut = binary_stl(cube_facets())[:-30]
    assert utilspolygon.detect(cut)[0] == "unknown" and utilspolygon.detect(cut, name="cut.stl")[0] == "binary_stl"
    assert utilspolygon.load(cut, name="cut.stl").status == "truncated"


def test_thread_counts_give_the_same_bits():
    facets = [((i * 0.37, 1.0 + i % 7, 2.5), (3.5, i * 0.11, 0.25), (1.0, 4.0, i * 0.05)) for i in range(20_000)]
    for data in (binary_stl(facets), ascii_stl(facets)):
        one = utilspolygon.load(data, threads=1)
        planes = utilspolygon.find_planes(one, max_planes=-1, threads=1)
        for threads in (0, 2, 3, 8):
            other = utilspolygon.load(data, threads=threads)
            assert same_bits(other.triangles, one.triangles) and same_bits(other.bounds.array, one.bounds.array)
            again = utilspolygon.find_planes(other, max_planes=-1, threads=threads)
            assert np.array_equal(again.numbers, planes.numbers) and again.group_count == planes.group_count
