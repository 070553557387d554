"""Type stubs of the compiled module; utilspolygon re-exports every name."""

import array
import mmap
import os
from typing import Any, BinaryIO, Callable, Dict, Iterator, List, Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

# Objects with the buffer protocol (read in place, never copied).
Buffer = Union[bytes, bytearray, memoryview, mmap.mmap, array.array, npt.NDArray[np.uint8]]

__version__: str

#: The library's defaults: {"format": None, "centered": False, "threads": 0, "max_planes": 10}.
DEFAULTS: Dict[str, object]
#: The library's status names, by code: "ok", "truncated", "rejected", ...
STATUSES: Tuple[str, ...]

class Error(Exception):
    """A file or buffer the library could not load, or a call it refused."""

    code: str
    message: str
    line: int
    path: Optional[str]

class Bounds:
    """The box of a loaded model: centered half extents, then the extremes as read."""

    @property
    def max_x(self) -> float: ...
    @property
    def min_x(self) -> float: ...
    @property
    def max_y(self) -> float: ...
    @property
    def min_y(self) -> float: ...
    @property
    def max_z(self) -> float: ...
    @property
    def min_z(self) -> float: ...
    @property
    def src_max_x(self) -> float: ...
    @property
    def src_min_x(self) -> float: ...
    @property
    def src_max_y(self) -> float: ...
    @property
    def src_min_y(self) -> float: ...
    @property
    def src_max_z(self) -> float: ...
    @property
    def src_min_z(self) -> float: ...
    @property
    def array(self) -> npt.NDArray[np.float32]:
        """The twelve floats in field order, shape (12,)."""

class Mesh:
    """A loaded model; its arrays are read-only views of the library's records. It pickles and
    copies (as its records and what the load found out), so it crosses process pools and Dask."""

    @property
    def triangles(self) -> npt.NDArray[np.float32]:
        """(n, 4, 3): normal, v1, v2, v3 per triangle."""
    @property
    def vertices(self) -> npt.NDArray[np.float32]:
        """(n, 3, 3) view of triangles[:, 1:, :]."""
    @property
    def normals(self) -> npt.NDArray[np.float32]:
        """(n, 3) view of triangles[:, 0, :]."""
    @property
    def bounds(self) -> Bounds: ...
    @property
    def format(self) -> str:
        """'binary_stl', 'ascii_stl' or 'obj'."""
    @property
    def detected_by(self) -> str: ...
    @property
    def status(self) -> str:
        """'ok', or 'truncated' for a binary STL cut short."""
    @property
    def status_message(self) -> str:
        """The library's sentence for a status other than 'ok'; '' for 'ok'."""
    @property
    def centered(self) -> bool: ...
    @property
    def triangle_count(self) -> int: ...
    @property
    def count(self) -> int: ...
    @property
    def header_count(self) -> int: ...
    @property
    def complete_records(self) -> int: ...
    @property
    def size_bytes(self) -> int: ...
    @property
    def notes(self) -> List[str]: ...
    def check(self, tolerance: float = 0.0, threads: int = 0, lists: bool = False) -> Checks:
        """Welds the mesh (see weld) and runs the checks."""
    @property
    def grammar(self) -> str:
        """'standard' or 'specified'."""
    @property
    def parts(self) -> List[Tuple[str, int, int]]:
        """(name, first, count) per solid, group or object."""
    def __len__(self) -> int: ...
    def save(
        self,
        path: Union[str, "os.PathLike[str]"],
        format: Optional[str] = None,
        keep: List[Union[str, "os.PathLike[str]"]] = ...,
        threads: int = 0,
    ) -> None:
        """Writes the mesh; never over the file it was loaded from or a path in `keep`."""
    def to_bytes(self, format: Optional[str] = None, threads: int = 0) -> bytes:
        """The mesh as a file's bytes, binary STL by default."""
    def lay_flat_candidates(self, threads: int = 0) -> List[PlaneCandidate]:
        """The supporting planes, largest first."""
    def lay_flat(
        self, plane: Union[str, int, Tuple[float, float, float], List[float]] = "best", threads: int = 0
    ) -> LaidFlat:
        """The part laid on a plane: 'best', a plane number, or a direction."""
    def save_laid_flat(
        self,
        path: Union[str, "os.PathLike[str]"],
        plane: Union[str, int, Tuple[float, float, float], List[float]] = "best",
        format: Optional[str] = None,
        keep: List[Union[str, "os.PathLike[str]"]] = ...,
        threads: int = 0,
    ) -> LaidFlat:
        """lay_flat and save in one step, without the moved mesh (LaidFlat.mesh is None)."""

