"""Shared fixtures: the package under test, small model builders, the real models and the C++ reference."""

import os
import struct
import subprocess

import numpy as np
import pytest

import utilspolygon

MODELS_DIR = os.environ.get("UTILSPOLYGON_MODELS_DIR", os.path.join(os.path.dirname(__file__), "../../../shared/models"))
FORMAT_OF_FOLDER = {"stl-binary": "binary_stl", "stl-ascii": "ascii_stl", "obj": "obj"}


def pytest_configure(config):
    config.addinivalue_line("markers", "survey: starts Dask clusters (run as their own ctest entry)")


def pytest_sessionstart(session):
    # ctest points PYTHONPATH at the build tree, scripts/test-package.sh runs an installed wheel:
    # neither may end up testing another copy.
    for variable in ("UTILSPOLYGON_PYTHON_DIR", "UTILSPOLYGON_INSTALLED_IN"):
        expected = os.environ.get(variable)
        if expected:
            where = os.path.realpath(utilspolygon.__file__)
            assert where.startswith(os.path.realpath(expected) + os.sep), (variable, where)


def binary_stl(facets, count=None, header=b"test"):
    """A binary STL of facets given as (v1, v2, v3) triples; `count` overrides the header count."""
    records = b"".join(struct.pack("<12fH", 0, 0, 0, *v1, *v2, *v3, 0) for v1, v2, v3 in facets)
    return header.ljust(80, b" ") + struct.pack("<i", len(facets) if count is None else count) + records


def ascii_stl(facets, name="part"):
    lines = [f"solid {name}"]
    for tri in facets:
        lines += ["facet normal 0 0 0", "outer loop"]
        lines += ["vertex %r %r %r" % tuple(v) for v in tri]
        lines += ["endloop", "endfacet"]
    return ("\n".join(lines + [f"endsolid {name}", ""])).encode()


def obj_text(vertices, faces):
    lines = ["v %r %r %r" % tuple(v) for v in vertices] + ["f " + " ".join(str(i) for i in f) for f in faces]
    return ("\n".join(lines) + "\n").encode()


# A 2 x 3 x 4 box as 12 triangles, each quad split as the OBJ reader splits c1 c2 c3 c4.
CUBE_VERTICES = [(x, y, z) for x in (0.0, 2.0) for y in (0.0, 3.0) for z in (1.0, 5.0)]
CUBE_FACES = [(1, 3, 7, 5), (2, 6, 8, 4), (1, 5, 6, 2), (3, 4, 8, 7), (1, 2, 4, 3), (5, 7, 8, 6)]


def cube_facets():
    tris = []
    for a, b, c, d in CUBE_FACES:
        quad = [CUBE_VERTICES[i - 1] for i in (a, b, c, d)]
        tris += [(quad[0], quad[1], quad[2]), (quad[3], quad[0], quad[2])]  # the OBJ reader's split
    return tris


def real_models():
    """(path, format of its folder) for every real model; empty when the folder is absent."""
    found = []
    for folder, fmt in FORMAT_OF_FOLDER.items():
        root = os.path.join(MODELS_DIR, folder)
        if os.path.isdir(root):
            found += [(os.path.join(root, n), fmt) for n in sorted(os.listdir(root))]
    return found


def reference(path, fmt):
    """What the specified class alone makes of a file (see reference_dump.cpp)."""
    exe = os.environ.get("UTILSPOLYGON_REFERENCE")
    if not exe:
        pytest.skip("UTILSPOLYGON_REFERENCE is not set (run through ctest)")
    raw = subprocess.run([exe, fmt, path], check=True, stdout=subprocess.PIPE).stdout
    count, fill = struct.unpack_from("<qq", raw, 0)
    bounds = np.frombuffer(raw, np.float32, 12, 16)
    n = max(fill, 0)
    triangles = np.frombuffer(raw, np.float32, 12 * n, 64).reshape(n, 4, 3)
    groups, stage = struct.unpack_from("<ii", raw, 64 + 48 * n)
    planes = np.frombuffer(raw, np.int32, n, 72 + 48 * n)
    return {"count": count, "fill": fill, "bounds": bounds, "triangles": triangles, "groups": groups,
            "stage": stage, "planes": planes}


def same_bits(a, b):
    """Float arrays equal bit for bit (so -0.0 and NaN count)."""
    a, b = np.ascontiguousarray(a), np.ascontiguousarray(b)
    return a.shape == b.shape and a.view(np.uint32).tobytes() == b.view(np.uint32).tobytes()


@pytest.fixture
def cube_stl():
    return binary_stl(cube_facets())
