"""The survey's files per second: one process against the local Dask cluster, on the shared real
models and on a generated collection of small files; then where a local cluster starts to pay.

    PYTHONPATH=build/python /usr/bin/python3 python/bench/bench_survey.py [--small 3000] [--workers 0]

Each figure is the wall time of the whole survey (utilspolygon.survey.survey(), as the command
line runs it) into a new results file: "1 process" with --serial, "cluster" on a running local
cluster (--scheduler), "incl. start" adding the time the cluster takes to start, which the command
line pays once per run without --scheduler.

The crossover table surveys growing collections (three files in four binary STL of 12 to 2,000
triangles, one in four OBJ of 30,000) both ways as the command runs them, the local cluster started
for each run; the two alternate, `--repeat` times, min and median. Beside them, the one-process
time that utilspolygon._survey_choice estimates from the files and bytes, and its choice.
"""

from __future__ import annotations

import argparse
import os
import sys
import tempfile
import time

import numpy as np

from utilspolygon import _survey_choice, _survey_dask
from utilspolygon import survey as survey_module
from utilspolygon._survey_files import collect_files

MODELS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../shared/models")


def small_collection(folder, count):
    """count binary STL and OBJ files of 12 to 2,000 triangles, in 50 subfolders."""
    rng = np.random.default_rng(2)
    for i in range(count):
        sub = os.path.join(folder, f"batch{i % 50:02d}")
        os.makedirs(sub, exist_ok=True)
        n = int(rng.integers(12, 2000))
        tris = rng.normal(0, 10, (n, 3, 3)).astype(np.float32)
        if i % 4 == 3:
            with open(os.path.join(sub, f"part{i:05d}.obj"), "w") as f:
                f.write("".join("v %.5f %.5f %.5f\n" % tuple(v) for v in tris.reshape(-1, 3)))
                f.write("".join(f"f {3 * k + 1} {3 * k + 2} {3 * k + 3}\n" for k in range(n)))
        else:
            records = np.zeros(n, dtype=[("n", "<f4", 3), ("v", "<f4", (3, 3)), ("a", "<u2")])
            records["v"] = tris
            with open(os.path.join(sub, f"part{i:05d}.stl"), "wb") as f:
                f.write(b"bench".ljust(80) + np.int32(n).tobytes() + records.tobytes())


def medium_collection(folder, count):
    """count OBJ files of 30,000 triangles (about 1.3 MB each): a wavy grid with its own offset."""
    rng = np.random.default_rng(3)
    os.makedirs(folder, exist_ok=True)
    side = 123
    x, y = np.meshgrid(np.arange(side, dtype=np.float32), np.arange(side, dtype=np.float32))
    i = np.arange(side - 1)
    a = (i[:, None] * side + i[None, :]).ravel()
    faces = np.concatenate([np.stack([a, a + 1, a + side + 1], 1), np.stack([a, a + side + 1, a + side], 1)]) + 1
    face_text = "".join("f %d %d %d\n" % tuple(f) for f in faces)
    for k in range(count):
        z = np.sin(x / (3 + k % 7)) * rng.normal(1, 0.1) + rng.normal(0, 0.01, x.shape)
        v = np.stack([x, y, z], -1).reshape(-1, 3)
        with open(os.path.join(folder, f"grid{k:04d}.obj"), "w") as f:
            f.write("".join("v %.5f %.5f %.5f\n" % tuple(p) for p in v))
            f.write(face_text)


def timed_survey(files, out, **kwargs):
    start = time.perf_counter()
    done, _ = survey_module.survey(files, out, **kwargs)
    seconds = time.perf_counter() - start
    assert done == len(files)
    return seconds


