"""Survey a collection of model files: one JSON line per file, read in this process or by the
workers of a Dask cluster.

    /usr/bin/python3 -m utilspolygon.survey PATHS... --out results.jsonl

Each line holds the file's format, counts, bounds, largest planes and load time, or its error.
Folders are searched for .stl and .obj files (any case). A small collection is read in this
process; one large enough to pay for it goes to a local cluster of one single-threaded worker
process per core. --serial or --workers N force either; --scheduler sends the job to an existing
Dask cluster, whose workers must see the same paths and have utilspolygon installed. The workers
read the files; the client only ever sends paths. A file whose task brings no record back (its
worker died, the task failed) runs again alone, at most --retries times, then is recorded with its
cause. Rerunning with the same --out skips the files that it already holds, so an interrupted
survey resumes; an --out that the survey did not write is refused and left untouched.
"""

from __future__ import annotations

import argparse
import sys
import time
from typing import Callable, Dict, List, Optional, Sequence, Tuple

from . import DEFAULTS, _survey_choice, _survey_dask, _survey_files, _survey_record
from ._survey_ledger import Ledger
from ._survey_output import NotAResultsFile, ResultsFile
from ._survey_progress import Progress

Record = Dict[str, object]


def _parse_args(argv: Optional[Sequence[str]]) -> argparse.Namespace:
    parser = argparse.ArgumentParser(
        prog="python3 -m utilspolygon.survey",
        description="Survey model files (binary STL, ASCII STL, OBJ) into one JSON line per file.")
    parser.add_argument("paths", nargs="*", help="files and folders (folders are searched for .stl and .obj)")
    parser.add_argument("--out", required=True,
                        help="JSON-lines results file; appended to, and resumed (a file that is not one is refused)")
    parser.add_argument("--from-list", metavar="FILE",
                        help="also survey the paths listed in FILE, one per line, byte for byte")
    parser.add_argument("--every-file", action="store_true", help="inside folders, survey every file, not only .stl/.obj")
    parser.add_argument("--planes", type=int, default=DEFAULTS["max_planes"], metavar="N",
                        help=f"largest planes recorded per file (default {DEFAULTS['max_planes']}); 0 skips the plane finder")
    parser.add_argument("--serial", action="store_true", help="no cluster: read every file in this process")
    parser.add_argument("--workers", type=int, default=0, metavar="N",
                        help="start a local cluster of N worker processes, whatever the collection's size")
    parser.add_argument("--scheduler", metavar="ADDRESS", help="run on this existing Dask scheduler (tcp://host:port)")
    parser.add_argument("--retries", "--worker-retries", type=int, default=2, metavar="N",
                        help="times a file whose task brought no record back runs again alone (default 2)")
    parser.add_argument("--stall-seconds", type=float, default=600.0, metavar="S",
                        help="when no task ends for S seconds, the tasks still out count as failed (default 600)")
    parser.add_argument("--no-worker-seconds", type=float, default=60.0, metavar="S",
                        help="when the cluster has had no worker for S seconds, the files left are recorded "
                             "as errors (default 60)")
    parser.add_argument("--max-files", type=int, default=0, metavar="N",
                        help="stop after N new files (the next run resumes); 0 = all")
    parser.add_argument("--progress-seconds", type=float, default=5.0, metavar="S",
                        help="seconds between progress lines when standard error is not a terminal (default 5)")
    parser.add_argument("--grammar", choices=("standard", "specified"), default=DEFAULTS["grammar"],
                        help=f"how text models are read (default {DEFAULTS['grammar']}; specified: the class's rules)")
    parser.add_argument("--quiet", action="store_true", help="no progress and no summary on standard error")
    args = parser.parse_args(argv)
    if not args.paths and not args.from_list:
        parser.error("no files or folders given")
    if args.serial and (args.scheduler or args.workers):
        parser.error("--serial reads in this process: it goes with neither --scheduler nor --workers")
    return args


def _run_serial(paths: List[str], planes: int, write: Callable[[Record], None], grammar: str = "standard") -> None:
    for path in paths:
        # One process alone: each load and plane search may use every core.
        write(_survey_record.survey_file_or_error(path, planes, threads=0, grammar=grammar))


