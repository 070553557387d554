"""The GIL is released while the library works: Python code keeps running during load() and
find_planes(), which is what lets threads load files in parallel.

Measured by events, not speed: a ticker in the main thread stamps the time as fast as it can while
a second thread is inside the call. If the call held the GIL, no stamp could fall inside it."""

import threading
import time

import numpy as np

import utilspolygon
from conftest import ascii_stl, binary_stl


def large_ascii_stl(facets=300_000):
    block = ascii_stl([((0.5, 1.25, 2.0), (3.5, 1.0, 0.25), (1.0, 4.0, 2.5))]).split(b"\n", 1)[1]
    body = block.rsplit(b"endsolid", 1)[0]
    return b"solid big\n" + body * facets + b"endsolid big\n"


def stamps_during(call, while_inside=None):
    """Runs call() in a thread; returns (start, end, stamps) in ns, stamps taken by this thread."""
    span = {}

    def run():
        span["start"] = time.perf_counter_ns()
        span["result"] = call()
        span["end"] = time.perf_counter_ns()

    # The ticker starts before the call and never waits, so no wake-up latency enters the stamps.
    worker = threading.Thread(target=run)
    stamps = []
    worker.start()
    while worker.is_alive():
        stamps.append(time.perf_counter_ns())
        if while_inside is not None and "start" in span:
            while_inside(stamps[-1])
    worker.join()
    return span["start"], span["end"], stamps, span["result"]


def ran_alongside(start, end, stamps):
    inside = [s for s in stamps if start < s < end]
    edges = [start] + inside + [end]
    largest_gap = max(b - a for a, b in zip(edges, edges[1:]))
    # With the GIL held for the call, the gap would be the whole call.
    return len(inside) > 100 and largest_gap < (end - start) / 2


def assert_ran_alongside(call, while_inside=None, attempts=3, also=lambda start, end: True):
    """A loaded machine can take the ticker off its core for a while: one clean run of three is
    proof, while a call that held the GIL would fail all three. `also(start, end)` is a further
    condition a run must meet to count as clean."""
    for _ in range(attempts):
        start, end, stamps, result = stamps_during(call, while_inside)
        if ran_alongside(start, end, stamps) and also(start, end):
            return start, end, result
    raise AssertionError(f"no Python code ran during the call in {attempts} runs")


def test_load_releases_the_gil_and_holds_the_callers_buffer():
    data = bytearray(large_ascii_stl())
    resizes = []

    def try_resize(now):
        # While the library reads the bytearray in place, the export pins it: resizing must fail.
        try:
            data.append(0)
            data.pop()
            resizes.append((now, False))
        except BufferError:
            resizes.append((now, True))

    resized_while_pinned = []

    def tried_in_the_middle(start, end):
        tried = [refused for now, refused in resizes if start + (end - start) // 4 < now < end - (end - start) // 4]
        resized_while_pinned.extend(refused is False for refused in tried)
        resizes.clear()  # the next attempt starts afresh
        return bool(tried)

    # A run whose middle half saw no resize attempt proves nothing (the ticker was off its core).
    _, _, mesh = assert_ran_alongside(
        lambda: utilspolygon.load(data, threads=1), try_resize, also=tried_in_the_middle
    )
    assert not any(resized_while_pinned)
    assert mesh.triangle_count == 300_000
    data.append(0)  # released again after the call


def test_find_planes_releases_the_gil():
    # facets of random orientations: the plane finder's slowest kind, so the call lasts
    rng = np.random.default_rng(5)
    mesh = utilspolygon.load(binary_stl([tuple(map(tuple, t)) for t in rng.normal(0, 1, (400_000, 3, 3))]), threads=1)
    _, _, planes = assert_ran_alongside(lambda: utilspolygon.find_planes(mesh, threads=1))
    assert planes.numbers.shape == (400_000,) and planes.group_count > 100_000


def test_threads_load_the_same_buffer_alike():
    data = large_ascii_stl(20_000)
    expected = utilspolygon.load(data).triangles
    results = [None] * 8

    def load(i):
        results[i] = utilspolygon.load(data).triangles

    threads = [threading.Thread(target=load, args=(i,)) for i in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for r in results:
        assert np.array_equal(r.view(np.uint32), expected.view(np.uint32))