def started_cluster(workers):
    start = time.perf_counter()
    client, cluster = _survey_dask.local_cluster(workers or _survey_choice.usable_cores())
    client.wait_for_workers(workers or _survey_choice.usable_cores())
    return client, cluster, time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--small", type=int, default=3000, help="files in the generated collection")
    parser.add_argument("--medium", type=int, default=300, help="files of 30,000 triangles")
    parser.add_argument("--workers", type=int, default=0, help="local cluster workers (0 = one per core)")
    parser.add_argument("--crossover", default="100,400,1600,6400", help="collection sizes of the crossover table")
    parser.add_argument("--repeat", type=int, default=3, help="runs of each contender in the crossover table")
    args = parser.parse_args()
    workers = args.workers or _survey_choice.usable_cores()

    with tempfile.TemporaryDirectory() as folder:
        collections = {}
        if os.path.isdir(MODELS):
            collections["shared models"] = collect_files([MODELS])
        small = os.path.join(folder, "small")
        small_collection(small, args.small)
        collections[f"{args.small} small files"] = collect_files([small])
        medium = os.path.join(folder, "medium")
        medium_collection(medium, args.medium)
        collections[f"{args.medium} OBJ of 30k tri"] = collect_files([medium])

        client, cluster, start_seconds = started_cluster(args.workers)
        print(f"local cluster: {workers} worker processes, 1 thread each, on {os.cpu_count()} cores; "
              f"its start alone takes {start_seconds:.2f} s")
        print(f"{'collection':<20} {'files':>6} {'MB':>7} {'1 process':>11} {'cluster':>11} {'speed-up':>8}"
              f" {'cluster incl. start':>20}")
        with cluster, client:
            for name, files in collections.items():
                mb = sum(os.path.getsize(f) for f in files) / 1e6
                t1 = timed_survey(files, os.path.join(folder, name + "-serial.jsonl"), serial=True)
                tn = timed_survey(files, os.path.join(folder, name + "-cluster.jsonl"),
                                  scheduler=cluster.scheduler_address)
                cold = tn + start_seconds
                print(f"{name:<20} {len(files):6d} {mb:7.1f} {len(files) / t1:7.0f} f/s {len(files) / tn:7.0f} f/s"
                      f" {t1 / tn:7.1f}x {len(files) / cold:10.0f} f/s ({t1 / cold:.1f}x)")
        if args.crossover:
            crossover(folder, [int(n) for n in args.crossover.split(",")], workers, args.repeat)
    return 0


def mixed_collection(folder, count):
    small = os.path.join(folder, "small")
    small_collection(small, count - count // 4)
    medium = os.path.join(folder, "medium")
    medium_collection(medium, count // 4)
    return collect_files([small, medium])


def crossover(folder, sizes, workers, repeat):
    print(f"\ncrossover: one process against a local cluster of {workers} workers started for each run "
          f"(s, min / median of {repeat}), on {_survey_choice.usable_cores()} usable cores")
    print(f"{'files':>6} {'MB':>7} {'estimate':>9} {'1 process':>15} {'cluster incl. start':>21} {'ratio':>6}  choice")
    for count in sizes:
        files = mixed_collection(os.path.join(folder, f"mixed{count}"), count)
        size = _survey_choice.total_bytes(files)
        times = {"serial": [], "cluster": []}
        for run in range(repeat):
            for name in ("serial", "cluster"):
                out = os.path.join(folder, f"mixed{count}-{name}-{run}.jsonl")
                options = {"serial": True} if name == "serial" else {"workers": workers}
                times[name].append(timed_survey(files, out, **options))
        serial, cluster = sorted(times["serial"]), sorted(times["cluster"])
        estimate = len(files) * _survey_choice.SERIAL_SECONDS_PER_FILE + size / 1e6 * _survey_choice.SERIAL_SECONDS_PER_MB
        chosen = "cluster" if _survey_choice.choose_cluster(len(files), size, workers)[0] else "1 process"
        print(f"{len(files):6d} {size / 1e6:7.1f} {estimate:8.2f}s {serial[0]:6.2f} / {serial[len(serial) // 2]:6.2f}"
              f" {cluster[0]:10.2f} / {cluster[len(cluster) // 2]:6.2f} {serial[len(serial) // 2] / cluster[len(cluster) // 2]:5.2f}x"
              f"  {chosen}")


if __name__ == "__main__":
    sys.exit(main())
