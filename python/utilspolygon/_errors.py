"""The file-system errors of load(): each is a utilspolygon.Error and also the built-in exception
that Python raises for the same failure, so `except FileNotFoundError` and `except OSError` work as
they do with open(), and `except utilspolygon.Error` catches every failure of the library."""

from __future__ import annotations

import errno as _errno

from ._native import Error


class FileSystemError(Error, OSError):
    """A path the system would not let the library read. `errno` and `filename` are those of
    OSError; `code` is 'unreadable' and `message`, `line`, `path` are those of utilspolygon.Error."""

    def __str__(self) -> str:
        return f"{self.path}: {self.message}"


class FileNotFound(FileSystemError, FileNotFoundError):
    """The path names no file."""


class IsADirectory(FileSystemError, IsADirectoryError):
    """The path names a directory."""


class PermissionDenied(FileSystemError, PermissionError):
    """The system refused to open or read the file."""


class NotADirectory(FileSystemError, NotADirectoryError):
    """A part of the path is a file, not a directory."""


_BY_ERRNO = {
    _errno.ENOENT: FileNotFound,
    _errno.EISDIR: IsADirectory,
    _errno.EACCES: PermissionDenied,
    _errno.EPERM: PermissionDenied,
    _errno.ENOTDIR: NotADirectory,
}


def file_system_error(system_error: int, message: str, path: str) -> FileSystemError:
    """The exception for an unreadable path with the system's error number (called by the module)."""
    cls = _BY_ERRNO.get(system_error, FileSystemError)
    # OSError's own three arguments, so that errno, strerror and filename survive pickling
    error = cls(system_error, message, path)
    error.code, error.message, error.line, error.path = "unreadable", message, 0, path
    return error
