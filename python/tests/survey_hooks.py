"""Test-only Dask worker plugin: a worker that reads a file named for it dies on the spot, as a
worker does when a machine runs out of memory or a process is killed. Importable by the workers
through PYTHONPATH, which ctest sets to this folder."""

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
