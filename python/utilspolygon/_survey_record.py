"""What the survey records for one file. Runs where the file is read: on a Dask worker, or in the
surveying process itself with --serial."""

from __future__ import annotations

import time
from typing import Any, Dict, List, Sequence

import numpy as np

import utilspolygon

#: The twelve bound fields, named as meshinfo --json names them.
BOUND_NAMES = ("maxX", "minX", "maxY", "minY", "maxZ", "minZ",
               "srcMaxX", "srcMinX", "srcMaxY", "srcMinY", "srcMaxZ", "srcMinZ")


def error_record(path: str, code: str, message: str, line: int = 0) -> Dict[str, Any]:
    """The record of a file without a mesh: `code` is the library's status name, or the survey's
    own "worker_lost", "no_result", "task_failed" (docs/records.md)."""
    return {"file": path, "status": code, "error": {"code": code, "message": message, "line": line}}


def f32(value: float) -> float:
    """The shortest decimal that reads back as the same single-precision float (0.0833, not
    0.08330000191926956)."""
    return float(repr(np.float32(value)))


def checks_record(mesh: utilspolygon.Mesh, threads: int) -> Any:
    """The checks of the welded mesh, as meshinfo --check --json writes them; None when they failed."""
    try:
        return mesh.check(threads=threads).as_dict()
    except (utilspolygon.Error, MemoryError):
        return None


def survey_file(path: str, max_planes: int = utilspolygon.DEFAULTS["max_planes"], threads: int = 1,
                grammar: str = utilspolygon.DEFAULTS["grammar"]) -> Dict[str, Any]:
    """Loads one file and finds its planes; any failure becomes an error record, never an exception.
    The record is the one meshinfo --json writes (docs/records.md), with the load and plane times.

    threads is the library's thread count per call: 1 on a cluster worker (one process per core),
    0 (every core) when one process surveys alone."""
    start = time.perf_counter()
    try:
        mesh = utilspolygon.load(path, threads=threads, grammar=grammar)
    except utilspolygon.Error as e:
        record = error_record(path, e.code, e.message, e.line)
        record["load_seconds"] = time.perf_counter() - start
        return record
    except (OSError, MemoryError) as e:
        return error_record(path, "unreadable", f"{type(e).__name__}: {e}")
    load_seconds = time.perf_counter() - start

    bounds = [f32(b) for b in mesh.bounds.array]
    record: Dict[str, Any] = {
        "file": path,
        "status": mesh.status,
        "error": None if mesh.status == "ok" else {"code": mesh.status, "message": mesh.status_message, "line": 0},
        "format": mesh.format,
        "detected_by": mesh.detected_by,
        "grammar": mesh.grammar,
        "size_bytes": mesh.size_bytes,
        "count": mesh.count,
        "triangles": mesh.triangle_count,
        "header_count": mesh.header_count,
        "complete_records": mesh.complete_records,
        "notes": list(mesh.notes),
        "parts": [{"name": name, "first": first, "count": count} for name, first, count in mesh.parts],
        "bounds": dict(zip(BOUND_NAMES, bounds)),
        "load_seconds": load_seconds,
        "planes": None,
    }
    if max_planes == 0:  # as meshinfo --planes 0: the plane finder does not run
        record["checks"] = checks_record(mesh, threads)
        return record
    start = time.perf_counter()
    planes = utilspolygon.find_planes(mesh, max_planes=max_planes, threads=threads)
    record["planes"] = {
        "groups": planes.group_count,
        "seconds": time.perf_counter() - start,
        "model_area": f32(planes.model_area),
        "table": [
            {"plane": g.plane, "facets": g.facets, "area": f32(g.area), "share": g.share,
             "normal": [f32(c) for c in g.normal]}
            for g in planes.table
        ],
    }
    record["checks"] = checks_record(mesh, threads)
    return record


def survey_file_or_error(path: str, max_planes: int = utilspolygon.DEFAULTS["max_planes"],
                         threads: int = 1,
                         grammar: str = utilspolygon.DEFAULTS["grammar"]) -> Dict[str, Any]:
    """survey_file, with whatever else fails for this file (the plane finder out of memory or over
    its triangle limit, a bug) as the file's error record: the survey goes on, and a rerun does not
    stop at the same file again."""
    try:
        return survey_file(path, max_planes, threads, grammar)
    except utilspolygon.Error as e:
        return error_record(path, e.code, e.message, e.line)
    except Exception as e:
        return error_record(path, "task_failed", f"{type(e).__name__}: {e}")


def survey_batch(paths: Sequence[str], max_planes: int = utilspolygon.DEFAULTS["max_planes"], threads: int = 1,
                 grammar: str = utilspolygon.DEFAULTS["grammar"]) -> List[Dict[str, Any]]:
    """survey_file_or_error for each path, in order (one Dask task carries a few small files)."""
    return [survey_file_or_error(p, max_planes, threads, grammar) for p in paths]

