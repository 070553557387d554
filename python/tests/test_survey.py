"""The survey: one line per file on a local Dask cluster as in one process, resume, lost workers,
the results file it refuses, the path list read byte for byte, progress on a terminal and piped."""

import json
import os
import pty
import fcntl
import select
import struct
import subprocess
import sys
import termios
import time

import dask
import pytest
from distributed import Client, LocalCluster

from conftest import ascii_stl, binary_stl, cube_facets, obj_text, CUBE_VERTICES, CUBE_FACES
import utilspolygon
from utilspolygon import _survey_choice, _survey_dask, _survey_record, survey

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


def run_cli(*args, check=True):
    return subprocess.run([sys.executable, "-m", "utilspolygon.survey", *(os.fsencode(a) if isinstance(a, os.PathLike) else str(a) for a in args)], check=check,
                          stderr=subprocess.PIPE, text=True, errors="replace", timeout=600)


def odd_names(root):
    """Files whose names a list must give byte for byte: spaces at either end, a leading '#', and a
    name that is not UTF-8; with the list that names them."""
    root.mkdir(parents=True, exist_ok=True)
    names = [b" lead.stl", b"trail.stl ", b"#hash.stl", b"caf\xe9.stl"]
    for i, name in enumerate(names):
        with open(os.path.join(os.fsencode(root), name), "wb") as f:
            f.write(binary_stl(cube_facets()[: 2 + i]))
    listing = root.parent / "list.txt"
    listing.write_bytes(b"".join(os.path.join(os.fsencode(root), n) + b"\n" for n in names) + b"\n")
    return [os.fsdecode(os.path.join(os.fsencode(root), n)) for n in names], listing


def test_a_local_cluster_gives_what_one_process_gives(tmp_path):
    expected_files = make_collection(tmp_path / "models", copies=40)
    missing = tmp_path / "models" / "not-there.stl"
    odd, listing = odd_names(tmp_path / "odd")
    run_cli(tmp_path / "models", missing, "--from-list", listing, "--out", tmp_path / "serial.jsonl", "--serial")
    done = run_cli(tmp_path / "models", missing, "--from-list", listing, "--out", tmp_path / "cluster.jsonl",
                   "--workers", 2)
    assert "on a local cluster of 2 workers" in done.stderr and "surveyed" in done.stderr
    serial, cluster = read_results(tmp_path / "serial.jsonl"), read_results(tmp_path / "cluster.jsonl")
    assert set(serial) == set(expected_files) | {str(missing)} | set(odd)
    assert [serial[f]["triangles"] for f in odd] == [2, 3, 4, 5]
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
    cut = json.dumps(_survey_record.survey_file(files[-1]), separators=(",", ":"))[:70]
    with open(out, "a", encoding="utf-8") as f:
        f.write(cut)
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
    # the scheduler gives a task up at its worker's first death, as on the survey's own cluster
    with dask.config.set({"distributed.scheduler.allowed-failures": 0, "distributed.comm.timeouts.connect": "5s"}):
        with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, **_survey_dask.LOOPBACK_ONLY) as cluster, \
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


def test_a_cluster_whose_workers_all_close_gets_them_back(tmp_path, monkeypatch):
    # The scheduler can close the surviving workers for good while it recovers from a lost one;
    # here the only worker closes with its nanny, and the survey must start one again and finish.
    files = make_collection(tmp_path / "models", copies=20)
    closer = tmp_path / "models" / "a" / "0-close-workers.stl"
    closer.write_bytes(binary_stl(cube_facets()))
    monkeypatch.setenv("SURVEY_HOOKS_CLOSE_ON", "0-close-workers")
    monkeypatch.setenv("SURVEY_HOOKS_FLAG", str(tmp_path / "closed"))
    out = tmp_path / "results.jsonl"
    with dask.config.set({"distributed.worker.preload": ["survey_hooks"]}):
        assert survey.main([str(closer), str(tmp_path / "models"), "--out", str(out), "--workers", "1", "--quiet",
                            "--no-worker-seconds", "120"]) == 0
    assert (tmp_path / "closed").exists()
    results = read_results(out)
    assert set(results) == set(files) | {str(closer)}
    assert all(results[f]["status"] == "ok" for f in files if "/c/part" in f)
    assert results[str(closer)]["status"] == "ok"


