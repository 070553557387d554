"""The survey's results file: one JSON object per line, appended as files finish, so a rerun with
the same file resumes where an interrupted one stopped."""

from __future__ import annotations

import json
import math
import os
from typing import Any, Dict, Set


def _json_safe(value: Any) -> Any:
    # JSON has no infinities or NaN; they become the strings meshinfo --json writes.
    if isinstance(value, float) and not math.isfinite(value):
        return "NaN" if math.isnan(value) else ("Infinity" if value > 0 else "-Infinity")
    if isinstance(value, dict):
        return {k: _json_safe(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [_json_safe(v) for v in value]
    return value


def dumps(record: Dict[str, Any]) -> str:
    """One record as one line of strict JSON."""
    return json.dumps(_json_safe(record), allow_nan=False, separators=(",", ":"))


class ResultsFile:
    """Appends records to a JSON-lines file and knows which files it already holds.

    A run that was killed may have left a last line without its end: that fragment is cut off
    before anything is appended, and its file counts as not done.
    """

    def __init__(self, path: str) -> None:
        self.path = path
        self.done: Set[str] = set()
        self._trim_and_read()
        self._out = open(path, "a", encoding="utf-8")

    def _trim_and_read(self) -> None:
        if not os.path.exists(self.path):
            return
        with open(self.path, "rb+") as f:
            data = f.read()
            complete = data.rfind(b"\n") + 1
            if complete < len(data):
                f.truncate(complete)
        for line in data[:complete].splitlines():
            try:
                record = json.loads(line)
            except ValueError:
                continue  # not one of ours; left in place, never rewritten
            if isinstance(record, dict) and isinstance(record.get("file"), str):
                self.done.add(record["file"])

    def write(self, record: Dict[str, Any]) -> None:
        self._out.write(dumps(record) + "\n")
        self._out.flush()
        self.done.add(record["file"])

    def close(self) -> None:
        self._out.close()

    def __enter__(self) -> "ResultsFile":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()
