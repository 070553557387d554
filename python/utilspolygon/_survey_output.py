"""The survey's results file: one JSON object per line, appended as files finish, so a rerun with
the same file resumes where an interrupted one stopped."""

from __future__ import annotations

import json
import math
import re
from typing import Any, Dict, Optional, Set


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
    """One record as one line of strict JSON (ASCII only: other characters are escaped)."""
    return json.dumps(_json_safe(record), allow_nan=False, separators=(",", ":"))


class NotAResultsFile(Exception):
    """--out names a file that the survey did not write; it is left exactly as it was."""


#: How every line the survey writes begins: a record's first key is its file.
_RECORD_START = re.compile(rb'\{\s*"file"\s*:\s*"')


def _survey_file_of(line: bytes) -> Optional[str]:
    """The file a complete line records, or None when the line is not a survey record."""
    try:
        record = json.loads(line)
    except ValueError:
        return None
    if isinstance(record, dict) and isinstance(record.get("file"), str) and isinstance(record.get("status"), str):
        return record["file"]
    return None


def _is_cut_record(tail: bytes) -> bool:
    """Whether bytes after the last line end look like the start of one of our lines, cut short
    by an interrupted run: our writer escapes everything outside printable ASCII."""
    return _RECORD_START.match(tail) is not None and all(0x20 <= b < 0x7F for b in tail)


class ResultsFile:
    """Appends records to a JSON-lines file and knows which files it already holds.

    An existing file is used only when every complete line is a survey record; anything else is
    refused untouched (NotAResultsFile), so that a model named as --out by mistake survives. A run
    that was killed may have left a last line without its end: that fragment is cut off before
    anything is appended, and its file counts as not done.
    """

    def __init__(self, path: str) -> None:
        self.path = path
        self.done: Set[str] = set()
        self._read_and_trim()
        self._out = open(path, "a", encoding="ascii")

    def _read_and_trim(self) -> None:
        try:
            f = open(self.path, "rb+")
        except FileNotFoundError:
            return
        except IsADirectoryError:
            raise NotAResultsFile(f"{self.path} is a folder, not a results file") from None
        with f:
            data = f.read()
            complete = data.rfind(b"\n") + 1
            for number, line in enumerate(data[:complete].split(b"\n")[:-1], 1):
                name = _survey_file_of(line)
                if name is None:
                    raise NotAResultsFile(f"{self.path} is not a results file of the survey (line {number} is not "
                                          "a survey record); it was left as it was: name another --out")
                self.done.add(name)
            tail = data[complete:]
            if tail and not _is_cut_record(tail):
                raise NotAResultsFile(f"{self.path} is not a results file of the survey (it ends in a line that the "
                                      "survey did not write); it was left as it was: name another --out")
            if tail:
                f.truncate(complete)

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
