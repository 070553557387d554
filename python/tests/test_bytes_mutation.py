"""A second thread rewrites the bytes while load() reads them with the GIL released: a bytearray
written in place, and a shared mapping of a file rewritten with os.pwrite (as another process
would). Every load must end with a mesh whose arrays can be read, or utilspolygon.Error; a crash or
a write past the library's arrays (which aborted the interpreter before) ends the run.

Time-bounded: UTILSPOLYGON_MUTATION_SECONDS per case (2 s unless set)."""

import mmap
import os
import random
import struct
import tempfile
import threading
import time

import numpy as np
import pytest

import utilspolygon
from conftest import binary_stl

SECONDS = float(os.environ.get("UTILSPOLYGON_MUTATION_SECONDS") or 2.0)


def binary_subject():
    """40,000 records; the header count flips through its second byte."""
    rng = np.random.default_rng(1)
    data = bytearray(binary_stl([((0, 0, 0), (1, 0, 0), (0, 1, 0))] * 40_000))
    coords = rng.uniform(-100, 100, (40_000, 9)).astype("<f4")
    for i in range(0, 40_000, 97):
        struct.pack_into("<9f", data, 84 + 50 * i + 12, *coords[i])
    return bytes(data), [81], (data[81], data[81] ^ 0x40), b"\x00\x01\x7f\xff"


def ascii_subject():
    """About 1.5 MB of facets; each "outer loop" flips to "oXter loop"."""
    parts, flips, size = [b"solid mutated\n"], [], len(b"solid mutated\n")
    for f in range(6000):
        facet = (b" facet normal 0 0 1\n  outer loop\n" +
                 b"".join(b"   vertex %d.25 %d.5 -%d.125\n" % (f + v, v, f % 97) for v in range(3)) +
                 b"  endloop\n endfacet\n")
        flips.append(size + facet.index(b"outer") + 1)
        parts.append(facet)
        size += len(facet)
    parts.append(b"endsolid mutated\n")
    return b"".join(parts), flips, (ord("u"), ord("X")), b"ouxd \n\r\t-.e1"


def obj_subject():
    """About 1.5 MB of vertices and quads; each face line flips to a comment."""
    lines = [b"v %d.5 %d -%d.25\n" % (v % 1000, v // 1000, v % 7) for v in range(30_000)]
    data, flips = b"".join(lines), []
    faces = []
    size = len(data)
    for f in range(0, 30_000 - 3, 2):
        line = b"f %d %d/1 %d -%d\n" % (f + 1, f + 2, f + 3, 1 + f % 50)
        flips.append(size)
        faces.append(line)
        size += len(line)
    return data + b"".join(faces), flips, (ord("f"), ord("#")), b"fv#/ \n\r\t-.e19"


SUBJECTS = {"binary_stl": binary_subject, "ascii_stl": ascii_subject, "obj": obj_subject}


def mutate(write, original, flips, values, alphabet, stop):
    rng = random.Random(99)
    flipped, scribbled, round_ = False, [], 0
    while not stop.is_set():
        if round_ % 4 in (0, 2):
            flipped = not flipped
            for at in flips:
                write(at, values[1] if flipped else values[0])
        elif round_ % 4 == 1:
            first = rng.randrange(len(flips))
            for at in flips[first:first + 64]:
                write(at, values[rng.randrange(2)])
        else:
            for at in scribbled:
                write(at, original[at])
            scribbled = [rng.randrange(len(original)) for _ in range(4)]
            for at in scribbled:
                write(at, alphabet[rng.randrange(len(alphabet))])
        round_ += 1


def run_loads(source, fmt, threads, writer, original, flips, values, alphabet):
    stop = threading.Event()
    mutator = threading.Thread(target=mutate, args=(writer, original, flips, values, alphabet, stop))
    mutator.start()
    outcomes = {}
    try:
        deadline = time.monotonic() + SECONDS
        while time.monotonic() < deadline:
            try:
                mesh = utilspolygon.load(source, format=fmt, threads=threads)
            except utilspolygon.Error as error:
                assert error.code in ("rejected", "changed_while_read"), str(error)
                outcomes[error.code] = outcomes.get(error.code, 0) + 1
                continue
            assert 0 <= len(mesh) <= len(original)
            # every float of the mesh, read back
            int(np.bitwise_xor.reduce(mesh.triangles.view(np.uint32), axis=None))
            assert all(isinstance(note, str) for note in mesh.notes)
            outcomes[mesh.status] = outcomes.get(mesh.status, 0) + 1
    finally:
        stop.set()
        mutator.join()
    assert outcomes


@pytest.mark.parametrize("threads", [1, 4])
@pytest.mark.parametrize("fmt", sorted(SUBJECTS))
def test_a_rewritten_bytearray_gives_a_mesh_or_an_error(fmt, threads):
    original, flips, values, alphabet = SUBJECTS[fmt]()
    data = bytearray(original)

    def write(at, value):
        data[at] = value

    run_loads(data, fmt, threads, write, original, flips, values, alphabet)


@pytest.mark.parametrize("threads", [1, 4])
@pytest.mark.parametrize("fmt", sorted(SUBJECTS))
def test_a_mapped_file_rewritten_by_another_writer_gives_a_mesh_or_an_error(fmt, threads):
    original, flips, values, alphabet = SUBJECTS[fmt]()
    with tempfile.TemporaryFile() as handle:
        handle.write(original)
        handle.flush()
        fd = handle.fileno()
        with mmap.mmap(fd, len(original), access=mmap.ACCESS_READ) as mapped:

            def write(at, value):
                os.pwrite(fd, bytes((value,)), at)

            run_loads(mapped, fmt, threads, write, original, flips, values, alphabet)
