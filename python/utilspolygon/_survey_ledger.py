"""The survey's books on a cluster: which file has its record, which task carries which files, and
what to do when a task brings nothing back. It knows nothing of Dask: an adaptor turns Dask's events
into calls here and carries out the actions returned, so every recovery path can be tested with a
scripted cluster.

The one rule: a file whose task ended without its record (the worker died, the task failed or was
cancelled, its result was lost, no task finished for `stall_seconds`) is run again alone, at most
`retries` times, then recorded with its last cause. Reruns wait until the first pass is over and
go out no more than one per live worker, so that a file which kills its worker takes no other
file's task down with it. When the cluster has no worker left, the ledger asks once for workers
back and then waits at most `no_worker_seconds` before it records every file still without a record.
"""

from __future__ import annotations

from collections import deque
from dataclasses import dataclass, field
from typing import Any, Deque, Dict, List, Optional, Sequence, Tuple

from ._survey_record import error_record

Record = Dict[str, Any]

#: What the adaptor must do: ("submit", task, paths), ("cancel", task), ("record", record),
#: ("restore",) (start the local cluster's workers again).
Action = Tuple[Any, ...]


def batches(paths: Sequence[str], workers: int) -> List[List[str]]:
    """The first pass's tasks. Several small files per task keep Dask's per-task overhead out of
    the figures, while enough tasks remain for every worker to stay busy until the end."""
    size = max(1, min(64, len(paths) // (max(1, workers) * 8)))
    return [list(paths[i:i + size]) for i in range(0, len(paths), size)]


@dataclass
class _File:
    runs: int = 0  # runs that ended without a record
    cause: Tuple[str, str] = ("no_result", "")  # the last one's code and sentence
    recorded: bool = False


@dataclass
class _Task:
    paths: List[str]
    rerun: bool


@dataclass
class Ledger:
    paths: Sequence[str]
    workers: int  # live workers when the survey starts
    retries: int = 2
    stall_seconds: float = 600.0
    no_worker_seconds: float = 60.0
    can_restore: bool = False  # a local cluster: its workers can be started again
    files: Dict[str, _File] = field(init=False)
    tasks: Dict[int, _Task] = field(init=False, default_factory=dict)
    waiting: Deque[str] = field(init=False, default_factory=deque)  # files to run again, alone
    last_news: float = field(init=False, default=0.0)  # when a task last ended
    no_workers_since: Optional[float] = field(init=False, default=None)
    _next_task: int = field(init=False, default=0)

    def __post_init__(self) -> None:
        self.files = {p: _File() for p in self.paths}

    # --- events -----------------------------------------------------------------------------

    def start(self, now: float) -> List[Action]:
        self.last_news = now
        actions = [self._submit(batch, rerun=False) for batch in batches(self.paths, self.workers)]
        if self.workers == 0:
            actions += self.workers_changed(now, 0)
        return actions

    def task_done(self, now: float, task: int, records: Sequence[Record]) -> List[Action]:
        """A task came back with its records (one per file, in any order)."""
        entry = self.tasks.pop(task, None)
        if entry is None:
            return []  # cancelled by us after a stall, or already failed
        self.last_news = now
        actions: List[Action] = []
        for record in records:
            state = self.files.get(record.get("file"))
            if state is not None and not state.recorded and record["file"] in entry.paths:
                state.recorded = True
                actions.append(("record", record))
        missing = [p for p in entry.paths if not self.files[p].recorded]
        actions += self._failed(missing, "no_result", "its task returned no record for it")
        return actions + self._rerun()

    def task_failed(self, now: float, task: int, code: str, message: str) -> List[Action]:
        """A task ended without records: its worker died, it raised, it was cancelled, or its
        result was lost on the way."""
        entry = self.tasks.pop(task, None)
        if entry is None:
            return []
        self.last_news = now
        return self._failed(entry.paths, code, message) + self._rerun()

    def workers_changed(self, now: float, count: int) -> List[Action]:
        self.workers = count
        if count > 0:
            if self.no_workers_since is not None:
                self.last_news = now  # the stall clock starts again with the new workers
            self.no_workers_since = None
            return self._rerun()
        if self.no_workers_since is not None:
            return []
        self.no_workers_since = now
        return [("restore",)] if self.can_restore else []

    def deadline(self) -> Optional[float]:
        """When timeout() is due if nothing else happens first; None once every file is recorded."""
        if self.finished():
            return None
        if self.no_workers_since is not None:
            return self.no_workers_since + self.no_worker_seconds
        return self.last_news + self.stall_seconds

    def timeout(self, now: float) -> List[Action]:
        due = self.deadline()
        if due is None or now < due:
            return []
        if self.no_workers_since is not None:
            return self._give_up("no_result", f"the cluster had no worker for {self.no_worker_seconds:g} s")
        # No task ended for stall_seconds: every task still out counts as a run without a record.
        self.last_news = now
        actions: List[Action] = []
        for task, entry in list(self.tasks.items()):
            del self.tasks[task]
            actions.append(("cancel", task))
            actions += self._failed(entry.paths, "no_result", f"no task finished for {self.stall_seconds:g} s")
        actions += self._rerun()
        if not self.tasks and not self.finished():  # nothing left that could bring a record
            actions += self._give_up("no_result", f"no task finished for {self.stall_seconds:g} s")
        return actions

    def finished(self) -> bool:
        return all(state.recorded for state in self.files.values())

    # --- the rule ----------------------------------------------------------------------------

    def _submit(self, paths: List[str], rerun: bool) -> Action:
        task = self._next_task
        self._next_task += 1
        self.tasks[task] = _Task(paths, rerun)
        return ("submit", task, paths)

    def _failed(self, paths: Sequence[str], code: str, message: str) -> List[Action]:
        actions: List[Action] = []
        for path in paths:
            state = self.files[path]
            if state.recorded:
                continue
            state.runs += 1
            state.cause = (code, message)
            if state.runs > self.retries:
                actions.append(self._record_cause(path))
            else:
                self.waiting.append(path)
        return actions

    def _record_cause(self, path: str) -> Action:
        state = self.files[path]
        state.recorded = True
        code, message = state.cause
        tries = "tried once" if state.runs == 1 else f"tried {state.runs} times, the last {state.runs - 1} alone"
        return ("record", error_record(path, code, f"{message} ({tries})"))

    def _rerun(self) -> List[Action]:
        # The first pass first: a rerun beside the batches could share a dying worker with them.
        if any(not t.rerun for t in self.tasks.values()):
            return []
        out = sum(1 for t in self.tasks.values() if t.rerun)
        actions: List[Action] = []
        while self.waiting and out < self.workers:
            path = self.waiting.popleft()
            if not self.files[path].recorded:
                actions.append(self._submit([path], rerun=True))
                out += 1
        return actions

    def _give_up(self, code: str, message: str) -> List[Action]:
        actions: List[Action] = [("cancel", task) for task in self.tasks]
        self.tasks.clear()
        self.waiting.clear()
        for path, state in self.files.items():
            if not state.recorded:
                state.recorded = True
                actions.append(("record", error_record(path, code, message)))
        return actions
