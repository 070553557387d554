"""The survey's recovery on a scripted cluster: the ledger and its driver, fed the events Dask would
give (a worker lost, a task erred or cancelled, a result lost, a stall, a cluster without workers)
on a simulated clock, so that each sequence runs in milliseconds and the same way every time."""

import heapq
import itertools
from collections import Counter, deque

import pytest

from utilspolygon import _survey_dask
from utilspolygon._survey_ledger import Ledger, batches

FILES = [f"/models/f{i:02d}.stl" for i in range(40)]  # on 2 workers: 20 tasks of 2 files
STALL, NO_WORKER = 100.0, 30.0


class WouldWaitForever(AssertionError):
    pass


class ScriptedCluster:
    """Stands in for the Dask adaptor. Each file's runs follow its script (default 'ok'): a task's
    outcome is the first of its files that does not load. A worker runs one task at a time for one
    second ('stall': until it is cancelled; 'late': past the stall deadline); while no worker is
    live, tasks wait, as Dask holds them, and the ones running fail as lost."""

    OUTCOMES = {"lost": ("worker_lost", "the worker process died while reading it"),
                "erred": ("task_failed", "its task failed: RuntimeError: boom"),
                "cancelled": ("no_result", "Dask cancelled its task"),
                "fetch": ("no_result", "its result was lost on the way: OSError: gone")}

    def __init__(self, script, workers=2, leave_at=None, back_after_restore=None, back_by_itself=None):
        self.script = {path: deque(runs) for path, runs in script.items()}
        self.clock = 0.0
        self.size = self.workers = workers
        self.events = []  # (time, sequence, event)
        self.order = itertools.count()
        self.queued = deque()  # (task, paths) waiting for a worker
        self.running = {}  # task -> (paths, outcome)
        self.reruns = set()  # tasks that run a file again
        self.runs = Counter()
        self.bad_reruns = []  # reruns sent beside the first pass, or more than one per worker
        self.restores = 0
        self.back_after_restore = back_after_restore
        if leave_at is not None:
            self._at(leave_at, ("leave",))
            if back_by_itself is not None:
                self._at(leave_at + back_by_itself, ("workers", workers))

    def _at(self, when, event):
        heapq.heappush(self.events, (when, next(self.order), event))

    def _dispatch(self):
        while self.queued and len(self.running) < self.workers:
            task, paths = self.queued.popleft()
            outcome = "ok"
            for path in paths:
                self.runs[path] += 1
                runs = self.script.get(path)
                step = runs.popleft() if runs else "ok"
                outcome = step if outcome == "ok" else outcome
            self.running[task] = (paths, outcome)
            if outcome != "stall":
                self._at(self.clock + (3 * STALL if outcome == "late" else 1.0), ("ended", task))

    # the adaptor's interface, as _survey_dask.run uses it
    def carry_out(self, actions, write):
        for action in actions:
            if action[0] == "submit":
                _, task, paths = action
                if len(paths) == 1 and self.runs[paths[0]]:
                    self.reruns.add(task)
                    first_pass = [t for t in list(self.running) + [q[0] for q in self.queued] if t not in self.reruns]
                    out = sum(1 for t in self.reruns if t in self.running or any(q[0] == t for q in self.queued))
                    if first_pass or out > self.workers:
                        self.bad_reruns.append((self.clock, task, first_pass, out, self.workers))
                self.queued.append((task, paths))
            elif action[0] == "record":
                write(action[1])
            elif action[0] == "cancel":  # the worker is freed (a hung one restarted)
                self.running.pop(action[1], None)
                self.queued = deque(q for q in self.queued if q[0] != action[1])
            elif action[0] == "restore":
                self.restores += 1
                if self.back_after_restore is not None:
                    self._at(self.clock + self.back_after_restore, ("workers", self.size))
        self._dispatch()

    def next_event(self, timeout):
        if self.events and (timeout is None or self.events[0][0] <= self.clock + timeout):
            when, _, event = heapq.heappop(self.events)
            self.clock = max(self.clock, when)
            return event
        if timeout is None:
            raise WouldWaitForever(f"waiting with no deadline at t={self.clock}")
        self.clock += timeout
        return None

    def deliver(self, ledger, event, now):
        if event[0] == "leave":
            self.workers = 0
            lost, self.running = list(self.running), {}
            actions = ledger.workers_changed(now, 0)
            for task in lost:
                actions += ledger.task_failed(now, task, *self.OUTCOMES["lost"])
            return actions
        if event[0] == "workers":
            self.workers = event[1]
            return ledger.workers_changed(now, event[1])
        task = event[1]
        if task not in self.running:
            return ledger.task_done(now, task, [])  # the late answer of a task the ledger cancelled
        paths, outcome = self.running.pop(task)
        loaded = [{"file": p, "status": "ok", "error": None} for p in paths]
        if outcome in ("ok", "late"):
            return ledger.task_done(now, task, loaded)
        if outcome == "partial":
            return ledger.task_done(now, task, loaded[1:])
        return ledger.task_failed(now, task, *self.OUTCOMES[outcome])


