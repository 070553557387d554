"""A foreign-language host: the C interface of the shared library through Python's ctypes.

Usage: /usr/bin/python3 ctypes_host.py LIBRARY [MODELS_DIR]
Exits 0 when every check passes; prints one line per check and a closing tally.
"""
import ctypes
import os
import struct
import sys
import tempfile

MESSAGE_SIZE = 512
REASON_SIZE = 160
OK, TRUNCATED, REJECTED, UNKNOWN_FORMAT, UNREADABLE, EMPTY = 0, 1, 2, 3, 4, 5
BUFFER_TOO_SMALL = 11
BINARY_STL, ASCII_STL, OBJ = 1, 2, 3
AS_READ, CENTERED = 0, 1


class Error(ctypes.Structure):
    _fields_ = [("code", ctypes.c_int32), ("system_error", ctypes.c_int32), ("line", ctypes.c_int64),
                ("message", ctypes.c_char * MESSAGE_SIZE)]


class Detection(ctypes.Structure):
    _fields_ = [("format", ctypes.c_int32), ("reason", ctypes.c_char * REASON_SIZE)]


class LoadOptions(ctypes.Structure):
    _fields_ = [("format", ctypes.c_int32), ("placement", ctypes.c_int32), ("threads", ctypes.c_int32),
                ("grammar", ctypes.c_int32), ("name_hint", ctypes.c_char_p)]


class Triangle(ctypes.Structure):
    _fields_ = [("normal", ctypes.c_float * 3), ("v1", ctypes.c_float * 3), ("v2", ctypes.c_float * 3),
                ("v3", ctypes.c_float * 3)]


class Bounds(ctypes.Structure):
    _fields_ = [(name, ctypes.c_float) for name in
                ("max_x", "min_x", "max_y", "min_y", "max_z", "min_z",
                 "src_max_x", "src_min_x", "src_max_y", "src_min_y", "src_max_z", "src_min_z")]


class MeshInfo(ctypes.Structure):
    _fields_ = [("format", ctypes.c_int32), ("placement", ctypes.c_int32), ("status", ctypes.c_int32),
                ("grammar", ctypes.c_int32), ("triangle_count", ctypes.c_int64), ("count", ctypes.c_int64),
                ("header_count", ctypes.c_int64), ("complete_records", ctypes.c_int64),
                ("source_size", ctypes.c_int64)]


class LoadResult(ctypes.Structure):
    _fields_ = [("info", MeshInfo), ("bounds", Bounds), ("needed", ctypes.c_int64)]


class PlaneOptions(ctypes.Structure):
    _fields_ = [("max_planes", ctypes.c_int32), ("threads", ctypes.c_int32)]


class Plane(ctypes.Structure):
    _fields_ = [("plane", ctypes.c_int32), ("reserved", ctypes.c_int32), ("facet_count", ctypes.c_int64),
                ("area", ctypes.c_float), ("normal", ctypes.c_float * 3), ("share", ctypes.c_double)]


