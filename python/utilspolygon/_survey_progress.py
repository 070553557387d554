"""Where a survey is, on standard error: a bar on a terminal (tqdm), a line every few seconds
otherwise, nothing with --quiet. Files done of total (a resumed run counts the files already in
the results), files and MB per second, errors so far, time left."""

from __future__ import annotations

import sys
import threading
import time
from typing import Any, Dict, Optional, TextIO


def _errors(count: int) -> str:
    return "1 error" if count == 1 else f"{count} errors"


class Progress:
    """Counts the records as they are written; shows them as `mode` says ('bar', 'lines', 'off')."""

    def __init__(self, total: int, already_done: int, mode: str, *, stream: Optional[TextIO] = None,
                 interval: float = 5.0) -> None:
        self.total, self.already_done = total, already_done
        self.files = self.bytes = self.errors = 0
        self.start = time.monotonic()
        self.stream = stream or sys.stderr
        self._bar = None
        self._stop = threading.Event()
        self._lines: Optional[threading.Thread] = None
        if mode == "bar":
            from tqdm import tqdm

            self._bar = tqdm(total=total, initial=already_done, unit="files", file=self.stream, dynamic_ncols=True,
                             smoothing=0.1)
            self._bar.set_postfix_str(self._postfix(), refresh=False)
        elif mode == "lines":
            self._lines = threading.Thread(target=self._print_lines, args=(interval,), daemon=True)
            self._lines.start()

    def _postfix(self) -> str:
        seconds = max(time.monotonic() - self.start, 1e-9)
        return f"{self.bytes / 1e6 / seconds:.1f} MB/s, {_errors(self.errors)}"

    def line(self) -> str:
        """The state as one line of text."""
        seconds = max(time.monotonic() - self.start, 1e-9)
        done = self.already_done + self.files
        rate = self.files / seconds
        left = f"{(self.total - done) / rate:.0f} s left" if rate > 0 else "time left unknown"
        percent = 100.0 * done / self.total if self.total else 100.0
        return (f"survey: {done}/{self.total} files ({percent:.0f} %), {rate:.1f} files/s, "
                f"{self.bytes / 1e6 / seconds:.1f} MB/s, {_errors(self.errors)}, {left}")

    def _print_lines(self, interval: float) -> None:
        # One line at once (a resumed run shows the files it already has), then one per interval.
        print(self.line(), file=self.stream, flush=True)
        while not self._stop.wait(max(interval, 0.05)):
            print(self.line(), file=self.stream, flush=True)

    def record(self, record: Dict[str, Any]) -> None:
        self.files += 1
        size = record.get("size_bytes")
        self.bytes += size if isinstance(size, int) else 0
        self.errors += record.get("error") is not None
        if self._bar is not None:
            self._bar.set_postfix_str(self._postfix(), refresh=False)
            self._bar.update(1)

    def close(self) -> None:
        self._stop.set()
        if self._lines is not None:
            self._lines.join()
        if self._bar is not None:
            self._bar.close()