def test_the_local_cluster_listens_on_loopback_only():
    import psutil

    client, cluster = _survey_dask.local_cluster(2)
    with cluster, client:
        client.wait_for_workers(2)
        me = psutil.Process()
        processes = [me] + me.children(recursive=True)
        listening = [c.laddr for p in processes for c in p.connections(kind="inet") if c.status == psutil.CONN_LISTEN]
    assert len(listening) >= 3  # the scheduler, and each worker's own server
    assert all(address.ip == "127.0.0.1" for address in listening), listening


RECORD = b'{"file":"/m/a.stl","status":"ok","triangles":12}\n'
NOT_RESULTS = {
    "a binary STL model": binary_stl(cube_facets()),
    "an ASCII STL model": ascii_stl(cube_facets()),
    "JSON lines of another tool": b'{"name":"a.stl","size":12}\n',
    "records, then a line that is not one": RECORD + b"not json\n" + RECORD,
    "records, then an empty line": RECORD + b"\n",
    "records, then a last line the survey did not write": RECORD + b"hello",
    "a cut record that is not ASCII": RECORD + '{"file":"/m/é'.encode(),
}


@pytest.mark.parametrize("name", NOT_RESULTS)
def test_an_out_that_is_not_a_results_file_is_refused_untouched(tmp_path, name):
    files = make_collection(tmp_path / "models", copies=2)
    out = tmp_path / "model.stl"
    out.write_bytes(NOT_RESULTS[name])
    done = run_cli(files[0], "--out", out, "--serial", check=False)
    assert done.returncode == 2 and "not a results file" in done.stderr, done.stderr
    assert out.read_bytes() == NOT_RESULTS[name]


def test_an_out_that_is_a_folder_is_refused(tmp_path):
    done = run_cli(make_collection(tmp_path / "models", copies=1)[0], "--out", tmp_path, "--serial", check=False)
    assert done.returncode == 2 and "folder" in done.stderr


@pytest.mark.parametrize("before", [b"", RECORD, RECORD + b'{"file":"/m/b.stl","sta', b'{"file":"/m/b.s'])
def test_an_empty_or_resumable_out_is_taken_and_only_its_cut_line_dropped(tmp_path, before):
    cube = tmp_path / "cube.stl"
    cube.write_bytes(binary_stl(cube_facets()))
    out = tmp_path / "results.jsonl"
    out.write_bytes(before)
    run_cli(cube, "--out", out, "--serial")
    complete = before[:before.rfind(b"\n") + 1]
    data = out.read_bytes()
    assert data.startswith(complete) and len(data.splitlines()) == len(complete.splitlines()) + 1
    assert json.loads(data.splitlines()[-1])["file"] == str(cube)


PLANE_FAILURES = {
    "the library's out of memory": (lambda: library_error("out_of_memory", "not enough memory for the groups"),
                                    "out_of_memory"),
    "more triangles than the finder takes": (lambda: library_error("invalid_argument", "more than 2147483647 "
                                                                   "triangles"), "invalid_argument"),
    "Python's MemoryError": (MemoryError, "task_failed"),
}


def library_error(code, message):
    error = utilspolygon.Error(message)
    error.code, error.message, error.line, error.path = code, message, 0, None
    return error


