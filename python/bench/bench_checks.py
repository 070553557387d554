"""Welding and the checks on one binary STL: utilspolygon on one thread and on every core against
admesh's whole run and Open3D's weld and checks on one thread, alternated in one run.

    PYTHONPATH=build/python /usr/bin/python3 python/bench/bench_checks.py FILE.stl [--repeat 3] [--no-open3d]

  utilspolygon   weld(mesh) then .check(): the mesh already loaded (the load is not timed)
  admesh         `admesh FILE` (its default run: read, exact and nearby checks, repairs, statistics),
                 and `admesh --exact FILE` (read, exact check, statistics): whole processes
  Open3D         remove_duplicated_vertices, is_edge_manifold (with and without boundary),
                 is_vertex_manifold, is_orientable, cluster_connected_triangles, get_surface_area,
                 get_volume (when closed): the mesh already built from the same corners, one thread
                 (OMP_NUM_THREADS=1), in a process of its own
Each figure: min and median of --repeat runs; cores = CPU time over wall time.
Memory: in a process of its own (one per thread setting), the peak resident memory (VmHWM) beyond
the loaded mesh and the indexed output, per triangle.
"""

from __future__ import annotations

import argparse
import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
import time

import utilspolygon

OPEN3D_RUN = r"""
import json, sys, time
import numpy as np
import open3d as o3d
import utilspolygon
mesh = utilspolygon.load(sys.argv[1], centered=False)
n = mesh.triangle_count
corners = np.ascontiguousarray(mesh.vertices.reshape(-1, 3), dtype=np.float64)
faces = np.arange(3 * n, dtype=np.int32).reshape(-1, 3)
t = o3d.geometry.TriangleMesh(o3d.utility.Vector3dVector(corners), o3d.utility.Vector3iVector(faces))
wall, cpu = time.perf_counter(), time.process_time()
t.remove_duplicated_vertices()
closed = t.is_edge_manifold(allow_boundary_edges=False)
t.is_edge_manifold(allow_boundary_edges=True)
t.is_vertex_manifold()
oriented = t.is_orientable()
t.cluster_connected_triangles()
t.get_surface_area()
if closed and oriented:
    t.get_volume()
print(json.dumps({"seconds": time.perf_counter() - wall, "cpu": time.process_time() - cpu}))
"""


MEMORY_RUN = r"""
import json, sys
import utilspolygon
def resident(field):
    for line in open("/proc/self/status"):
        if line.startswith(field):
            return int(line.split()[1]) * 1024
mesh = utilspolygon.load(sys.argv[1], centered=False)
open("/proc/self/clear_refs", "w").write("5")  # the peak starts again from here
loaded = resident("VmRSS:")
indexed = utilspolygon.weld(mesh, threads=int(sys.argv[2]))
output = indexed.vertices.nbytes + indexed.faces.nbytes
indexed.check(threads=int(sys.argv[2]))
print(json.dumps({"beyond": resident("VmHWM:") - loaded - output, "output": output,
                  "triangles": mesh.triangle_count}))
"""


def run_memory(path, threads):
    out = subprocess.run([sys.executable, "-c", MEMORY_RUN, path, str(threads)], stdout=subprocess.PIPE, check=True)
    r = json.loads(out.stdout.decode().splitlines()[-1])
    return r["beyond"] / r["triangles"], r["output"] / r["triangles"]


def children_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def run_process(command, env=None):
    cpu = children_cpu()
    start = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, env=env)
    wall = time.perf_counter() - start
    return wall, (children_cpu() - cpu) / wall


def run_open3d(path):
    env = dict(os.environ, OMP_NUM_THREADS="1")
    out = subprocess.run([sys.executable, "-c", OPEN3D_RUN, path], stdout=subprocess.PIPE, check=True, env=env)
    r = json.loads(out.stdout.decode().splitlines()[-1])
    return r["seconds"], r["cpu"] / r["seconds"]


def run_ours(mesh, threads):
    cpu = time.process_time()
    start = time.perf_counter()
    utilspolygon.weld(mesh, threads=threads).check(threads=threads)
    wall = time.perf_counter() - start
    return wall, (time.process_time() - cpu) / wall


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("file")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--no-open3d", action="store_true",
                        help="leave Open3D out (about 80-100 s a round on 5 M triangles) for a quick run")
    args = parser.parse_args()
    mesh = utilspolygon.load(args.file, centered=False)
    contenders = {"utilspolygon 1 thread": lambda: run_ours(mesh, 1),
                  "utilspolygon all cores": lambda: run_ours(mesh, 0)}
    if shutil.which("admesh"):
        contenders["admesh (whole run)"] = lambda: run_process(["admesh", args.file])
        contenders["admesh --exact"] = lambda: run_process(["admesh", "--exact", args.file])
    try:
        if not args.no_open3d:
            import open3d  # noqa: F401
            contenders["Open3D weld + checks, 1 thread"] = lambda: run_open3d(args.file)
    except ImportError:
        pass
    times = {name: [] for name in contenders}
    for _ in range(args.repeat):
        for name, run in contenders.items():  # alternated: each round runs every contender once
            times[name].append(run())
    print(f"{args.file}: {mesh.triangle_count:,} triangles, {os.cpu_count()} hardware threads")
    base = statistics.median(t for t, _ in times["utilspolygon all cores"])
    one = statistics.median(t for t, _ in times["utilspolygon 1 thread"])
    for name, runs in times.items():
        walls = [t for t, _ in runs]
        med = statistics.median(walls)
        print(f"  {name:32s} min {min(walls):8.3f} s  median {med:8.3f} s  cores {statistics.median(c for _, c in runs):5.2f}"
              f"  = {med / base:6.2f} x ours on all cores, {med / one:6.2f} x ours on 1 thread")
    if os.path.exists("/proc/self/clear_refs"):
        for threads, label in ((1, "1 thread"), (0, "all cores")):
            beyond, output = run_memory(args.file, threads)
            print(f"  memory, {label}: peak {beyond:5.1f} bytes per triangle beyond the load and the indexed output"
                  f" ({output:4.1f} bytes per triangle)")


if __name__ == "__main__":
    main()
