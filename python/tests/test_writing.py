"""Mesh.save and Mesh.to_bytes: each format read back bit for bit, and no input ever replaced."""

import os

import numpy as np
import pytest

import utilspolygon
from conftest import binary_stl, cube_facets, real_models, same_bits

FORMATS = ("binary_stl", "ascii_stl", "obj")


def hard_floats():
    rng = np.random.default_rng(25)
    bits = rng.integers(0, 2**32, size=(300, 3, 3), dtype=np.uint64).astype(np.uint32)
    bits[(bits & 0x7F800000) == 0x7F800000] &= 0xBFFFFFFF  # no NaN: only its being NaN reads back
    facets = bits.view(np.float32)
    facets[0] = [[0.1, 1 / 3, -0.0], [1e-45, 3.4028235e38, -1.1754942e-38], [16777217, 0, np.inf]]
    return facets


@pytest.mark.parametrize("fmt", FORMATS)
def test_each_format_reads_back_the_same_bits(fmt):
    facets = hard_floats()
    mesh = utilspolygon.load(binary_stl([tuple(map(tuple, f)) for f in facets]), centered=False)
    data = mesh.to_bytes(fmt)
    assert isinstance(data, bytes)
    again = utilspolygon.load(data, format=fmt, centered=False)
    assert same_bits(again.vertices, mesh.vertices)
    assert same_bits(again.normals, mesh.normals)
    assert mesh.to_bytes(fmt, threads=1) == mesh.to_bytes(fmt, threads=3)


def test_save_takes_the_format_from_the_name(tmp_path):
    mesh = utilspolygon.load(binary_stl(cube_facets()), centered=False)
    mesh.save(tmp_path / "cube.obj")
    mesh.save(str(tmp_path / "cube.stl"))
    mesh.save(tmp_path / "text.stl", format="ascii_stl")
    assert (tmp_path / "cube.obj").read_bytes() == mesh.to_bytes("obj")
    assert (tmp_path / "cube.stl").read_bytes() == mesh.to_bytes()
    assert (tmp_path / "text.stl").read_bytes().startswith(b"solid utilspolygon\n")
    with pytest.raises(utilspolygon.Error) as e:
        mesh.save(tmp_path / "cube.ply")
    assert e.value.code == "invalid_argument"
    with pytest.raises(ValueError):
        mesh.to_bytes("ply")


def test_save_never_replaces_what_was_read(tmp_path):
    source = tmp_path / "part.stl"
    source.write_bytes(binary_stl(cube_facets()))
    before = source.read_bytes()
    os.link(source, tmp_path / "hard.stl")
    mesh = utilspolygon.load(source, centered=False)
    for name in ("part.stl", "hard.stl"):
        with pytest.raises(utilspolygon.Error) as e:
            mesh.save(tmp_path / name)
        assert e.value.code == "not_written"
    other = tmp_path / "other.stl"
    other.write_bytes(b"keep me")
    with pytest.raises(utilspolygon.Error):
        utilspolygon.load(binary_stl(cube_facets())).save(other, keep=[other])
    assert source.read_bytes() == before and other.read_bytes() == b"keep me"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["hard.stl", "other.stl", "part.stl"]


def test_real_models_round_trip():
    models = real_models()
    if not models:
        pytest.skip("the shared model folder is absent")
    for path, _ in models:
        try:
            mesh = utilspolygon.load(path, centered=False)
        except utilspolygon.Error:
            continue
        v = mesh.vertices
        if np.isnan(v).any():
            continue
        for fmt in FORMATS:
            again = utilspolygon.load(mesh.to_bytes(fmt), format=fmt, centered=False)
            assert same_bits(again.vertices, v), (path, fmt)
