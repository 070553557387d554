"""Binary STL, ASCII STL and Wavefront OBJ meshes as numpy arrays, with ranked candidate planes.

    import utilspolygon
    mesh = utilspolygon.load("part.stl")          # a path; or the contents: bytes, mmap, a binary file
    mesh.triangles                                # (n, 4, 3) float32: normal, v1, v2, v3
    numbers, table = utilspolygon.find_planes(mesh, max_planes=5)
    indexed = utilspolygon.weld(mesh)             # .vertices (m, 3), .faces (n, 3)
    checks = mesh.check()                         # watertight, shells, boundary_edges, ...

The arrays are the library's own records, without a copy. Every float is the library's, bit for
bit: computed in single precision, each operation rounded on its own. The survey of a whole
collection on Dask is `python3 -m utilspolygon.survey` (see utilspolygon.survey).
"""

from ._native import (DEFAULTS, STATUSES, Bounds, CheckCount, Checks, Error, IndexedMesh, LaidFlat, LoadedInto,
                      Mesh, PlaneCandidate, PlaneGroup, Planes, Shell, __version__, detect, find_planes, load,
                      load_indexed, load_into, weld)
from ._errors import FileNotFound, FileSystemError, IsADirectory, NotADirectory, PermissionDenied

__all__ = ["DEFAULTS", "STATUSES", "Bounds", "CheckCount", "Checks", "Error", "FileNotFound", "FileSystemError",
           "IndexedMesh", "IsADirectory", "LaidFlat", "LoadedInto", "Mesh", "NotADirectory", "PermissionDenied",
           "PlaneCandidate", "PlaneGroup", "Planes", "Shell",
           "__version__", "detect", "find_planes", "load", "load_indexed", "load_into", "weld"]