def bind(lib):
    p = ctypes.c_void_p
    signatures = {
        "utilspolygon_version": (ctypes.c_uint32, []),
        "utilspolygon_version_string": (ctypes.c_char_p, []),
        "utilspolygon_status_name": (ctypes.c_char_p, [ctypes.c_int32]),
        "utilspolygon_detect": (ctypes.c_int32, [ctypes.c_char_p, ctypes.c_int64, ctypes.c_char_p,
                                                 ctypes.POINTER(Detection)]),
        "utilspolygon_load_options_default": (LoadOptions, []),
        "utilspolygon_load_bytes": (ctypes.c_int32, [ctypes.c_char_p, ctypes.c_int64, ctypes.POINTER(LoadOptions),
                                                     ctypes.POINTER(p), ctypes.POINTER(Error)]),
        "utilspolygon_load_path": (ctypes.c_int32, [ctypes.c_char_p, ctypes.POINTER(LoadOptions),
                                                    ctypes.POINTER(p), ctypes.POINTER(Error)]),
        "utilspolygon_load_path_into": (ctypes.c_int32, [ctypes.c_char_p, ctypes.POINTER(LoadOptions),
                                                         ctypes.POINTER(Triangle), ctypes.c_int64,
                                                         ctypes.POINTER(LoadResult), ctypes.POINTER(Error)]),
        "utilspolygon_mesh_free": (None, [p]),
        "utilspolygon_mesh_triangles": (ctypes.POINTER(Triangle), [p]),
        "utilspolygon_mesh_triangle_count": (ctypes.c_int64, [p]),
        "utilspolygon_mesh_bounds": (ctypes.POINTER(Bounds), [p]),
        "utilspolygon_mesh_get_info": (None, [p, ctypes.POINTER(MeshInfo)]),
        "utilspolygon_mesh_detected_by": (ctypes.c_char_p, [p]),
        "utilspolygon_mesh_note_count": (ctypes.c_int64, [p]),
        "utilspolygon_mesh_note": (ctypes.c_char_p, [p, ctypes.c_int64]),
        "utilspolygon_find_planes": (ctypes.c_int32, [p, ctypes.POINTER(PlaneOptions), ctypes.POINTER(p),
                                                      ctypes.POINTER(Error)]),
        "utilspolygon_planes_free": (None, [p]),
        "utilspolygon_planes_group_count": (ctypes.c_int64, [p]),
        "utilspolygon_planes_count": (ctypes.c_int64, [p]),
        "utilspolygon_planes_table": (ctypes.POINTER(Plane), [p]),
        "utilspolygon_planes_index": (ctypes.POINTER(ctypes.c_int32), [p]),
    }
    for name, (result, arguments) in signatures.items():
        function = getattr(lib, name)
        function.restype = result
        function.argtypes = arguments
    return lib


def f32(x):
    """x rounded to single precision, as the library stores it."""
    return struct.unpack("<f", struct.pack("<f", x))[0]


def bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def binary_stl(triangles):
    data = bytearray(80) + struct.pack("<i", len(triangles))
    for t in triangles:
        data += struct.pack("<3f", 9, 9, 9) + struct.pack("<9f", *t) + b"\0\0"
    return bytes(data)


class Host:
    def __init__(self, lib):
        self.lib = lib
        self.passed = 0
        self.failed = 0

    def check(self, ok, what):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
            print("FAILED: " + what)

    def load_bytes(self, data, options=None):
        mesh = ctypes.c_void_p()
        error = Error()
        status = self.lib.utilspolygon_load_bytes(data, len(data), options, ctypes.byref(mesh), ctypes.byref(error))
        return status, mesh, error

    def load_path(self, path, options=None):
        mesh = ctypes.c_void_p()
        error = Error()
        status = self.lib.utilspolygon_load_path(os.fsencode(path), options, ctypes.byref(mesh), ctypes.byref(error))
        return status, mesh, error


def check_version(host):
    lib = host.lib
    version = lib.utilspolygon_version()
    text = "%d.%d.%d" % (version >> 16, (version >> 8) & 0xFF, version & 0xFF)
    host.check(lib.utilspolygon_version_string().decode() == text, "version string matches the number")


