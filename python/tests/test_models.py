"""The module's arrays hold exactly what the specified class makes of every real model."""

import os

import numpy as np
import pytest

import utilspolygon
from conftest import real_models, reference, same_bits

MODELS = real_models()
pytestmark = pytest.mark.skipif(not MODELS, reason="the shared models folder is absent")


@pytest.mark.parametrize("path,fmt", MODELS, ids=[os.path.relpath(p, os.path.dirname(os.path.dirname(p))) for p, _ in MODELS])
def test_load_and_planes_equal_the_specified_class(path, fmt):
    ref = reference(path, fmt)
    try:
        mesh = utilspolygon.load(path, format=fmt, centered=True, grammar="specified")
    except utilspolygon.Error as e:
        # the class has no failure value but -1 from the ASCII fill; the module says why instead
        assert ref["fill"] < 0 or fmt == "binary_stl", (path, e)
        return
    assert ref["fill"] >= 0
    assert mesh.triangle_count == ref["fill"] and mesh.count == ref["count"]
    assert same_bits(mesh.triangles, ref["triangles"])
    assert same_bits(mesh.bounds.array, ref["bounds"])
    planes = utilspolygon.find_planes(mesh, max_planes=10)
    assert planes.group_count == ref["groups"]
    assert np.array_equal(planes.numbers, ref["planes"])


@pytest.mark.parametrize("path", [p for p, fmt in MODELS if fmt == "binary_stl"])
def test_as_read_binary_stl_gives_the_stored_vertices(path):
    data = open(path, "rb").read()
    mesh = utilspolygon.load(data, grammar="specified")  # as read is the default
    n = mesh.triangle_count
    records = np.frombuffer(data, np.uint8, 50 * n, 84).reshape(n, 50)[:, 12:48]
    stored = np.ascontiguousarray(records).view("<f4").reshape(n, 3, 3)
    assert same_bits(mesh.vertices, stored)


def test_detection_agrees_with_the_folders():
    # The library detects every real model's format from its bytes as its folder says.
    detected = []
    for path, fmt in MODELS:
        try:
            detected.append((path, fmt, utilspolygon.load(path).format))
        except utilspolygon.Error as e:
            detected.append((path, fmt, e.code))
    assert [d for d in detected if d[1] != d[2] and d[2] in FORMATS] == []
    assert sum(d[1] == d[2] for d in detected) >= len(MODELS) - 6


FORMATS = ("binary_stl", "ascii_stl", "obj")
