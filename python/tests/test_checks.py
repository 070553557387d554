"""weld() and check(): the shared vertex table against a numpy reference, the typed results, and the
same bits on every thread count."""

import gc
import os

import numpy as np
import pytest

import utilspolygon
from conftest import binary_stl, cube_facets, real_models, same_bits

MODELS = real_models()


def literal_weld(mesh):
    """Vertices in order of first appearance: corners equal as floats (+0 == -0) are one, NaN none."""
    corners = np.ascontiguousarray(mesh.vertices.reshape(-1, 3))
    keys = (corners + np.float32(0)).view(np.uint32).astype(np.uint64)  # -0 + 0 is +0
    nan = np.isnan(corners).any(axis=1)
    # a NaN corner's key is its own number, beyond every float's bits
    keys[nan] = (np.uint64(1) << np.uint64(40)) + np.arange(len(corners), dtype=np.uint64)[nan, None]
    _, first, inverse = np.unique(keys, axis=0, return_index=True, return_inverse=True)
    order = np.argsort(first, kind="stable")
    rank = np.empty_like(order)
    rank[order] = np.arange(len(order))
    return corners[first[order]], rank[inverse.reshape(-1)].reshape(-1, 3)


def exact(value):
    """Floats by their bits (NaN equals NaN), inside lists and dicts."""
    if isinstance(value, float):
        return value.hex()
    if isinstance(value, dict):
        return {k: exact(v) for k, v in value.items()}
    if isinstance(value, list):
        return [exact(v) for v in value]
    return value


def test_weld_is_a_read_only_view_that_outlives_the_mesh():
    mesh = utilspolygon.load(binary_stl(cube_facets()), centered=False)
    indexed = utilspolygon.weld(mesh)
    vertices, faces = indexed.vertices, indexed.faces
    del mesh, indexed
    gc.collect()
    assert vertices.shape == (8, 3) and vertices.dtype == np.float32
    assert faces.shape == (12, 3) and faces.dtype == np.uint32
    assert not vertices.flags.writeable and not faces.flags.writeable
    assert not vertices.flags.owndata and not faces.flags.owndata
    assert sorted(map(tuple, vertices.tolist())) == sorted(
        (x, y, z) for x in (0.0, 2.0) for y in (0.0, 3.0) for z in (1.0, 5.0))
    with pytest.raises(ValueError):
        vertices[0, 0] = 1.0


def test_check_gives_typed_results():
    mesh = utilspolygon.load(binary_stl(cube_facets()), centered=False)
    checks = mesh.check()
    assert isinstance(checks, utilspolygon.Checks)
    assert (checks.facets, checks.vertices, checks.edges, checks.shell_count) == (12, 8, 18, 1)
    assert checks.watertight and checks.consistently_oriented and checks.closed_shells == 1
    assert isinstance(checks.boundary_edges, utilspolygon.CheckCount)
    assert checks.boundary_edges.count == 0 and checks.boundary_edges.facets == []
    assert checks.area == 52.0 and checks.signed_volume == pytest.approx(24.0, rel=1e-15)
    (shell,) = checks.shells
    assert isinstance(shell, utilspolygon.Shell)
    assert (shell.facets, shell.vertices, shell.edges, shell.euler_characteristic, shell.genus) == (12, 8, 18, 2, 0)
    assert shell.min == [0.0, 0.0, 1.0] and shell.max == [2.0, 3.0, 5.0]
    assert checks.facet_shells is None and checks.boundary_edge_list is None
    d = checks.as_dict()
    assert d["boundary_edges"] == {"count": 0, "facets": []} and d["watertight"] is True


def test_lists_name_the_open_edges():
    facets = cube_facets()[1:]  # one facet gone: a hole of three edges
    indexed = utilspolygon.weld(utilspolygon.load(binary_stl(facets), centered=False))
    checks = indexed.check(lists=True)
    assert checks.boundary_edges.count == 3 and not checks.watertight
    edges = checks.boundary_edge_list
    assert edges.shape == (3, 2) and edges.dtype == np.int64
    assert (edges[:, 0] < edges[:, 1]).all()
    # each listed edge is an edge of exactly one facet
    faces = indexed.faces.astype(np.int64)
    for a, b in edges:
        uses = sum(1 for f in faces for k in range(3) if {f[k], f[(k + 1) % 3]} == {a, b})
        assert uses == 1
    assert checks.facet_shells.shape == (11,) and (checks.facet_shells == 0).all()
    assert checks.non_manifold_edge_list.shape == (0, 2)


def test_bad_tolerance_is_an_error():
    mesh = utilspolygon.load(binary_stl(cube_facets()), centered=False)
    for bad in (-1.0, float("nan"), float("inf")):
        with pytest.raises(utilspolygon.Error) as e:
            utilspolygon.weld(mesh, tolerance=bad)
        assert e.value.code == "invalid_argument"
    assert utilspolygon.weld(mesh, tolerance=10.0).vertices.shape == (1, 3)


@pytest.mark.skipif(not MODELS, reason="the shared models folder is absent")
@pytest.mark.parametrize("path,fmt", MODELS, ids=[os.path.basename(p) for p, _ in MODELS])
def test_real_models_weld_as_the_literal_rule_and_check_alike_on_any_threads(path, fmt):
    try:
        mesh = utilspolygon.load(path, format=fmt, centered=False)
    except utilspolygon.Error:
        return
    indexed = utilspolygon.weld(mesh, threads=1)
    vertices, faces = literal_weld(mesh)
    assert same_bits(indexed.vertices, vertices)
    assert np.array_equal(indexed.faces, faces)
    assert same_bits(utilspolygon.weld(mesh, threads=0).vertices, vertices)
    one, every = indexed.check(threads=1), mesh.check(threads=0)
    assert exact(one.as_dict()) == exact(every.as_dict())
    assert exact([s.as_dict() for s in one.shells]) == exact([s.as_dict() for s in every.shells])
    assert sum(s.facets for s in one.shells) == one.facets == mesh.triangle_count
