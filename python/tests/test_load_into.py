"""load_into(): the caller's float32 array gets load()'s bits, checked as numpy checks an out= array."""

import threading

import numpy as np
import pytest

import utilspolygon
from conftest import ascii_stl, binary_stl, cube_facets, obj_text, CUBE_FACES, CUBE_VERTICES


def bits(array):
    return np.ascontiguousarray(array).view(np.uint32)


SOURCES = {
    "binary": (binary_stl(cube_facets()), "standard"),
    "binary promising more": (binary_stl(cube_facets(), count=20), "standard"),
    "ascii": (ascii_stl(cube_facets()), "standard"),
    "ascii specified": (ascii_stl(cube_facets()), "specified"),
    "obj": (obj_text(CUBE_VERTICES, CUBE_FACES), "standard"),
}


@pytest.mark.parametrize("name", sorted(SOURCES))
@pytest.mark.parametrize("shape", ["n43", "n12"])
@pytest.mark.parametrize("as_path", [False, True])
@pytest.mark.parametrize("centered", [False, True])
def test_the_bits_of_load(tmp_path, name, shape, as_path, centered):
    data, grammar = SOURCES[name]
    source = data
    if as_path:
        source = tmp_path / "model.stl"
        source.write_bytes(data)
    mesh = utilspolygon.load(source, centered=centered, grammar=grammar, name="model.stl")
    needed = utilspolygon.load_into(source, None, centered=centered, grammar=grammar, name="model.stl").needed
    assert needed >= len(mesh)
    rows = needed + 3
    out = np.full((rows, 4, 3) if shape == "n43" else (rows, 12), np.nan, dtype=np.float32)
    untouched = bits(out[len(mesh):]).copy()
    result = utilspolygon.load_into(source, out, centered=centered, grammar=grammar, name="model.stl", threads=2)
    assert result.count == len(mesh) and result.needed == needed
    assert result.status == mesh.status and result.format == mesh.format
    assert np.array_equal(bits(result.triangles.reshape(-1, 4, 3)), bits(mesh.triangles))
    assert np.shares_memory(result.triangles, out)
    assert np.array_equal(bits(result.bounds.array), bits(mesh.bounds.array))
    assert np.array_equal(bits(out[len(mesh):]), untouched)


def test_too_small_raises_and_leaves_the_array_alone():
    data = binary_stl(cube_facets())
    out = np.zeros((11, 4, 3), dtype=np.float32)
    with pytest.raises(utilspolygon.Error) as raised:
        utilspolygon.load_into(data, out)
    assert raised.value.code == "buffer_too_small"
    assert "12" in raised.value.message
    assert not out.any()
    assert "buffer_too_small" in utilspolygon.STATUSES


@pytest.mark.parametrize("out, error", [
    (np.zeros((12, 4, 3), dtype=np.float64), TypeError),
    (np.zeros((12, 4, 3), dtype=">f4"), TypeError),
    (bytearray(12 * 48), TypeError),
    (np.zeros((12, 3, 4), dtype=np.float32), ValueError),
    (np.zeros((12 * 12,), dtype=np.float32), ValueError),
    (np.zeros((24, 4, 3), dtype=np.float32)[::2], ValueError),
    (np.zeros((12, 4, 3), dtype=np.float32, order="F"), ValueError),
    (np.frombuffer(bytes(12 * 48 + 1), dtype=np.uint8)[1:].view(np.float32).reshape(12, 4, 3), ValueError),
])
def test_an_out_numpy_would_refuse(out, error):
    with pytest.raises(error):
        utilspolygon.load_into(binary_stl(cube_facets()), out)


def test_misaligned_and_read_only_arrays_are_refused():
    raw = np.zeros(12 * 48 + 1, dtype=np.uint8)
    misaligned = raw[1:].view(np.float32).reshape(12, 4, 3)
    assert not misaligned.flags.aligned
    with pytest.raises(ValueError, match="aligned"):
        utilspolygon.load_into(binary_stl(cube_facets()), misaligned)
    read_only = np.zeros((12, 4, 3), dtype=np.float32)
    read_only.setflags(write=False)
    with pytest.raises(ValueError, match="read-only"):
        utilspolygon.load_into(binary_stl(cube_facets()), read_only)


def test_a_warm_array_loads_again_while_other_threads_run(tmp_path):
    path = tmp_path / "cube.stl"
    path.write_bytes(binary_stl(cube_facets()))
    expected = bits(utilspolygon.load(path).triangles)
    outs = [np.empty((12, 4, 3), dtype=np.float32) for _ in range(4)]
    failures = []

    def work(out):
        for _ in range(50):
            result = utilspolygon.load_into(path, out)
            if not np.array_equal(bits(result.triangles), expected):
                failures.append(result)

    threads = [threading.Thread(target=work, args=(out,)) for out in outs]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=120)
    assert not failures and not any(t.is_alive() for t in threads)
