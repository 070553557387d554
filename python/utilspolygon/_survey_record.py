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
    error: Dict[str, Any] = {"code": code, "message": message}
    if line:
        error["line"] = line
    return {"file": path, "status": "error", "error": error}


def f32(value: float) -> float:
    """The shortest decimal that reads back as the same single-precision float (0.0833, not
    0.08330000191926956)."""
    return float(repr(np.float32(value)))


def survey_file(path: str, max_planes: int = 10, threads: int = 1) -> Dict[str, Any]:
    """Loads one file and finds its planes; any failure becomes an error record, never an exception.

    threads is the library's thread count per call: 1 on a cluster worker (one process per core),
    0 (every core) when one process surveys alone."""
    start = time.perf_counter()
    try:
        mesh = utilspolygon.load(path, threads=threads)
    except utilspolygon.Error as e:
        record = error_record(path, e.code, e.message, e.line)
        record["load_seconds"] = time.perf_counter() - start
        return record
    except (OSError, MemoryError) as e:
        return error_record(path, "unreadable", f"{type(e).__name__}: {e}")
    load_seconds = time.perf_counter() - start

    start = time.perf_counter()
    planes = utilspolygon.find_planes(mesh, max_planes=max_planes, threads=threads)
    planes_seconds = time.perf_counter() - start

    bounds = [f32(b) for b in mesh.bounds.array]
    return {
        "file": path,
        "status": "loaded" if mesh.status == "ok" else "loaded_partly",
        "format": mesh.format,
        "detected_by": mesh.detected_by,
        "size_bytes": mesh.size_bytes,
        "count": mesh.count,
        "triangles": mesh.triangle_count,
        "notes": list(mesh.notes),
        "bounds": dict(zip(BOUND_NAMES, bounds)),
        "load_seconds": load_seconds,
        "planes": {
            "groups": planes.group_count,
            "seconds": planes_seconds,
            "model_area": f32(planes.model_area),
            "table": [
                {"plane": g.plane, "facets": g.facets, "area": f32(g.area), "share": g.share,
                 "normal": [f32(c) for c in g.normal]}
                for g in planes.table
            ],
        },
    }


def survey_batch(paths: Sequence[str], max_planes: int = 10, threads: int = 1) -> List[Dict[str, Any]]:
    """survey_file for each path, in order (one Dask task carries a few small files)."""
    return [survey_file(p, max_planes, threads) for p in paths]


def describe_worker_loss(path: str, attempts: str) -> Dict[str, Any]:
    return error_record(path, "worker_lost",
                        f"the worker process died while reading this file ({attempts}); "
                        "it was retried, then recorded as an error")

