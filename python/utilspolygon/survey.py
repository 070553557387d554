"""Survey a collection of model files: one JSON line per file, loaded by the workers of a Dask cluster.

    /usr/bin/python3 -m utilspolygon.survey PATHS... --out results.jsonl

Each line holds the file's format, counts, bounds, largest planes and load time, or its error.
Folders are searched for .stl and .obj files (any case). By default the job runs on a local
cluster of one single-threaded worker process per core; --scheduler sends it to an existing
Dask cluster instead, whose workers must see the same paths and have utilspolygon installed.
The workers read the files; the client only ever sends paths. A file whose worker dies is tried
again on another worker, then recorded as an error. Rerunning with the same --out skips the files
that it already holds, so an interrupted survey resumes.
"""

from __future__ import annotations

import argparse
import os
import sys
import time
from typing import Callable, Dict, Iterator, List, Optional, Sequence, Set, Tuple

from . import DEFAULTS, _survey_files, _survey_record
from ._survey_output import ResultsFile

Record = Dict[str, object]


def _parse_args(argv: Optional[Sequence[str]]) -> argparse.Namespace:
    parser = argparse.ArgumentParser(
        prog="python3 -m utilspolygon.survey",
        description="Survey model files (binary STL, ASCII STL, OBJ) into one JSON line per file.")
    parser.add_argument("paths", nargs="*", help="files and folders (folders are searched for .stl and .obj)")
    parser.add_argument("--out", required=True, help="JSON-lines results file; appended to, and resumed")
    parser.add_argument("--from-list", metavar="FILE", help="also survey the paths listed in FILE, one per line")
    parser.add_argument("--every-file", action="store_true", help="inside folders, survey every file, not only .stl/.obj")
    parser.add_argument("--planes", type=int, default=DEFAULTS["max_planes"], metavar="N",
                        help=f"largest planes recorded per file (default {DEFAULTS['max_planes']}); 0 skips the plane finder")
    parser.add_argument("--scheduler", metavar="ADDRESS", help="run on this existing Dask scheduler (tcp://host:port)")
    parser.add_argument("--workers", type=int, default=0, metavar="N",
                        help="worker processes of the local cluster (default: one per core)")
    parser.add_argument("--worker-retries", type=int, default=1, metavar="N",
                        help="times a task whose worker died is run again on the local cluster (default 1)")
    parser.add_argument("--stall-seconds", type=float, default=600.0, metavar="S",
                        help="when no task finishes for S seconds, run the tasks still out again (default 600)")
    parser.add_argument("--serial", action="store_true", help="no cluster: read every file in this process")
    parser.add_argument("--max-files", type=int, default=0, metavar="N",
                        help="stop after N new files (the next run resumes); 0 = all")
    parser.add_argument("--quiet", action="store_true", help="no summary on standard error")
    args = parser.parse_args(argv)
    if not args.paths and not args.from_list:
        parser.error("no files or folders given")
    return args


