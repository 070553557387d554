"""What load() takes and what it raises, as Python code expects: paths are str or os.PathLike,
contents are bytes-like or a binary file object, and file-system failures are also OSErrors. A mesh
pickles and copies bit for bit."""

import copy
import errno
import io
import mmap
import os
import pathlib
import pickle
import subprocess
import sys
import tempfile

import numpy as np
import pytest

import utilspolygon
from conftest import binary_stl, cube_facets, same_bits


class RawOnly:
    """A stream with readinto() and nothing else, as a raw socket or pipe reader may be."""

    def __init__(self, data):
        self._data = io.BytesIO(data)

    def readinto(self, buffer):
        return self._data.readinto(buffer)


@pytest.fixture
def cube(tmp_path, cube_stl):
    path = tmp_path / "cube.stl"
    path.write_bytes(cube_stl)
    return path, cube_stl


def sources(path, data):
    """Every way of giving the same model, by name."""
    return {
        "str": lambda: str(path),
        "pathlib.Path": lambda: path,
        "os.PathLike": lambda: type("P", (), {"__fspath__": lambda self: str(path)})(),
        "bytes": lambda: data,
        "bytearray": lambda: bytearray(data),
        "memoryview": lambda: memoryview(data),
        "numpy uint8": lambda: np.frombuffer(data, np.uint8),
        "file object": lambda: open(path, "rb"),
        "unbuffered file object": lambda: open(path, "rb", buffering=0),
        "io.BytesIO": lambda: io.BytesIO(data),
        "readinto only": lambda: RawOnly(data),
    }


@pytest.mark.parametrize("kind", list(sources("", b"")))
def test_every_kind_of_input_loads_the_same_mesh(cube, kind):
    path, data = cube
    expected = utilspolygon.load(data)
    source = sources(path, data)[kind]()
    mesh = utilspolygon.load(source)
    if hasattr(source, "close"):
        source.close()
    assert same_bits(mesh.triangles, expected.triangles) and mesh.format == "binary_stl", kind


