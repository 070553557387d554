"""The survey: one line per file on a local Dask cluster as in one process, resume, lost workers."""

import json
import os
import subprocess
import sys

import dask
import pytest
from distributed import Client, LocalCluster

from conftest import ascii_stl, binary_stl, cube_facets, obj_text, CUBE_VERTICES, CUBE_FACES
from utilspolygon import survey

pytestmark = pytest.mark.survey

TIMING = ("load_seconds",)


def make_collection(root, copies=4):
    """A small tree of good, broken and unrelated files."""
    facets = cube_facets()
    files = {
        "a/cube.stl": binary_stl(facets),
        "a/text.stl": ascii_stl(facets),
        "a/b/cube.OBJ": obj_text(CUBE_VERTICES, CUBE_FACES),
        "a/b/empty.stl": b"",
        "a/b/capitals.stl": b"SOLID X\nFACET NORMAL 0 0 1\nENDSOLID X\n",
        "a/noise.obj": bytes(range(256)),
        "a/readme.txt": b"not a model, and not surveyed inside a folder",
    }
    for i in range(copies):
        files[f"c/part{i:03d}.stl"] = binary_stl(facets[: 1 + i % 12])
    for rel, data in files.items():
        path = root / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    return [str(root / r) for r in files if not r.endswith(".txt")]


def read_results(path):
    records = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            record = json.loads(line)
            assert record["file"] not in records, "a file appears twice"
            for key in TIMING:
                record.pop(key, None)
            (record.get("planes") or {}).pop("seconds", None)
            records[record["file"]] = record
    return records


def warm_up():
    import utilspolygon._survey_record  # noqa: F401


def run_cli(*args):
    return subprocess.run([sys.executable, "-m", "utilspolygon.survey", *map(str, args)], check=True,
                          stderr=subprocess.PIPE, text=True, timeout=600)


def test_a_local_cluster_gives_what_one_process_gives(tmp_path):
    expected_files = make_collection(tmp_path / "models", copies=40)
    missing = tmp_path / "models" / "not-there.stl"
    run_cli(tmp_path / "models", missing, "--out", tmp_path / "serial.jsonl", "--serial")
    done = run_cli(tmp_path / "models", missing, "--out", tmp_path / "cluster.jsonl", "--workers", 2)
    assert "surveyed" in done.stderr
    serial, cluster = read_results(tmp_path / "serial.jsonl"), read_results(tmp_path / "cluster.jsonl")
    assert set(serial) == set(expected_files) | {str(missing)}
    assert cluster == serial
    assert serial[str(missing)]["status"] == "unreadable"
    assert serial[str(tmp_path / "models/a/b/empty.stl")]["status"] == "empty"
    cube = serial[str(tmp_path / "models/a/cube.stl")]
    assert (cube["status"], cube["format"], cube["triangles"]) == ("ok", "binary_stl", 12)
    assert len(cube["planes"]["table"]) == 6 and cube["bounds"]["maxY"] == 1.5


def test_a_rerun_resumes_an_interrupted_survey(tmp_path):
    files = make_collection(tmp_path / "models", copies=10)
    out = tmp_path / "results.jsonl"
    assert survey.main([str(tmp_path / "models"), "--out", str(out), "--serial", "--max-files", "5", "--quiet"]) == 0
    assert len(read_results(out)) == 5
    # a run killed in the middle of a line leaves a fragment without its line end
    with open(out, "a", encoding="utf-8") as f:
        f.write('{"file": "' + files[-1] + '", "status": "lo')
    run_cli(tmp_path / "models", "--out", out, "--workers", 2)
    assert set(read_results(out)) == set(files)
    again = run_cli(tmp_path / "models", "--out", out, "--serial")
    assert f"surveyed 0 files" in again.stderr and f"{len(files)} already in" in again.stderr


def test_a_file_that_kills_its_worker_is_retried_then_recorded(tmp_path, monkeypatch):
    import survey_hooks

    files = make_collection(tmp_path / "models", copies=60)
    killer = tmp_path / "models" / "c" / "kill-worker.stl"
    killer.write_bytes(binary_stl(cube_facets()))
    out = tmp_path / "results.jsonl"
    # one retry after a worker death, then the scheduler gives the task up
    with dask.config.set({"distributed.scheduler.allowed-failures": 1, "distributed.comm.timeouts.connect": "5s"}):
        with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, **survey.LOOPBACK_ONLY) as cluster, \
                Client(cluster) as client:
            client.register_worker_plugin(survey_hooks.KillWorkerOn("kill-worker"))
            assert survey.main([str(tmp_path / "models"), "--out", str(out), "--scheduler", cluster.scheduler_address,
                                "--quiet", "--stall-seconds", "90"]) == 0
    results = read_results(out)
    assert set(results) == set(files) | {str(killer)}
    lost = [f for f, r in results.items() if r["status"] == "worker_lost" and r["error"]["code"] == "worker_lost"]
    # only the file at fault, although the tasks queued behind it on the dying workers died with them
    assert lost == [str(killer)], results[str(killer)]
    # its batch mates were surveyed again on their own and loaded
    assert all(results[f]["status"] == "ok" for f in files if "/c/part" in f)


def test_tasks_that_stall_run_again(tmp_path):
    import survey_hooks

    files = make_collection(tmp_path / "models", copies=8)
    slow = tmp_path / "models" / "c" / "stall-here.stl"
    slow.write_bytes(binary_stl(cube_facets()))
    out = tmp_path / "results.jsonl"
    with dask.config.set({"distributed.scheduler.worker-saturation": 1.0}):
        with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, **survey.LOOPBACK_ONLY) as cluster, \
                Client(cluster) as client:
            client.register_worker_plugin(survey_hooks.StallOnceOn("stall-here", 60, str(tmp_path / "stalled")))
            client.run(warm_up)  # so that a slow first import on a loaded machine is not taken for a stall
            assert survey.main([str(tmp_path / "models"), "--out", str(out), "--scheduler", cluster.scheduler_address,
                                "--quiet", "--stall-seconds", "3"]) == 0
            # done by the second attempt, while the first still sleeps
            assert not (tmp_path / "stalled.woke").exists()
    results = read_results(out)  # also checks that no file appears twice
    assert set(results) == set(files) | {str(slow)} and (tmp_path / "stalled").exists()
    assert results[str(slow)]["status"] == "ok"


def test_the_local_cluster_listens_on_loopback_only():
    import psutil

    client, cluster = survey._local_client(2, 1)
    with cluster, client:
        client.wait_for_workers(2)
        me = psutil.Process()
        processes = [me] + me.children(recursive=True)
        listening = [c.laddr for p in processes for c in p.connections(kind="inet") if c.status == psutil.CONN_LISTEN]
    assert len(listening) >= 3  # the scheduler, and each worker's own server
    assert all(address.ip == "127.0.0.1" for address in listening), listening
