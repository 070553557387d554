"""Test-only Dask worker hooks: a worker that reads a file named for it dies on the spot, as a
worker does when a machine runs out of memory or a process is killed, or closes for good with its
nanny. Importable by the workers through PYTHONPATH, which ctest sets to this folder."""

import os

from distributed.diagnostics.plugin import WorkerPlugin


class KillWorkerOn(WorkerPlugin):
    name = "kill-worker-on"

    def __init__(self, marker):
        self.marker = marker

    def setup(self, worker):
        from utilspolygon import _survey_record

        original = _survey_record.survey_file
        marker = self.marker

        def survey_file(path, *args, **kwargs):
            if marker in path:
                os._exit(17)
            return original(path, *args, **kwargs)

        _survey_record.survey_file = survey_file


def dask_setup(worker):
    """As a worker preload (distributed.worker.preload = ["survey_hooks"]): the first task to read a
    file whose path holds $SURVEY_HOOKS_CLOSE_ON closes its worker and the worker's nanny for good,
    as the scheduler does to workers it gives up on, so that no worker is left."""
    marker, flag = os.environ.get("SURVEY_HOOKS_CLOSE_ON"), os.environ.get("SURVEY_HOOKS_FLAG")
    if not marker or not flag:
        return
    from utilspolygon import _survey_record

    original = _survey_record.survey_file

    def survey_file(path, *args, **kwargs):
        if marker in path:
            try:
                os.close(os.open(flag, os.O_CREAT | os.O_EXCL))
                worker.loop.add_callback(worker.close, nanny=True, executor_wait=False, reason="test")
            except FileExistsError:
                pass
        return original(path, *args, **kwargs)

    _survey_record.survey_file = survey_file
