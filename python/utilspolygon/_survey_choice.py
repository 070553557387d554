"""Whether a survey starts a local cluster or reads every file in its own process: a cluster pays
only once the work outlasts its start (worker processes, imports) and its scheduling per task."""

from __future__ import annotations

import os
from typing import Sequence, Tuple

#: One process's cost per file and per byte (each load and plane search on every core), and the
#: estimated serial time from which a local cluster of one worker per core finishes sooner,
#: start included. Measured with python/bench/bench_survey.py (see docs/survey.md).
SERIAL_SECONDS_PER_FILE = 0.5e-3
SERIAL_SECONDS_PER_MB = 10e-3
CLUSTER_PAYS_FROM_SECONDS = 5.0


def usable_cores() -> int:
    """The cores this process may run on (taskset and cgroups' cpusets included)."""
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def total_bytes(paths: Sequence[str]) -> int:
    size = 0
    for path in paths:
        try:
            size += os.stat(path).st_size
        except OSError:
            pass  # recorded as its error once surveyed
    return size


def choose_cluster(files: int, size: int, cores: int) -> Tuple[bool, str]:
    """(start a local cluster, why), from the collection's files and bytes."""
    serial = files * SERIAL_SECONDS_PER_FILE + size / 1e6 * SERIAL_SECONDS_PER_MB
    about = f"about {serial:.1f} s of work in one process"
    if cores < 2:
        return False, f"{about}, and one core"
    if serial < CLUSTER_PAYS_FROM_SECONDS:
        return False, f"{about}; a local cluster pays from about {CLUSTER_PAYS_FROM_SECONDS:g} s"
    return True, f"{about}; a cluster of {cores} workers pays from about {CLUSTER_PAYS_FROM_SECONDS:g} s"
