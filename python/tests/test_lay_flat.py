"""Mesh.lay_flat_candidates() and Mesh.lay_flat(): a box's faces, a chosen plane, the moved mesh."""

import pickle

import numpy as np
import pytest

import utilspolygon
from conftest import binary_stl, cube_facets


@pytest.fixture
def box():
    # the 2 x 3 x 4 box of conftest, its z from 1 to 5
    return utilspolygon.load(binary_stl(cube_facets()), centered=False)


def test_candidates_are_the_faces(box):
    candidates = box.lay_flat_candidates()
    assert [c.plane for c in candidates] == [1, 2, 3, 4, 5, 6]
    assert [c.area for c in candidates] == [12.0, 12.0, 8.0, 8.0, 6.0, 6.0]
    assert all(c.stable and c.facets == 2 and c.contact_area == c.area for c in candidates)
    bottom = next(c for c in candidates if c.normal == (0.0, 0.0, -1.0))
    assert bottom.center == (1.0, 1.5, 1.0) and bottom.margin == 1.0
    assert bottom.hull.shape == (4, 2) and bottom.hull.dtype == np.float64


@pytest.mark.parametrize("plane", ["best", 1, 6, (0.0, 0.0, -1.0), [0.05, 0.0, -1.0]])
def test_lay_flat_puts_the_plane_on_the_bed(box, plane):
    laid = box.lay_flat(plane)
    v = laid.mesh.vertices.reshape(-1, 3)
    assert v[:, 2].min() == 0.0
    r = laid.rotation
    assert r.shape == (3, 3) and np.allclose(r @ r.T, np.eye(3), atol=1e-15)
    assert np.isclose(np.linalg.det(r), 1.0)
    # the moved vertices are the rotation and translation of the old ones, rounded to float
    expected = (box.vertices.reshape(-1, 3).astype(np.float64) @ r.T + laid.translation).astype(np.float32)
    assert np.array_equal(expected, v)
    assert laid.flatness == 0.0 and laid.stable and laid.supporting
    lo, hi = v[:, :2].min(axis=0), v[:, :2].max(axis=0)
    assert np.array_equal(lo, -hi)  # centered in x and y
    if not isinstance(plane, str) and not isinstance(plane, int):
        assert np.array_equal(r, np.eye(3)) and laid.translation[2] == -1.0


def test_the_moved_mesh_writes_and_pickles(box, tmp_path):
    laid = box.lay_flat()
    laid.mesh.save(tmp_path / "flat.stl")
    again = utilspolygon.load(tmp_path / "flat.stl", centered=False)
    assert np.array_equal(again.vertices, laid.mesh.vertices)
    copy = pickle.loads(pickle.dumps(box))
    assert np.array_equal(copy.lay_flat().mesh.vertices, laid.mesh.vertices)


def test_errors(box):
    with pytest.raises(utilspolygon.Error) as e:
        box.lay_flat(7)
    assert e.value.code == "invalid_argument"
    with pytest.raises(utilspolygon.Error):
        box.lay_flat((1.0, 1.0, 0.0))  # no face within 10 degrees of that direction
    with pytest.raises(ValueError):
        box.lay_flat("worst")
    with pytest.raises(ValueError):
        box.lay_flat(0)


@pytest.mark.parametrize("plane", ["best", 3, (0.0, 0.0, -1.0)])
def test_save_laid_flat_writes_what_lay_flat_and_save_write(box, tmp_path, plane):
    laid = box.lay_flat(plane)
    copy = pickle.loads(pickle.dumps(box))  # records only, no file behind it
    for fmt, name in ((None, "flat.stl"), ("obj", "flat.obj")):
        laid.mesh.save(tmp_path / ("two-" + name), format=fmt)
        for mesh in (box, copy):
            one = mesh.save_laid_flat(tmp_path / ("one-" + name), plane, format=fmt, threads=2)
            assert one.mesh is None
            assert (one.plane, one.stable, one.margin) == (laid.plane, laid.stable, laid.margin)
            assert np.array_equal(one.rotation, laid.rotation)
            assert np.array_equal(one.translation, laid.translation)
            assert (tmp_path / ("one-" + name)).read_bytes() == (tmp_path / ("two-" + name)).read_bytes()


def test_save_laid_flat_never_replaces_the_model(tmp_path):
    model = tmp_path / "box.stl"
    model.write_bytes(binary_stl(cube_facets()))
    mesh = utilspolygon.load(model)
    with pytest.raises(utilspolygon.Error) as e:
        mesh.save_laid_flat(model)
    assert e.value.code == "not_written"
    assert model.read_bytes() == binary_stl(cube_facets())
    with pytest.raises(utilspolygon.Error) as e:
        mesh.save_laid_flat(tmp_path / "flat.stl", 7)
    assert e.value.code == "invalid_argument"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["box.stl"]
