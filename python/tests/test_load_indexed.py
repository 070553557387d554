"""load_indexed(): an OBJ file's own vertex table and faces, nothing merged; its soup is load()'s."""

import os

import numpy as np
import pytest

import utilspolygon
from conftest import binary_stl, real_models

OBJ = (b"v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 9 9 9\n"  # vertex 5 is never used
       b"f 1 2 3 4\nf -2 -4 -3\nf 1 2 7\n")                # a quad, a relative triangle, a face left out


def soup(indexed):
    return indexed.vertices[indexed.faces.astype(np.int64)]


def test_the_file_vertex_table_and_faces_from_a_path_and_from_bytes(tmp_path):
    path = tmp_path / "q.obj"
    path.write_bytes(OBJ)
    for source in (str(path), path, OBJ, bytearray(OBJ), memoryview(OBJ)):
        indexed = utilspolygon.load_indexed(source)
        assert isinstance(indexed, utilspolygon.IndexedMesh)
        assert indexed.faces.dtype == np.uint32
        assert indexed.faces.tolist() == [[0, 1, 2], [3, 0, 2], [3, 1, 2]]
        assert indexed.vertices.dtype == np.float32
        assert indexed.vertices.tolist() == [[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0], [9, 9, 9]]
        assert not indexed.faces.flags.writeable
    summary = utilspolygon.load_indexed(OBJ).check().as_dict()
    assert summary["facets"] == 3


def test_what_is_not_obj_raises_with_the_status():
    stl = binary_stl([((0, 0, 0), (1, 0, 0), (0, 1, 0))])
    with pytest.raises(utilspolygon.Error) as raised:
        utilspolygon.load_indexed(stl)
    assert "not OBJ" in str(raised.value)
    with pytest.raises(utilspolygon.Error):
        utilspolygon.load_indexed(b"")


OBJ_MODELS = [path for path, fmt in real_models() if fmt == "obj"]


@pytest.mark.skipif(not OBJ_MODELS, reason="the shared model folder is absent")
@pytest.mark.parametrize("path", OBJ_MODELS, ids=os.path.basename)
def test_the_soup_is_the_standard_loads_triangles(path):
    mesh = utilspolygon.load(path)
    indexed = utilspolygon.load_indexed(path)
    assert np.array_equal(soup(indexed).view(np.uint32), mesh.vertices.view(np.uint32))