def check_unit_triangle(host):
    lib = host.lib
    data = binary_stl([(0, 0, 0, 1, 0, 0, 0, 1, 0)])
    detection = Detection()
    host.check(lib.utilspolygon_detect(data, len(data), b"part.obj", ctypes.byref(detection)) == BINARY_STL,
               "a binary STL named .obj is a binary STL")
    host.check(detection.reason == b"size is 84 + 50 x 1 bytes", "detection reason")
    status, mesh, error = host.load_bytes(data)
    host.check(status == OK and error.code == OK and error.message == b"", "load from bytes")
    t = lib.utilspolygon_mesh_triangles(mesh)[0]
    host.check([bits(x) for x in t.normal] == [bits(0.0), bits(-0.0), bits(1.0)], "normal (0, -0, 1)")
    host.check(list(t.v1) == [0.0, 0.0, 0.0] and list(t.v3) == [0.0, 1.0, 0.0], "vertices as read by default")
    zeroed = LoadOptions()
    default = lib.utilspolygon_load_options_default()
    host.check(bytes(zeroed) == bytes(default), "a zeroed options struct is the defaults")
    options = lib.utilspolygon_load_options_default()
    options.placement = CENTERED
    status, centered, error = host.load_bytes(data, ctypes.byref(options))
    c = lib.utilspolygon_mesh_triangles(centered)[0]
    host.check(list(c.v1) == [-0.5, -0.5, 0.0] and list(c.v3) == [-0.5, 0.5, 0.0], "centered vertices")
    lib.utilspolygon_mesh_free(centered)
    b = lib.utilspolygon_mesh_bounds(mesh)[0]
    host.check((b.max_x, b.min_x, b.src_max_y, b.src_min_z) == (0.5, -0.5, 1.0, 0.0), "bounds")
    planes = ctypes.c_void_p()
    error = Error()
    host.check(lib.utilspolygon_find_planes(mesh, None, ctypes.byref(planes), ctypes.byref(error)) == OK, "planes")
    row = lib.utilspolygon_planes_table(planes)[0]
    host.check(lib.utilspolygon_planes_group_count(planes) == 1 and row.plane == 1 and row.facet_count == 1
               and bits(row.area) == bits(f32(0.5000001)) and row.share == 1.0, "plane table")
    host.check(lib.utilspolygon_planes_index(planes)[0] == 1, "plane index")
    lib.utilspolygon_planes_free(planes)
    lib.utilspolygon_mesh_free(mesh)


def check_errors(host, scratch):
    empty = os.path.join(scratch, "empty.stl")
    open(empty, "wb").close()
    status, mesh, error = host.load_path(empty)
    host.check(status == EMPTY and not mesh.value and error.message == b"the file is empty (0 bytes)", "empty file")
    fifo = os.path.join(scratch, "pipe.stl")
    os.mkfifo(fifo)
    status, mesh, error = host.load_path(fifo)
    host.check(status == UNREADABLE and error.message == b"the file is a FIFO (named pipe), not a regular file",
               "a FIFO is refused without blocking")
    status, mesh, error = host.load_bytes(b"solid cloud\n facet normal 0 0 1\n outer lop\n")
    host.check(status == REJECTED and error.line == 3 and error.message.startswith(b"the ASCII STL reader rejected"),
               "rejected ASCII STL with its line")
    options = host.lib.utilspolygon_load_options_default()
    options.grammar = 1
    status, mesh, error = host.load_bytes(b"solid cloud\n facet normal 0 0 1\n", ctypes.byref(options))
    host.check(status == REJECTED and error.line == 1, "the specified grammar: the class's rejection")
    status, mesh, error = host.load_bytes(binary_stl([(0,) * 9] * 2)[:150], None)
    host.check(status == UNKNOWN_FORMAT, "a cut binary STL without a name is of unknown format")
    options = host.lib.utilspolygon_load_options_default()
    options.name_hint = b"part.stl"
    status, mesh, error = host.load_bytes(binary_stl([(0,) * 9] * 2)[:150], ctypes.byref(options))
    info = MeshInfo()
    host.lib.utilspolygon_mesh_get_info(mesh, ctypes.byref(info))
    host.check(status == TRUNCATED and info.header_count == 2 and info.complete_records == 1
               and host.lib.utilspolygon_mesh_triangle_count(mesh) == 1, "truncated binary STL keeps its record")
    host.lib.utilspolygon_mesh_free(mesh)
    host.check(host.lib.utilspolygon_status_name(7) == b"changed_while_read", "status names")