class PlaneCandidate:
    """A plane the part can rest on."""

    @property
    def plane(self) -> int: ...
    @property
    def facets(self) -> int: ...
    @property
    def area(self) -> float: ...
    @property
    def normal(self) -> Tuple[float, float, float]: ...
    @property
    def center(self) -> Tuple[float, float, float]: ...
    @property
    def offset(self) -> float: ...
    @property
    def contact_area(self) -> float: ...
    @property
    def stable(self) -> bool: ...
    @property
    def margin(self) -> float: ...
    @property
    def hull(self) -> npt.NDArray[np.float64]: ...

class LaidFlat:
    """A part laid on one of its planes."""

    @property
    def mesh(self) -> Optional[Mesh]: ...
    @property
    def plane(self) -> int: ...
    @property
    def supporting(self) -> bool: ...
    @property
    def stable(self) -> bool: ...
    @property
    def rotation(self) -> npt.NDArray[np.float64]: ...
    @property
    def translation(self) -> npt.NDArray[np.float64]: ...
    @property
    def contact_area(self) -> float: ...
    @property
    def margin(self) -> float: ...
    @property
    def flatness(self) -> float: ...

class PlaneGroup:
    """One numbered plane."""

    @property
    def plane(self) -> int: ...
    @property
    def facets(self) -> int: ...
    @property
    def area(self) -> float: ...
    @property
    def share(self) -> float: ...
    @property
    def normal(self) -> Tuple[float, float, float]: ...

class Planes:
    """The plane finder's result; unpacks as (numbers, table)."""

    @property
    def numbers(self) -> npt.NDArray[np.int32]: ...
    @property
    def table(self) -> List[PlaneGroup]: ...
    @property
    def group_count(self) -> int: ...
    @property
    def model_area(self) -> float: ...
    def __iter__(self) -> Iterator[Union[npt.NDArray[np.int32], List[PlaneGroup]]]: ...

class CheckCount:
    """How often a fault occurs, and the lowest facet numbers (up to 8, ascending) where it does."""

    @property
    def count(self) -> int: ...
    @property
    def facets(self) -> List[int]: ...

class Shell:
    """Facets connected through shared edges."""

    @property
    def first_facet(self) -> int: ...
    @property
    def facets(self) -> int: ...
    @property
    def vertices(self) -> int: ...
    @property
    def edges(self) -> int: ...
    @property
    def area(self) -> float: ...
    @property
    def signed_volume(self) -> float: ...
    @property
    def min(self) -> List[float]: ...
    @property
    def max(self) -> List[float]: ...
    @property
    def closed(self) -> bool: ...
    @property
    def oriented(self) -> bool: ...
    @property
    def euler_characteristic(self) -> int: ...
    @property
    def genus(self) -> int:
        """For a closed, oriented shell; -1 otherwise."""
    def as_dict(self) -> Dict[str, Any]: ...

