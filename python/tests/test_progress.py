"""progress= on load() and find_planes(): called on the calling thread, from 0 to the total of each
stage; the same bits with and without it; an exception it raises stops the work and comes back as
it was, with nothing left behind."""

import gc
import struct
import threading
import tracemalloc

import numpy as np
import pytest

import utilspolygon


def binary_stl(count):
    records = np.zeros(count, dtype=[("n", "<f4", 3), ("v", "<f4", 9), ("a", "<u2")])
    rng = np.random.default_rng(27)
    records["v"] = rng.integers(-4, 4, (count, 9)).astype(np.float32)
    return b"\0" * 80 + struct.pack("<i", count) + records.tobytes()


@pytest.fixture(scope="module")
def model(tmp_path_factory):
    data = binary_stl(300_000)  # about 15 MB: several pieces of about 4 MB
    path = tmp_path_factory.mktemp("progress") / "model.stl"
    path.write_bytes(data)
    return path, data


class Recorder:
    def __init__(self):
        self.calls = []

    def __call__(self, stage, done, total):
        self.calls.append((stage, done, total, threading.get_ident()))


def stages_of(calls):
    """The stages in order, each checked: from 0 to its total without going back."""
    order = []
    for stage, done, total, _ in calls:
        if not order or order[-1][0] != stage:
            assert done == 0, (stage, done)
            order.append([stage, total, 0])
        assert order[-1][1] == total and done >= order[-1][2]
        order[-1][2] = done
    assert all(last == total for _, total, last in order)
    return [stage for stage, _, _ in order]


@pytest.mark.parametrize("threads", [1, 2, 3, 8])
def test_reports_on_the_calling_thread_and_the_same_bits(model, threads):
    path, data = model
    for source, stages in ((path, ["read", "decode"]), (data, ["decode"])):
        recorder = Recorder()
        watched = utilspolygon.load(source, threads=threads, progress=recorder)
        plain = utilspolygon.load(source, threads=threads)
        assert watched.triangles.tobytes() == plain.triangles.tobytes()
        assert stages_of(recorder.calls) == stages
        assert {ident for *_, ident in recorder.calls} == {threading.get_ident()}
        if source is path and threads == 1:
            assert len(recorder.calls) > 4  # a report after each piece read

    mesh = utilspolygon.load(data)
    recorder = Recorder()
    numbers, table = utilspolygon.find_planes(mesh, max_planes=-1, threads=threads, progress=recorder)
    plain_numbers, plain_table = utilspolygon.find_planes(mesh, max_planes=-1, threads=threads)
    assert numbers.tobytes() == plain_numbers.tobytes()
    assert [(g.plane, g.facets, struct.pack("<f", g.area)) for g in table] == [
        (g.plane, g.facets, struct.pack("<f", g.area)) for g in plain_table]
    assert [(stage, done, total) for stage, done, total, _ in recorder.calls] == [
        ("planes", step, 6) for step in range(7)]


def test_a_load_on_another_thread_reports_on_that_thread(model):
    path, _ = model
    recorder, seen = Recorder(), []

    def work():
        seen.append(threading.get_ident())
        utilspolygon.load(path, threads=4, progress=recorder)

    worker = threading.Thread(target=work)
    worker.start()
    worker.join(timeout=120)
    assert not worker.is_alive()
    assert {ident for *_, ident in recorder.calls} == set(seen)


class Stop(Exception):
    pass


def raise_at(count):
    calls = []

    def progress(stage, done, total):
        calls.append(stage)
        if len(calls) == count:
            raise Stop(f"report {count}")

    return progress, calls


@pytest.mark.parametrize("threads", [1, 4])
def test_a_callback_that_raises_stops_the_work_with_its_exception(model, threads):
    path, data = model
    mesh = utilspolygon.load(data)
    calls = [
        lambda progress: utilspolygon.load(path, threads=threads, progress=progress),
        lambda progress: utilspolygon.load(data, threads=threads, progress=progress),
        lambda progress: utilspolygon.find_planes(mesh, threads=threads, progress=progress),
        lambda progress: utilspolygon.find_planes(mesh.triangles, threads=threads, progress=progress),
    ]
    for call in calls:
        for at in (1, 2):  # a load from memory reports twice
            progress, seen = raise_at(at)
            with pytest.raises(Stop, match=f"report {at}") as raised:
                call(progress)
            assert len(seen) == at  # no report after the one that raised
            assert raised.value.__traceback__ is not None


def test_raising_callbacks_leave_nothing_behind(model):
    path, data = model

    def stop(stage, done, total):
        raise Stop()

    def run():
        for _ in range(20):
            with pytest.raises(Stop):
                utilspolygon.load(path, progress=stop)
            with pytest.raises(Stop):
                utilspolygon.load(data, progress=stop)

    run()  # warm-up: caches of the first calls
    gc.collect()
    tracemalloc.start()
    before = tracemalloc.take_snapshot()
    run()
    gc.collect()
    after = tracemalloc.take_snapshot()
    tracemalloc.stop()
    grown = sum(stat.size_diff for stat in after.compare_to(before, "filename"))
    assert grown < 64 * 1024, grown


def test_progress_must_be_callable(model):
    _, data = model
    with pytest.raises(TypeError, match="progress"):
        utilspolygon.load(data, progress=3)
    with pytest.raises(TypeError, match="progress"):
        utilspolygon.find_planes(utilspolygon.load(data), progress="yes")