def _run_on_cluster(client, paths: List[str], write: Callable[[Record], None], *, planes: int, retries: int,
                    stall_seconds: float, no_worker_seconds: float, restore: Optional[Callable[[], None]],
                    grammar: str = "standard") -> None:
    adaptor = _survey_dask.DaskAdaptor(client, planes, restore, grammar)
    ledger = Ledger(paths, len(adaptor.workers), retries=retries, stall_seconds=stall_seconds,
                    no_worker_seconds=no_worker_seconds, can_restore=restore is not None)
    try:
        _survey_dask.run(ledger, adaptor, write)
    finally:
        adaptor.close()


def survey(paths: List[str], out: str, *, planes: int = DEFAULTS["max_planes"], scheduler: Optional[str] = None, workers: int = 0,
           retries: int = 2, serial: Optional[bool] = None, max_files: int = 0, stall_seconds: float = 600.0,
           no_worker_seconds: float = 60.0, progress: str = "off", progress_seconds: float = 5.0,
           announce: Callable[[str], None] = lambda line: None, grammar: str = DEFAULTS["grammar"]) -> Tuple[int, int]:
    """Surveys the files not yet in `out`; returns (files surveyed now, files skipped as done).

    serial=None chooses from the collection's size; True reads in this process; False (or
    `workers`, or `scheduler`) uses a cluster. `announce` gets one line that says which was chosen."""
    with ResultsFile(out) as results:
        todo = [p for p in paths if p not in results.done]
        skipped = len(paths) - len(todo)
        if max_files > 0:
            todo = todo[:max_files]
        if not todo:
            return 0, skipped
        cores = _survey_choice.usable_cores()
        if scheduler:
            serial, where = False, f"on the cluster at {scheduler}"
        elif workers or serial is False:
            serial, where = False, f"on a local cluster of {workers or cores} workers, as asked"
        elif serial:
            where = "in this process, as asked"
        else:
            size = _survey_choice.total_bytes(todo)
            cluster, why = _survey_choice.choose_cluster(len(todo), size, cores)
            serial = not cluster
            where = (f"on a local cluster of {cores} workers" if cluster else "in this process") + \
                f" ({size / 1e6:.1f} MB, {why})"
        announce(f"survey: {len(todo)} files {where}")
        bar = Progress(len(paths), skipped, progress, interval=progress_seconds)

        def write(record: Record) -> None:
            results.write(record)
            bar.record(record)

        try:
            options = dict(planes=planes, retries=retries, stall_seconds=stall_seconds,
                           no_worker_seconds=no_worker_seconds, grammar=grammar)
            if serial:
                _run_serial(todo, planes, write, grammar)
            elif scheduler:
                from distributed import Client

                _survey_dask.quiet_client_config()
                with Client(scheduler) as client:
                    _run_on_cluster(client, todo, write, restore=None, **options)
            else:
                count = workers or cores
                client, cluster = _survey_dask.local_cluster(count)
                with cluster, client:
                    _run_on_cluster(client, todo, write,
                                    restore=lambda: _survey_dask.restore_workers(cluster, count), **options)
        finally:
            bar.close()
        return len(todo), skipped


def _progress_mode(quiet: bool) -> str:
    if quiet:
        return "off"
    return "bar" if sys.stderr.isatty() else "lines"


def main(argv: Optional[Sequence[str]] = None) -> int:
    args = _parse_args(argv)
    paths = list(args.paths)
    if args.from_list:
        paths += _survey_files.read_path_list(args.from_list)
    files = _survey_files.collect_files(paths, args.every_file)
    start = time.perf_counter()
    say = (lambda line: None) if args.quiet else (lambda line: print(line, file=sys.stderr, flush=True))
    try:
        surveyed, skipped = survey(files, args.out, planes=args.planes, scheduler=args.scheduler,
                                   workers=args.workers, retries=args.retries, serial=True if args.serial else None,
                                   max_files=args.max_files, stall_seconds=args.stall_seconds,
                                   no_worker_seconds=args.no_worker_seconds, progress=_progress_mode(args.quiet),
                                   progress_seconds=args.progress_seconds, announce=say, grammar=args.grammar)
    except NotAResultsFile as e:
        print(f"survey: {e}", file=sys.stderr)
        return 2
    except KeyboardInterrupt:
        print(f"interrupted: the files done so far are in {args.out}; the same command resumes", file=sys.stderr)
        return 130
    seconds = time.perf_counter() - start
    rate = surveyed / seconds if seconds > 0 else 0.0
    say(f"surveyed {surveyed} files in {seconds:.2f} s ({rate:.1f} files/s); {skipped} already in {args.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