def survey_on(cluster, workers=2, can_restore=True, retries=2, files=FILES):
    ledger = Ledger(files, workers, retries=retries, stall_seconds=STALL, no_worker_seconds=NO_WORKER,
                    can_restore=can_restore)
    records = {}

    def write(record):
        assert record["file"] not in records, "a file recorded twice"
        records[record["file"]] = record

    _survey_dask.run(ledger, cluster, write, clock=lambda: cluster.clock)
    assert set(records) == set(files), "a file without its record"
    assert not cluster.bad_reruns, "a file ran again beside the first pass, or more at once than workers"
    return records


def outcome(record):
    assert record["status"] == (record["error"] or {"code": "ok"})["code"]
    return record["status"]


KILLER, MATE = FILES[5], FILES[4]  # one task: [f04, f05]
RUNNING_AT_3_5 = {path: ("ok", 2) for path in FILES[12:16]}  # two tasks a second on two workers

# name: (script, cluster options, survey options, {file: (outcome, runs)}; every other file loads in one run)
CASES = {
    "every file loads": ({}, {}, {}, {}),
    "a file kills its worker on every run": (
        {KILLER: ["lost"] * 9}, {}, {}, {KILLER: ("worker_lost", 3), MATE: ("ok", 2)}),
    "a worker lost once": ({KILLER: ["lost"]}, {}, {}, {KILLER: ("ok", 2), MATE: ("ok", 2)}),
    "no retries": ({KILLER: ["lost"] * 9}, {}, {"retries": 0}, {KILLER: ("worker_lost", 1), MATE: ("worker_lost", 1)}),
    "a task errs on every run": ({KILLER: ["erred"] * 9}, {}, {}, {KILLER: ("task_failed", 3), MATE: ("ok", 2)}),
    "a future cancelled by Dask": ({KILLER: ["cancelled"]}, {}, {}, {KILLER: ("ok", 2), MATE: ("ok", 2)}),
    "a result lost on the way": ({KILLER: ["fetch"]}, {}, {}, {KILLER: ("ok", 2), MATE: ("ok", 2)}),
    "a task returns one record short": ({MATE: ["partial"]}, {}, {}, {MATE: ("ok", 2), KILLER: ("ok", 1)}),
    "a stall, once": ({KILLER: ["stall"]}, {}, {}, {KILLER: ("ok", 2), MATE: ("ok", 2)}),
    "a stall whose answer comes late": ({KILLER: ["late"]}, {}, {}, {KILLER: ("ok", 2), MATE: ("ok", 2)}),
    "a stall on every run": ({KILLER: ["stall"] * 9}, {}, {}, {KILLER: ("no_result", 3), MATE: ("ok", 2)}),
    "all workers leave, a restore brings them back": (
        {}, {"leave_at": 3.5, "back_after_restore": 2.0}, {}, RUNNING_AT_3_5),
    "all workers leave, their nannies restart them": (
        {}, {"leave_at": 3.5, "back_by_itself": 1.0}, {}, RUNNING_AT_3_5),
    "all workers leave for good": ({}, {"leave_at": 3.5}, {}, {}),
    "an existing cluster loses its workers": ({}, {"leave_at": 3.5}, {"can_restore": False}, {}),
    "a cluster without workers from the start": ({}, {"workers": 0}, {"workers": 0, "can_restore": False}, {}),
}


