"""Which files a survey covers: the paths given, and the model files inside the folders given."""

from __future__ import annotations

import os
from typing import Iterable, Iterator, List

#: Extensions picked up inside folders; files named on the command line are surveyed whatever
#: their name (the library detects the format from the bytes).
MODEL_EXTENSIONS = (".stl", ".obj")


def _walk(folder: str, every_file: bool) -> Iterator[str]:
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        for name in sorted(files):
            if every_file or name.lower().endswith(MODEL_EXTENSIONS):
                yield os.path.join(root, name)


def collect_files(paths: Iterable[str], every_file: bool = False) -> List[str]:
    """Absolute paths of the files to survey, each once, in a stable order.

    A path that names no file or folder is kept: the survey then records it as an error line, so
    that a misspelt path is seen in the results rather than silently dropped.
    """
    seen = set()
    found: List[str] = []
    for path in paths:
        path = os.path.abspath(os.fspath(path))
        candidates = _walk(path, every_file) if os.path.isdir(path) else [path]
        for candidate in candidates:
            if candidate not in seen:
                seen.add(candidate)
                found.append(candidate)
    return found


def read_path_list(list_file: str) -> List[str]:
    """Paths from a list file, one per line, byte for byte: nothing is stripped (a name may begin or
    end with a space, or begin with '#'), only empty lines are skipped. The bytes need not be UTF-8:
    a path is decoded as the file system's names are (os.fsdecode), so it names the same file."""
    with open(list_file, "rb") as f:
        return [os.fsdecode(line) for line in f.read().split(b"\n") if line]