@pytest.mark.parametrize("name", PLANE_FAILURES)
def test_a_plane_search_that_fails_becomes_the_file_s_error_record(tmp_path, monkeypatch, name):
    make_error, code = PLANE_FAILURES[name]
    files = make_collection(tmp_path / "models", copies=3)
    victim = str(tmp_path / "models" / "c" / "part001.stl")
    original = utilspolygon.find_planes

    def find_planes(mesh, *args, **kwargs):
        if mesh.triangle_count == 2:  # part001.stl alone
            raise make_error()
        return original(mesh, *args, **kwargs)

    monkeypatch.setattr(utilspolygon, "find_planes", find_planes)
    out = tmp_path / "results.jsonl"
    for _ in range(2):  # the rerun does not stop at the same file again
        assert survey.main([str(tmp_path / "models"), "--out", str(out), "--serial", "--quiet"]) == 0
    results = read_results(out)
    assert set(results) == set(files)
    assert results[victim]["status"] == code and results[victim]["error"]["code"] == code
    assert all(r["status"] == "ok" for f, r in results.items() if "/c/" in f and f != victim)


def test_a_path_list_is_read_byte_for_byte(tmp_path):
    odd, listing = odd_names(tmp_path / "odd")
    (tmp_path / "odd" / "lead.stl").write_bytes(b"not the file the list names")
    out = tmp_path / "results.jsonl"
    run_cli("--from-list", listing, "--out", out, "--serial")
    results = read_results(out)
    assert list(results) == odd
    assert [(r["status"], r["triangles"]) for r in results.values()] == [("ok", n) for n in (2, 3, 4, 5)]


def test_the_collection_s_size_chooses_one_process_or_a_cluster(tmp_path):
    assert not _survey_choice.choose_cluster(60, 34_000_000, 15)[0]
    assert _survey_choice.choose_cluster(100_000, 5_000_000_000, 15)[0]
    assert not _survey_choice.choose_cluster(100_000, 5_000_000_000, 1)[0]  # one core: never
    files = make_collection(tmp_path / "models", copies=2)
    done = run_cli(tmp_path / "models", "--out", tmp_path / "results.jsonl")
    assert f"survey: {len(files)} files in this process (" in done.stderr
    assert len(read_results(tmp_path / "results.jsonl")) == len(files)


def run_under_pty(args, seconds=120):
    """The command's standard error as a terminal sees it (standard output is not a terminal)."""
    leader, follower = pty.openpty()
    fcntl.ioctl(follower, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 100, 0, 0))
    process = subprocess.Popen([sys.executable, "-m", "utilspolygon.survey", *map(str, args)],
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=follower)
    os.close(follower)
    chunks, deadline = [], time.monotonic() + seconds
    while time.monotonic() < deadline:
        ready, _, _ = select.select([leader], [], [], deadline - time.monotonic())
        if not ready:
            break
        try:
            chunk = os.read(leader, 65536)
        except OSError:  # the command ended and closed the terminal
            break
        if not chunk:
            break
        chunks.append(chunk)
    os.close(leader)
    assert process.wait(timeout=max(1, deadline - time.monotonic())) == 0
    return b"".join(chunks).decode(errors="replace")


def test_progress_is_a_bar_on_a_terminal_and_lines_when_piped(tmp_path):
    files = make_collection(tmp_path / "models", copies=20)
    total = len(files)
    out = tmp_path / "results.jsonl"
    assert survey.main([str(tmp_path / "models"), "--out", str(out), "--serial", "--max-files", "5", "--quiet"]) == 0
    # a resumed run counts the files already done, on the terminal's bar ...
    terminal = run_under_pty([tmp_path / "models", "--out", out, "--serial", "--max-files", "5"])
    assert f"| 5/{total} [" in terminal and f"| 10/{total} [" in terminal and "\r" in terminal, terminal
    assert "files/s" in terminal and "MB/s" in terminal and "error" in terminal and "surveyed 5 files" in terminal
    # ... and in the lines written when standard error is a pipe
    piped = run_cli(tmp_path / "models", "--out", out, "--serial", "--progress-seconds", "60").stderr
    assert f"survey: 10/{total} files" in piped and "\r" not in piped and "errors" in piped
    quiet = run_cli(tmp_path / "models", "--out", tmp_path / "other.jsonl", "--serial", "--quiet").stderr
    assert quiet == ""
