"""File to numpy array: utilspolygon against numpy-stl (binary and ASCII STL) and meshio (OBJ),
in one run, on the same generated files with a warm page cache.

    PYTHONPATH=build/python /usr/bin/python3 python/bench/bench_readers.py [--repeat 7] [--scale 1]

Each figure is the median of --repeat runs of the whole step "path in, triangle array out":
  utilspolygon  load(path, threads=1 or 0).triangles   (n, 4, 3) float32, normals recomputed, as read
  numpy-stl     stl.mesh.Mesh.from_file(path)     .vectors (n, 3, 3) float32, normals recomputed
  meshio        meshio.read(path); points[cells]  (n, 3, 3) float64 from the OBJ's index list
"""

from __future__ import annotations

import argparse
import os
import statistics
import sys
import tempfile
import time
import warnings

import numpy as np

warnings.filterwarnings("ignore", category=FutureWarning)  # numpy-stl on numpy 1.24

import meshio  # noqa: E402
from stl import mesh as stl_mesh  # noqa: E402

import utilspolygon  # noqa: E402


def grid_mesh(side):
    """A wavy height field: side x side vertices, 2 (side - 1)^2 triangles, coordinates of ~7 digits."""
    rng = np.random.default_rng(1)
    x, y = np.meshgrid(np.linspace(-50, 50, side), np.linspace(-40, 60, side))
    z = np.sin(x / 7) * np.cos(y / 5) * 10 + rng.normal(0, 0.01, x.shape)
    vertices = np.stack([x, y, z], axis=-1).reshape(-1, 3).astype(np.float32)
    i = np.arange(side - 1)
    a = (i[:, None] * side + i[None, :]).ravel()
    quads = np.stack([a, a + 1, a + side + 1, a + side], axis=1)
    faces = np.concatenate([quads[:, [0, 1, 2]], quads[:, [0, 2, 3]]])
    return vertices, faces


def write_files(folder, side):
    vertices, faces = grid_mesh(side)
    triangles = vertices[faces]
    paths = {}

    paths["binary STL"] = os.path.join(folder, "grid-binary.stl")
    records = np.zeros(len(faces), dtype=[("n", "<f4", 3), ("v", "<f4", (3, 3)), ("attr", "<u2")])
    records["v"] = triangles
    with open(paths["binary STL"], "wb") as f:
        f.write(b"bench".ljust(80, b" ") + np.int32(len(faces)).tobytes() + records.tobytes())

    paths["ASCII STL"] = os.path.join(folder, "grid-ascii.stl")
    with open(paths["ASCII STL"], "w") as f:
        f.write("solid grid\n")
        for t in triangles:
            f.write("  facet normal 0.000000e+00 0.000000e+00 0.000000e+00\n    outer loop\n")
            for v in t:
                f.write("      vertex %e %e %e\n" % (v[0], v[1], v[2]))
            f.write("    endloop\n  endfacet\n")
        f.write("endsolid grid\n")

    paths["OBJ"] = os.path.join(folder, "grid.obj")
    with open(paths["OBJ"], "w") as f:
        f.write("".join("v %.6f %.6f %.6f\n" % tuple(v) for v in vertices))
        f.write("".join("f %d %d %d\n" % tuple(t + 1) for t in faces))
    return paths, len(faces)


def median_seconds(step, repeat):
    step()  # warm the page cache and the code
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        result = step()
        times.append(time.perf_counter() - start)
        del result
    return statistics.median(times)


def meshio_triangles(path):
    m = meshio.read(path)
    return m.points[m.cells_dict["triangle"]]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--side", type=int, default=400, help="grid side: 2 (side-1)^2 triangles (default 400)")
    args = parser.parse_args()

    peers = {
        "binary STL": ("numpy-stl", lambda p: stl_mesh.Mesh.from_file(p).vectors, 3.0),
        "ASCII STL": ("numpy-stl", lambda p: stl_mesh.Mesh.from_file(p).vectors, 8.0),
        "OBJ": ("meshio", meshio_triangles, 5.0),
    }
    with tempfile.TemporaryDirectory() as folder:
        paths, count = write_files(folder, args.side)
        print(f"{count:,} triangles per file; medians of {args.repeat}; os.cpu_count() = {os.cpu_count()}")
        print(f"{'format':<11} {'MB':>7} {'peer':<10} {'peer ms':>9} {'ours 1 thr':>11} {'ours all':>9}"
              f" {'x peer, 1 thr':>14} {'all':>6} {'goal':>5}")
        for fmt, path in paths.items():
            name, peer, goal = peers[fmt]
            mb = os.path.getsize(path) / 1e6
            ours = utilspolygon.load(path, threads=1).vertices
            theirs = peer(path)
            assert ours.shape == theirs.shape, (fmt, ours.shape, theirs.shape)
            t_peer = median_seconds(lambda: peer(path), args.repeat)
            t_one = median_seconds(lambda: utilspolygon.load(path, threads=1).triangles, args.repeat)
            t_all = median_seconds(lambda: utilspolygon.load(path, threads=0).triangles, args.repeat)
            ratio = t_peer / t_one
            print(f"{fmt:<11} {mb:7.1f} {name:<10} {t_peer * 1e3:9.1f} {t_one * 1e3:11.1f} {t_all * 1e3:9.1f}"
                  f" {ratio:13.1f}x {t_peer / t_all:5.1f}x {goal:4.0f}x"
                  f" {'met' if max(ratio, t_peer / t_all) >= goal else 'NOT met'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