@pytest.mark.parametrize("name", CASES)
def test_the_ledger_gives_every_file_one_record(name):
    script, cluster_options, survey_options, expected = CASES[name]
    cluster = ScriptedCluster(script, **cluster_options)
    records = survey_on(cluster, **survey_options)
    got = {path: (outcome(records[path]), cluster.runs[path]) for path in FILES}
    lost_for_good = "back_after_restore" not in cluster_options and "back_by_itself" not in cluster_options and (
        "leave_at" in cluster_options or cluster_options.get("workers") == 0)
    if lost_for_good:
        # the files without a record when the workers went are recorded with that cause, in bounded time
        assert {path for path, (o, _) in got.items() if o != "ok"} and all(
            o in ("ok", "no_result") for o, _ in got.values()), got
        assert cluster.clock <= cluster_options.get("leave_at", 0) + NO_WORKER + 1
        assert "no worker for 30 s" in next(r for r in records.values() if r["status"] != "ok")["error"]["message"]
    else:
        assert got == {path: expected.get(path, ("ok", 1)) for path in FILES}
    assert cluster.restores == (1 if survey_options.get("can_restore", True) and "leave_at" in cluster_options else 0)


def test_a_recorded_cause_says_how_often_the_file_ran():
    cluster = ScriptedCluster({KILLER: ["lost"] * 9})
    message = survey_on(cluster)[KILLER]["error"]["message"]
    assert message == "the worker process died while reading it (tried 3 times, the last 2 alone)"


def test_reruns_wait_for_the_first_pass_and_go_out_one_per_worker():
    # Many files fail at once: they run again only once every batch is back, never more at a
    # time than there are workers, so that a file that kills its worker takes no other down.
    script = {path: ["lost"] for path in FILES[:20]}
    cluster = ScriptedCluster(script, workers=3)
    records = survey_on(cluster, workers=3)
    assert all(r["status"] == "ok" for r in records.values())
    assert cluster.runs == Counter({path: 2 if path in script else 1 for path in FILES})


def test_the_first_pass_batches_small_files_and_keeps_every_worker_busy():
    assert batches(FILES, 2) == [FILES[i:i + 2] for i in range(0, 40, 2)]
    assert batches(FILES, 15) == [[f] for f in FILES]
    many = [f"/m/{i}" for i in range(100_000)]
    assert {len(b) for b in batches(many, 4)[:-1]} == {64} and sum(map(len, batches(many, 4))) == len(many)
    assert batches([], 4) == []


def test_events_for_tasks_it_no_longer_holds_change_nothing():
    ledger = Ledger(FILES[:2], 1)
    assert ledger.start(0.0) == [("submit", 0, [FILES[0]]), ("submit", 1, [FILES[1]])]
    assert ledger.task_failed(1.0, 0, "worker_lost", "x") == []  # run again once the first pass is back
    loaded = {"file": FILES[1], "status": "ok", "error": None}
    assert ledger.task_done(2.0, 1, [loaded]) == [("record", loaded), ("submit", 2, [FILES[0]])]
    assert ledger.task_failed(3.0, 0, "worker_lost", "again") == []
    assert ledger.task_done(3.0, 1, [loaded]) == []
    assert ledger.task_done(3.0, 99, [{"file": FILES[0], "status": "ok", "error": None}]) == []
    assert not ledger.finished() and ledger.deadline() == 2.0 + ledger.stall_seconds