def _batches(paths: List[str], workers: int) -> Iterator[List[str]]:
    # Several small files per task keep Dask's per-task overhead out of the figures, while enough
    # tasks remain for every worker to stay busy until the end.
    size = max(1, min(64, len(paths) // (workers * 8)))
    for i in range(0, len(paths), size):
        yield paths[i:i + size]


def _run_serial(paths: List[str], planes: int, write: Callable[[Record], None]) -> None:
    for path in paths:
        # One process alone: each load and plane search may use every core.
        write(_survey_record.survey_file(path, planes, threads=0))


class _DaskRun:
    """One survey on a Dask cluster: batches out, records back, lost workers and stalls handled."""

    def __init__(self, client, planes: int, write: Callable[[Record], None], stall_seconds: float) -> None:
        from distributed import as_completed

        self.client = client
        self.planes = planes
        self.write = write
        self.stall_seconds = stall_seconds
        self.pending: Dict[str, Tuple[object, List[str], bool, int]] = {}  # key: future, batch, alone, tries
        self.suspects: List[str] = []
        self.hung: Set[str] = set()  # workers that held a task when no task finished
        # Results come back in bulk as tasks finish, not one round trip per task.
        self.done = as_completed(with_results=True, raise_errors=False)

    def submit(self, batches: List[List[str]], alone: bool, tries: int = 0, workers: Optional[List[str]] = None) -> None:
        # A preference, not a restriction: a worker that dies comes back under a new address.
        futures = self.client.map(_survey_record.survey_batch, batches, max_planes=self.planes, threads=1, pure=False,
                                  workers=workers, allow_other_workers=workers is not None)
        for future, batch in zip(futures, batches):
            self.pending[future.key] = (future, batch, alone, tries)
        self.done.update(futures)

    def run(self, paths: List[str]) -> None:
        workers = max(1, len(self.client.scheduler_info().get("workers", {})))
        self.submit(list(_batches(paths, workers)), False)
        idle_since = time.monotonic()
        # Our own books say when every file has its record: a cancelled future may never leave
        # Dask's iterator.
        while self.pending:
            if self.done.has_ready():
                for future, result in self.done.next_batch(block=False):
                    self._finished(future, result)
                idle_since = time.monotonic()
            elif time.monotonic() - idle_since > self.stall_seconds:
                self._stalled()
                idle_since = time.monotonic()
            else:
                time.sleep(0.01)
        for path in self.suspects:
            self._run_alone(path)

    def _finished(self, future, result) -> None:
        entry = self.pending.pop(future.key, None)
        if entry is None:
            return  # replaced after a stall
        _, batch, alone, tries = entry
        # Judged by what came back, not by future.status, which can change under us (a finished
        # future has been seen reported as cancelled once its result was in).
        if isinstance(result, list):
            for record in result:
                self.write(record)
        elif isinstance(result, BaseException):  # cancelled by Dask, not by us: run it again
            self.submit([batch], alone, tries)
        elif not alone:
            # A file of the batch took its worker down (as often as Dask allows) or the task failed
            # as a whole: each file now runs alone, so that the others get their results.
            self.submit([[path] for path in batch], True)
        else:
            # Not yet proof: a task queued on a worker that another file killed counts that death too,
            # and a task can fail with its worker's connection. It runs once more, alone, below.
            self.suspects.append(batch[0])

    def _stalled(self) -> None:
        # No task has finished for stall_seconds. Dask can lose track of a result whose worker died
        # as it was being fetched, and a worker can hang (a file on a dead network share); the tasks
        # still out run again under new names, on the workers that held none of them, twice at most.
        self.hung |= {w for w, keys in self.client.processing().items() if set(keys) & set(self.pending)}
        others = self._healthy_workers()
        for key, (future, batch, alone, tries) in list(self.pending.items()):
            del self.pending[key]
            future.cancel()
            if tries < 2:
                self.submit([batch], alone, tries + 1, others)
            else:
                for path in batch:
                    self.write(_survey_record.error_record(
                        path, "no_result", f"the cluster returned no result for {self.stall_seconds:g} s, three times"))

    def _healthy_workers(self) -> Optional[List[str]]:
        """The workers that never held a stalled task, or None for any (also when none is left)."""
        if not self.hung:
            return None
        return [w for w in self.client.scheduler_info().get("workers", {}) if w not in self.hung] or None

    def _run_alone(self, path: str) -> None:
        # The suspects run one at a time on an otherwise idle cluster, so a worker that dies now died
        # of this very file.
        from distributed.scheduler import KilledWorker

        healthy = self._healthy_workers()
        for _ in range(3):
            future = self.client.submit(_survey_record.survey_batch, [path], max_planes=self.planes, threads=1,
                                        pure=False, workers=healthy, allow_other_workers=healthy is not None)
            try:
                records = future.result(timeout=self.stall_seconds)
            except KilledWorker:
                records = [_survey_record.describe_worker_loss(path, "every attempt, the last with no other file running")]
            except TimeoutError:
                future.cancel()
                continue
            except Exception as e:
                records = [_survey_record.error_record(path, "task_failed", f"{type(e).__name__}: {e}")]
            for record in records:
                self.write(record)
            return
        self.write(_survey_record.error_record(path, "no_result",
                                               f"the cluster returned no result for {self.stall_seconds:g} s, three times"))


#: Every socket of a local cluster on 127.0.0.1, the HTTP servers of the scheduler and the workers
#: included (by default they listen on every interface).
LOOPBACK_ONLY = {"host": "127.0.0.1", "dashboard_address": "127.0.0.1:0", "worker_dashboard_address": "127.0.0.1:0"}


def _quiet_client_config() -> None:
    import dask

    # Dask keeps the source code of each submission for its dashboard; for thousands of tasks
    # that costs more than the work.
    dask.config.set({"distributed.diagnostics.computations.max-history": 0})


def _local_client(workers: int, worker_retries: int):
    import dask
    from distributed import Client, LocalCluster

    _quiet_client_config()
    # allowed-failures is the scheduler's count of worker deaths a task may survive; a worker holds
    # only the task it runs (saturation 1.0), so a death is charged to few innocent tasks.
    # A result asked of a worker that has just died is otherwise retried for 30 s before Dask
    # computes it again; on one machine a live worker answers within milliseconds.
    dask.config.set({"distributed.scheduler.allowed-failures": max(0, worker_retries),
                     "distributed.scheduler.worker-saturation": 1.0,
                     "distributed.comm.timeouts.connect": "5s"})
    cluster = LocalCluster(n_workers=workers or os.cpu_count() or 1, threads_per_worker=1, processes=True,
                           **LOOPBACK_ONLY)
    return Client(cluster), cluster


def survey(paths: List[str], out: str, *, planes: int = DEFAULTS["max_planes"], scheduler: Optional[str] = None, workers: int = 0,
           worker_retries: int = 1, serial: bool = False, max_files: int = 0,
           stall_seconds: float = 600.0) -> Tuple[int, int]:
    """Surveys the files not yet in `out`; returns (files surveyed now, files skipped as done)."""
    with ResultsFile(out) as results:
        todo = [p for p in paths if p not in results.done]
        skipped = len(paths) - len(todo)
        if max_files > 0:
            todo = todo[:max_files]
        if not todo:
            return 0, skipped
        if serial:
            _run_serial(todo, planes, results.write)
        elif scheduler:
            from distributed import Client

            _quiet_client_config()
            with Client(scheduler) as client:
                _DaskRun(client, planes, results.write, stall_seconds).run(todo)
        else:
            client, cluster = _local_client(workers, worker_retries)
            with cluster, client:
                _DaskRun(client, planes, results.write, stall_seconds).run(todo)
        missing = [p for p in todo if p not in results.done]
        for path in missing:  # never expected; a file must not vanish from the output all the same
            results.write(_survey_record.error_record(path, "no_result", "the cluster returned no result for this file"))
        return len(todo), skipped


def main(argv: Optional[Sequence[str]] = None) -> int:
    args = _parse_args(argv)
    paths = list(args.paths)
    if args.from_list:
        paths += _survey_files.read_path_list(args.from_list)
    files = _survey_files.collect_files(paths, args.every_file)
    start = time.perf_counter()
    try:
        surveyed, skipped = survey(files, args.out, planes=args.planes, scheduler=args.scheduler,
                                   workers=args.workers, worker_retries=args.worker_retries, serial=args.serial,
                                   max_files=args.max_files, stall_seconds=args.stall_seconds)
    except KeyboardInterrupt:
        print(f"interrupted: the files done so far are in {args.out}; the same command resumes", file=sys.stderr)
        return 130
    seconds = time.perf_counter() - start
    if not args.quiet:
        rate = surveyed / seconds if seconds > 0 else 0.0
        print(f"surveyed {surveyed} files in {seconds:.2f} s ({rate:.1f} files/s); "
              f"{skipped} already in {args.out}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