class Checks:
    """What the checks found on one mesh."""

    @property
    def facets(self) -> int: ...
    @property
    def vertices(self) -> int: ...
    @property
    def edges(self) -> int: ...
    @property
    def shell_count(self) -> int: ...
    @property
    def closed_shells(self) -> int: ...
    @property
    def shells(self) -> List[Shell]: ...
    @property
    def boundary_edges(self) -> CheckCount: ...
    @property
    def non_manifold_edges(self) -> CheckCount: ...
    @property
    def same_direction_edges(self) -> CheckCount: ...
    @property
    def degenerate_facets(self) -> CheckCount: ...
    @property
    def duplicate_facets(self) -> CheckCount: ...
    @property
    def area(self) -> float: ...
    @property
    def signed_volume(self) -> float: ...
    @property
    def watertight(self) -> bool: ...
    @property
    def consistently_oriented(self) -> bool: ...
    @property
    def facet_shells(self) -> Optional[npt.NDArray[np.int64]]:
        """With lists=True: each facet's shell number."""
    @property
    def boundary_edge_list(self) -> Optional[npt.NDArray[np.int64]]:
        """With lists=True: (k, 2) vertex pairs."""
    @property
    def non_manifold_edge_list(self) -> Optional[npt.NDArray[np.int64]]: ...
    @property
    def same_direction_edge_list(self) -> Optional[npt.NDArray[np.int64]]: ...
    def as_dict(self) -> Dict[str, Any]:
        """The summary as plain Python values (no shells, no lists)."""

class IndexedMesh:
    """A shared vertex table and three vertex numbers per facet (read-only views, no copy)."""

    @property
    def vertices(self) -> npt.NDArray[np.float32]:
        """(m, 3), in order of first appearance."""
    @property
    def faces(self) -> npt.NDArray[np.unsignedinteger]:
        """(n, 3) uint32 (uint64 beyond 2^32 - 2 corners)."""
    def check(self, threads: int = 0, lists: bool = False) -> Checks: ...
    def __len__(self) -> int: ...

def weld(mesh: Mesh, tolerance: float = 0.0, threads: int = 0) -> IndexedMesh:
    """Welds the mesh's corners into a shared vertex table."""

def load_indexed(path_or_bytes: Union[str, "os.PathLike[str]", "os.PathLike[bytes]", Buffer]) -> IndexedMesh:
    """An OBJ file's own vertex table and faces, nothing merged."""

def load(
    path_or_bytes: Union[str, "os.PathLike[str]", "os.PathLike[bytes]", Buffer, BinaryIO],
    format: Optional[str] = None,
    centered: bool = False,
    threads: int = 0,
    name: Optional[str] = None,
    grammar: str = "standard",
    progress: Optional[Callable[[str, int, int], object]] = None,
) -> Mesh:
    """Loads a binary STL, ASCII STL or OBJ model from a path (str, os.PathLike), from its contents
    (bytes-like, read in place) or from a binary file object."""

class LoadedInto:
    """What load_into() wrote to the caller's array."""

    @property
    def count(self) -> int: ...
    @property
    def needed(self) -> int: ...
    @property
    def triangles(self) -> Optional[npt.NDArray[np.float32]]:
        """out[:count], a view of the caller's array; None when only the count was asked for."""
    @property
    def bounds(self) -> Bounds: ...
    @property
    def format(self) -> str: ...
    @property
    def status(self) -> str: ...

def load_into(
    path_or_bytes: Union[str, "os.PathLike[str]", "os.PathLike[bytes]", Buffer, BinaryIO],
    out: Optional[npt.NDArray[np.float32]],
    format: Optional[str] = None,
    centered: bool = False,
    threads: int = 0,
    name: Optional[str] = None,
    grammar: str = "standard",
    progress: Optional[Callable[[str, int, int], object]] = None,
) -> LoadedInto:
    """Loads a model into the caller's float32 array of shape (n, 4, 3) or (n, 12); out=None asks for
    the count alone (needed)."""

def find_planes(
    mesh: Union[Mesh, npt.NDArray[np.float32]],
    max_planes: int = 10,
    threads: int = 0,
    progress: Optional[Callable[[str, int, int], object]] = None,
) -> Planes:
    """Groups facets by orientation and numbers the largest groups as planes."""

def detect(data: Buffer, name: Optional[str] = None) -> Tuple[str, str]:
    """The library's format detection: (format, reason)."""