def check_models(host, models):
    """Real binary STL files: as read, the stored floats bit for bit; centered, (p - min) - half."""
    folder = os.path.join(models, "stl-binary")
    if not os.path.isdir(folder):
        print("skipped: no model folder")
        return
    for name in sorted(os.listdir(folder))[:6]:
        path = os.path.join(folder, name)
        with open(path, "rb") as f:
            data = f.read()
        options = host.lib.utilspolygon_load_options_default()
        options.placement = CENTERED
        status, raw, error = host.load_path(path)
        status2, centered, error2 = host.load_path(path, ctypes.byref(options))
        if status != OK or status2 != OK:
            host.check(False, name + ": " + error.message.decode())
            continue
        n = host.lib.utilspolygon_mesh_triangle_count(raw)
        b = host.lib.utilspolygon_mesh_bounds(raw)[0]
        smallest = (b.src_min_x, b.src_min_y, b.src_min_z)
        half = (b.max_x, b.max_y, b.max_z)
        raw_t = host.lib.utilspolygon_mesh_triangles(raw)
        cen_t = host.lib.utilspolygon_mesh_triangles(centered)
        ok = True
        for i in range(n):
            stored = struct.unpack_from("<9f", data, 84 + 50 * i + 12)
            mine = list(raw_t[i].v1) + list(raw_t[i].v2) + list(raw_t[i].v3)
            moved = list(cen_t[i].v1) + list(cen_t[i].v2) + list(cen_t[i].v3)
            for k in range(9):
                expected = f32(f32(stored[k] - smallest[k % 3]) - half[k % 3])
                if bits(mine[k]) != bits(stored[k]) or bits(moved[k]) != bits(expected):
                    ok = False
        host.check(ok and n > 0, name + ": as read and centered")
        host.lib.utilspolygon_mesh_free(raw)
        host.lib.utilspolygon_mesh_free(centered)


def check_load_into(host, scratch):
    """The caller's array from a foreign host: the count, an array too small, then the load."""
    lib = host.lib
    path = os.path.join(scratch, "two.stl")
    with open(path, "wb") as f:
        f.write(binary_stl([(0, 0, 0, 1, 0, 0, 0, 1, 0), (0, 0, 1, 2, 0, 1, 0, 3, 1)]))
    result = LoadResult()
    error = Error()
    status = lib.utilspolygon_load_path_into(os.fsencode(path), None, None, 0, ctypes.byref(result), ctypes.byref(error))
    host.check(status == OK and result.needed == 2 and result.info.triangle_count == 0, "load_path_into: the count")
    array = (Triangle * 3)()
    status = lib.utilspolygon_load_path_into(os.fsencode(path), None, array, 1, ctypes.byref(result), ctypes.byref(error))
    host.check(status == BUFFER_TOO_SMALL and result.needed == 2 and list(array[0].v2) == [0.0, 0.0, 0.0],
               "load_path_into: an array too small is not written")
    status = lib.utilspolygon_load_path_into(os.fsencode(path), None, array, 3, ctypes.byref(result), ctypes.byref(error))
    host.check(status == OK and result.info.triangle_count == 2 and list(array[1].v2) == [2.0, 0.0, 1.0]
               and list(array[2].v1) == [0.0, 0.0, 0.0] and result.bounds.src_max_y == 3.0,
               "load_path_into: the triangles and bounds")


def main():
    lib = bind(ctypes.CDLL(sys.argv[1]))
    host = Host(lib)
    check_version(host)
    check_unit_triangle(host)
    with tempfile.TemporaryDirectory() as scratch:
        check_errors(host, scratch)
        check_load_into(host, scratch)
    if len(sys.argv) > 2:
        check_models(host, sys.argv[2])
    print("ctypes: %d passed, %d failed" % (host.passed, host.failed))
    return 0 if host.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