def test_mmap_and_a_file_object_read_from_where_it_stands(cube):
    path, data = cube
    with open(path, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as mapped:
        assert same_bits(utilspolygon.load(mapped).triangles, utilspolygon.load(data).triangles)
    # a file object is read from its position to its end, as read() reads it
    prefixed = path.with_name("prefixed.bin")
    prefixed.write_bytes(b"0123456789" + data)
    with open(prefixed, "rb") as f:
        f.read(10)
        assert same_bits(utilspolygon.load(f).triangles, utilspolygon.load(data).triangles)
    # the file's name guides detection as a path does: a cut binary STL is one by its name
    cut = path.with_name("cut.stl")
    cut.write_bytes(data[:84 + 50 + 20])
    with open(cut, "rb") as f:
        assert utilspolygon.load(f).status == "truncated"
    with pytest.raises(utilspolygon.Error) as caught:
        utilspolygon.load(io.BytesIO(data[:84 + 50 + 20]))
    assert caught.value.code == "unknown_format"


def test_a_file_opened_in_text_mode_is_refused_with_the_reason(cube):
    path, _ = cube
    with open(path, "r", encoding="latin-1") as f, pytest.raises(TypeError, match=r"binary mode \('rb'\)"):
        utilspolygon.load(f)
    with pytest.raises(TypeError):
        utilspolygon.load(12345)


def test_a_path_given_as_bytes_is_contents_and_the_error_says_so(cube):
    path, _ = cube
    with pytest.raises(utilspolygon.Error) as caught:
        utilspolygon.load(os.fsencode(path))
    error = caught.value
    assert error.code == "unknown_format" and error.path is None
    assert "bytes are read as a model's contents: give a path as str or pathlib.Path" in error.message
    # contents that merely fail keep the library's sentence alone
    with pytest.raises(utilspolygon.Error) as caught:
        utilspolygon.load(bytes(range(256)))
    assert "pathlib" not in caught.value.message


def run_as_nobody(code):
    """Runs `code` in a child that has given up root, so that file permissions hold for it."""
    return subprocess.run([sys.executable, "-c", code], env=dict(os.environ), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, timeout=60,
                          preexec_fn=lambda: (os.setgid(65534), os.setuid(65534)))


FILE_SYSTEM_CASES = {
    # name: (how to make the path under a folder, built-in exception, errno)
    "missing file": (lambda d: d / "missing.stl", FileNotFoundError, errno.ENOENT),
    "directory": (lambda d: d, IsADirectoryError, errno.EISDIR),
    "through a file": (lambda d: d / "cube.stl" / "x.stl", NotADirectoryError, errno.ENOTDIR),
}


@pytest.mark.parametrize("name", FILE_SYSTEM_CASES)
def test_file_system_errors_are_also_the_builtin_exceptions(cube, name):
    path, _ = cube
    make, builtin, code = FILE_SYSTEM_CASES[name]
    target = make(path.parent)
    with pytest.raises(builtin) as caught:
        utilspolygon.load(target)
    error = caught.value
    assert isinstance(error, OSError) and isinstance(error, utilspolygon.Error)
    assert (error.errno, error.filename, error.code, error.line, error.path) == (code, str(target), "unreadable", 0,
                                                                                  str(target))
    assert error.message and str(error) == f"{target}: {error.message}"
    # and it crosses processes whole
    again = pickle.loads(pickle.dumps(error))
    assert type(again) is type(error)
    assert (again.errno, again.filename, again.code, again.message, again.path) == (
        error.errno, error.filename, error.code, error.message, error.path)


def test_a_file_that_may_not_be_read_is_a_permission_error():
    folder = tempfile.mkdtemp()
    try:
        os.chmod(folder, 0o755)
        secret = os.path.join(folder, "secret.stl")
        with open(secret, "wb") as f:
            f.write(binary_stl(cube_facets()))
        os.chmod(secret, 0)
        code = ("import utilspolygon\n"
                f"try:\n    utilspolygon.load({secret!r})\n"
                "except PermissionError as e:\n"
                "    assert isinstance(e, utilspolygon.Error) and e.code == 'unreadable'\n"
                "    print(e.errno, e.filename, 'permission denied' in e.message)\n")
        if os.geteuid() == 0:
            run = run_as_nobody(code)
        else:
            run = subprocess.run([sys.executable, "-c", code], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 text=True, timeout=60)
        assert run.returncode == 0, run.stderr
        assert run.stdout.split() == [str(errno.EACCES), secret, "True"]
    finally:
        os.chmod(os.path.join(folder, "secret.stl"), 0o600)
        for name in os.listdir(folder):
            os.remove(os.path.join(folder, name))
        os.rmdir(folder)


def test_other_failures_stay_plain_library_errors(tmp_path):
    empty = tmp_path / "empty.stl"
    empty.write_bytes(b"")
    for path, code in ((empty, "empty"), (pathlib.Path("/dev/null"), "unreadable")):
        with pytest.raises(utilspolygon.Error) as caught:
            utilspolygon.load(path)
        assert caught.value.code == code and not isinstance(caught.value, OSError), path


def same_mesh(a, b):
    assert same_bits(a.triangles, b.triangles) and same_bits(a.bounds.array, b.bounds.array)
    for name in ("format", "detected_by", "status", "status_message", "centered", "triangle_count", "count",
                 "header_count", "complete_records", "size_bytes", "notes"):
        assert getattr(a, name) == getattr(b, name), name


MESHES = {
    "binary STL": lambda: utilspolygon.load(binary_stl(cube_facets())),
    "centered, NaN and -0": lambda: utilspolygon.load(
        binary_stl([((float("nan"), -0.0, 1e-40), (1, 0, 0), (0, 1, 0))]), centered=True),
    "truncated with notes": lambda: utilspolygon.load(binary_stl(cube_facets())[:84 + 50 * 3 + 7], format="binary_stl"),
    "no triangles": lambda: utilspolygon.load(binary_stl([])),
}


@pytest.mark.parametrize("name", MESHES)
def test_a_mesh_pickles_and_copies_bit_for_bit(name):
    mesh = MESHES[name]()
    for protocol in range(2, pickle.HIGHEST_PROTOCOL + 1):
        same_mesh(pickle.loads(pickle.dumps(mesh, protocol)), mesh)
    for copied in (copy.copy(mesh), copy.deepcopy(mesh)):
        same_mesh(copied, mesh)
    # a rebuilt mesh is a mesh like any other: read-only arrays, and the same planes
    again = pickle.loads(pickle.dumps(mesh))
    assert not again.triangles.flags.writeable
    a, b = utilspolygon.find_planes(mesh), utilspolygon.find_planes(again)
    assert np.array_equal(a.numbers, b.numbers) and a.group_count == b.group_count


def test_a_mesh_crosses_a_process_pool():
    import concurrent.futures
    import multiprocessing

    mesh = utilspolygon.load(binary_stl(cube_facets()))
    with concurrent.futures.ProcessPoolExecutor(1, mp_context=multiprocessing.get_context("spawn")) as pool:
        back = pool.submit(copy.deepcopy, mesh).result(timeout=120)
    same_mesh(back, mesh)


def test_a_damaged_state_is_refused():
    mesh = utilspolygon.load(binary_stl(cube_facets()))
    state = mesh.__getstate__()
    with pytest.raises(ValueError):
        utilspolygon.Mesh.__new__(utilspolygon.Mesh).__setstate__((state[0], state[1][:-1]) + tuple(state[2:]))
    with pytest.raises(ValueError):
        utilspolygon.Mesh.__new__(utilspolygon.Mesh).__setstate__((99,) + tuple(state[1:]))
