"""The survey on a Dask cluster: the local cluster it starts, and the thin adaptor that turns Dask's
events (a future ends, a worker joins or leaves) into calls of the ledger and carries out its
actions. Every decision is the ledger's (see _survey_ledger)."""

from __future__ import annotations

import queue
import time
from concurrent.futures import ThreadPoolExecutor
from typing import Any, Callable, Dict, List, Optional, Sequence, Tuple

from . import _survey_record
from ._survey_ledger import Action, Ledger

Record = Dict[str, Any]

#: Every socket of a local cluster on 127.0.0.1, the HTTP servers of the scheduler and the workers
#: included (by default they listen on every interface).
LOOPBACK_ONLY = {"host": "127.0.0.1", "dashboard_address": "127.0.0.1:0", "worker_dashboard_address": "127.0.0.1:0"}

#: How long the client waits for a finished task's records, or for its error, before it counts
#: the result as lost with its worker (on one machine a live worker answers within milliseconds).
FETCH_SECONDS = 30.0
FETCH_THREADS = 8


def quiet_client_config() -> None:
    import dask

    # Dask keeps the source code of each submission for its dashboard; for thousands of tasks
    # that costs more than the work.
    dask.config.set({"distributed.diagnostics.computations.max-history": 0})


def local_cluster(workers: int):
    """(client, cluster): `workers` single-threaded worker processes on 127.0.0.1."""
    import dask
    from distributed import Client, LocalCluster

    quiet_client_config()
    # The ledger alone decides what runs again: the scheduler gives a task up at its worker's first
    # death (allowed-failures 0), and a worker holds only the task it runs (saturation 1.0). A result
    # asked of a worker that has just died is otherwise retried for 30 s before Dask gives up.
    dask.config.set({"distributed.scheduler.allowed-failures": 0,
                     "distributed.scheduler.worker-saturation": 1.0,
                     "distributed.comm.timeouts.connect": "5s"})
    cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, **LOOPBACK_ONLY)
    return Client(cluster), cluster


def restore_workers(cluster, workers: int) -> None:
    """Starts the local cluster's workers again after the scheduler closed them for good (it does so
    to workers that miss a key it was promised, and their nannies then close too). A nanny still
    running restarts its own worker and is left alone."""
    from distributed.core import Status

    async def restore() -> None:
        gone = (Status.closing, Status.closed, Status.closing_gracefully, Status.failed)
        for name, nanny in list(cluster.workers.items()):
            if nanny.status in gone:
                del cluster.workers[name]
                try:
                    await nanny.close(timeout=5, reason="survey-restore")  # a nanny left half closed
                except Exception:
                    pass  # it is gone either way; its replacement matters
        cluster.scale(workers)

    cluster.loop.add_callback(restore)


class DaskAdaptor:
    """Submits the ledger's tasks to a client and queues what Dask reports about them."""

    def __init__(self, client, planes: int, restore: Optional[Callable[[], None]] = None,
                 grammar: str = "standard") -> None:
        self.client = client
        self.planes = planes
        self.grammar = grammar
        self.restore = restore
        self.events: "queue.SimpleQueue[Tuple[Any, ...]]" = queue.SimpleQueue()
        self.futures: Dict[int, Any] = {}
        # Records are fetched from the workers on these threads as their tasks end, several at a
        # time, so that one task's round trip does not hold up the others or the ledger.
        self.fetchers = ThreadPoolExecutor(FETCH_THREADS, thread_name_prefix="survey-fetch")
        # Subscribed before the first look at the workers, so that no change falls in between.
        client.subscribe_topic("all", self._scheduler_event)
        self.workers = set(client.scheduler_info().get("workers", {}))

    def close(self) -> None:
        # Before the client goes: the scheduler would otherwise report the client's own departure
        # to it over the closed connection.
        self.client.unsubscribe_topic("all")
        self.fetchers.shutdown(wait=False, cancel_futures=True)

    def _scheduler_event(self, event) -> None:  # on the client's event loop
        msg = event[1] if isinstance(event, tuple) and len(event) == 2 else None
        if isinstance(msg, dict) and msg.get("action") in ("add-worker", "remove-worker"):
            self.events.put(("worker", msg["action"], msg.get("worker")))

    def carry_out(self, actions: Sequence[Action], write: Callable[[Record], None]) -> None:
        submits = [(a[1], a[2]) for a in actions if a[0] == "submit"]
        if submits:
            # One message for many tasks.
            futures = self.client.map(_survey_record.survey_batch, [paths for _, paths in submits],
                                      max_planes=self.planes, threads=1, grammar=self.grammar, pure=False)
            for (task, _), future in zip(submits, futures):
                self.futures[task] = future
                future.add_done_callback(lambda f, task=task: self.fetchers.submit(self._fetch, task, f))
        for action in actions:
            if action[0] == "record":
                write(action[1])
            elif action[0] == "cancel":
                future = self.futures.pop(action[1], None)
                if future is not None:
                    future.cancel()
            elif action[0] == "restore" and self.restore is not None:
                self.restore()

    def next_event(self, timeout: Optional[float]) -> Optional[Tuple[Any, ...]]:
        try:
            return self.events.get(timeout=timeout)
        except queue.Empty:
            return None

    def _fetch(self, task: int, future) -> None:  # on a fetch thread
        """What an ended task brought: ("records", list) or ("failed", code, message)."""
        from distributed.scheduler import KilledWorker

        status = future.status
        try:
            if status == "finished":
                outcome: Tuple[Any, ...] = ("records", future.result(timeout=FETCH_SECONDS))
            elif status == "error":
                error = future.exception(timeout=FETCH_SECONDS)
                if isinstance(error, KilledWorker):
                    outcome = ("failed", "worker_lost", "the worker process died while reading it")
                else:
                    outcome = ("failed", "task_failed", f"its task failed: {type(error).__name__}: {error}")
            elif status == "cancelled":
                outcome = ("failed", "no_result", "Dask cancelled its task")
            else:
                outcome = ("failed", "no_result", f"its task ended as {status!r}")
        except Exception as e:  # the result or the error did not arrive: lost with its worker
            outcome = ("failed", "no_result", f"its result was lost on the way: {type(e).__name__}: {e}")
        self.events.put(("ended", task, outcome))

    def deliver(self, ledger: Ledger, event: Tuple[Any, ...], now: float) -> List[Action]:
        """The ledger's answer to one of Dask's events."""
        if event[0] == "worker":
            _, action, address = event
            if action == "add-worker":
                self.workers.add(address)
            else:
                self.workers.discard(address)
            return ledger.workers_changed(now, len(self.workers))
        _, task, outcome = event
        if self.futures.pop(task, None) is None:
            return []  # cancelled by the ledger: already counted
        if outcome[0] == "records":
            return ledger.task_done(now, task, outcome[1])
        return ledger.task_failed(now, task, outcome[1], outcome[2])


def run(ledger: Ledger, adaptor, write: Callable[[Record], None], clock: Callable[[], float] = time.monotonic) -> None:
    """Drives the ledger until every file has its record: Dask's events as they come, and the
    ledger's own deadline (a stall, a cluster without workers) as the wait's timeout."""
    adaptor.carry_out(ledger.start(clock()), write)
    while not ledger.finished():
        due = ledger.deadline()
        event = adaptor.next_event(None if due is None else max(0.0, due - clock()))
        now = clock()
        actions = ledger.timeout(now) if event is None else adaptor.deliver(ledger, event, now)
        adaptor.carry_out(actions, write)
