"""The checks against admesh (its statistics before any repair) and Open3D, on every real model,
wherever their definitions agree (docs/checks.md says where and how they differ). Each peer is fed
the library's own triangles, so that every tool sees the same floats."""

import os
import re
import shutil
import subprocess

import numpy as np
import pytest

import utilspolygon
from conftest import real_models

MODELS = [m for m in real_models()]
pytestmark = pytest.mark.skipif(not MODELS, reason="the shared models folder is absent")
IDS = [os.path.basename(p) for p, _ in MODELS]


def loaded(path, fmt):
    try:
        return utilspolygon.load(path, format=fmt, centered=False)
    except utilspolygon.Error:
        pytest.skip("the library does not load this file")


def corner_sharing(checks, indexed):
    """Facets with two corners at one vertex: the peers count the collapsed edge as an edge."""
    f = indexed.faces
    return bool(((f[:, 0] == f[:, 1]) | (f[:, 1] == f[:, 2]) | (f[:, 0] == f[:, 2])).any())


def admesh_statistics(stl_path, *options):
    run = subprocess.run(["admesh", *options, stl_path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    out = run.stdout.decode("latin-1")
    if run.returncode != 0:
        pytest.skip("admesh refuses the file: " + out.splitlines()[0])

    def number(label, kind=int):
        m = re.search(label + r"\s*:\s*(\S+)", out)
        assert m, (label, out)
        try:
            return kind(m.group(1))
        except ValueError:  # a volume that admesh could not sum prints as "-nan" or "-"
            return float("nan")

    return {"facets": number("Number of facets"), "parts": number("Number of parts"),
            "volume": number("Volume", float), "degenerate": number("Degenerate facets"),
            "open": sum(k * number(f"Facets with {k} disconnected edges?") for k in (1, 2, 3))}


@pytest.mark.skipif(shutil.which("admesh") is None, reason="admesh is not installed (Debian package admesh)")
@pytest.mark.parametrize("path,fmt", MODELS, ids=IDS)
def test_counts_agree_with_admesh(path, fmt, tmp_path):
    mesh = loaded(path, fmt)
    if mesh.triangle_count == 0:
        pytest.skip("no triangles")
    indexed = utilspolygon.weld(mesh)
    checks = indexed.check()
    if corner_sharing(checks, indexed):
        pytest.skip("facets with two corners at one vertex: admesh 0.98.4 does not finish on some of them")
    stl = tmp_path / "same.stl"
    # the library's records as a binary STL: its recomputed normals, which admesh's volume uses
    records = np.zeros(mesh.triangle_count, dtype=[("t", "<f4", (12,)), ("a", "<u2")])
    records["t"] = mesh.triangles.reshape(-1, 12)
    stl.write_bytes(b"\0" * 80 + np.uint32(mesh.triangle_count).tobytes() + records.tobytes())
    exact = admesh_statistics(str(stl), "--exact")
    parts = admesh_statistics(str(stl), "--exact", "--normal-directions")["parts"]
    assert exact["facets"] == checks.facets
    # admesh's degenerate facets are those with two equal corners; ours also take zero areas
    assert exact["degenerate"] <= checks.degenerate_facets.count
    if checks.non_manifold_edges.count == 0:
        # admesh pairs each edge with at most one neighbour
        assert exact["open"] == checks.boundary_edges.count
        assert parts == checks.shell_count
    if checks.watertight and np.isfinite(checks.signed_volume):
        # admesh sums facet by facet in single precision, from its first vertex (the same for a
        # closed mesh, not for an open one)
        assert exact["volume"] == pytest.approx(checks.signed_volume, rel=1e-4)


@pytest.mark.parametrize("path,fmt", MODELS, ids=IDS)
def test_counts_agree_with_open3d(path, fmt):
    o3d = pytest.importorskip("open3d", reason="Open3D is not installed (Debian package python3-open3d)")
    mesh = loaded(path, fmt)
    n = mesh.triangle_count
    if n == 0:  # an empty solid, or faces that name no vertex: Open3D calls no triangles edge-manifold
        pytest.skip("the model has no triangles")
    corners = np.ascontiguousarray(mesh.vertices.reshape(-1, 3), dtype=np.float64)
    peer = o3d.geometry.TriangleMesh(o3d.utility.Vector3dVector(corners),
                                     o3d.utility.Vector3iVector(np.arange(3 * n, dtype=np.int32).reshape(-1, 3)))
    peer.remove_duplicated_vertices()
    indexed = utilspolygon.weld(mesh)
    checks = indexed.check()
    assert len(peer.vertices) == checks.vertices
    if corner_sharing(checks, indexed):
        return  # Open3D's collapsed edge (v, v) joins the facets that touch v and counts as an edge
    clusters = np.asarray(peer.cluster_connected_triangles()[1])
    assert len(clusters) == checks.shell_count
    assert sorted(clusters.tolist()) == sorted(s.facets for s in checks.shells)
    assert peer.is_edge_manifold(allow_boundary_edges=True) == (checks.non_manifold_edges.count == 0)
    assert peer.is_edge_manifold(allow_boundary_edges=False) == checks.watertight
    # Open3D's watertight also asks for manifold vertices and no self-intersection: stricter
    if peer.is_watertight():
        assert checks.watertight
    # Open3D's orientable means "could be oriented": a consistently oriented mesh is
    if checks.consistently_oriented and checks.non_manifold_edges.count == 0:
        assert peer.is_orientable()
    if checks.watertight and checks.consistently_oriented and peer.is_watertight():
        assert peer.get_volume() == pytest.approx(checks.signed_volume, rel=1e-12)
