"""meshinfo's progress line: drawn on standard error when it is a terminal (a pseudo-terminal
here), overwritten in place and cleared before each report; absent when standard error is a pipe,
so that --json output and pipelines stay clean. Usage: meshinfo_progress.py MESHINFO"""

import json
import os
import pty
import struct
import subprocess
import sys
import tempfile

MESHINFO = sys.argv[1]


def binary_stl(path, count):
    with open(path, "wb") as f:
        f.write(b"\0" * 80 + struct.pack("<i", count))
        for i in range(count):
            f.write(struct.pack("<12fH", 0, 0, 1, 0, 0, 0, 1, i % 5, 0, 0, 1, i, 0))


def run(args, terminal):
    """meshinfo's standard output and standard error, the latter through a pseudo-terminal."""
    if not terminal:
        done = subprocess.run([MESHINFO, *args], capture_output=True, timeout=120)
        return done.returncode, done.stdout, done.stderr
    master, slave = pty.openpty()
    child = subprocess.Popen([MESHINFO, *args], stdout=subprocess.PIPE, stderr=slave, stdin=subprocess.DEVNULL)
    os.close(slave)
    err = b""
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:  # the terminal's other side is closed
            break
        if not chunk:
            break
        err += chunk
    out = child.stdout.read()
    code = child.wait(timeout=120)
    os.close(master)
    return code, out, err


failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


with tempfile.TemporaryDirectory() as folder:
    files = []
    for name in ("first.stl", "second.stl"):
        files.append(os.path.join(folder, name))
        binary_stl(files[-1], 20000)

    # several files on a terminal: file k of n, the stages, and the line cleared at the end
    for args in ([], ["--json"], ["--check"]):
        code, out, err = run(args + files, terminal=True)
        text = err.decode("utf-8", "replace")
        check(code == 0, f"{args}: exit status {code}")
        check("\rmeshinfo: file 1 of 2, " in text and "\rmeshinfo: file 2 of 2, " in text,
              f"{args}: no file k of n in {text!r}")
        # the stages' first reports are always drawn; later ones at most ten times a second
        for stage in ("first.stl: reading 0.0 of 1.0 MB", "second.stl: decoding 0% of 20000 records",
                      "second.stl: finding planes, step 0 of 6"):
            check(stage in text, f"{args}: {stage!r} missing in {text!r}")
        check(text.count("\r\x1b[K") == 2, f"{args}: the line is not cleared before each report")
        check(text.endswith("\r\x1b[K"), f"{args}: the line is not cleared at the end: {text[-40:]!r}")
        check("\n" not in text, f"{args}: the progress line wrote a newline: {text!r}")
        check(b"\r" not in out and b"\x1b" not in out, f"{args}: progress reached standard output")
        if args == ["--json"]:
            check([json.loads(line)["file"] for line in out.decode().splitlines()] == files,
                  "--json: the reports are not one JSON object per file")
        if args == ["--check"]:
            check("checking" in text, "--check: no checking step")

    # a pipe never sees the line, nor a single quick file on a terminal
    for args, terminal in (([], False), (["--json"], False), ([files[0]], True)):
        code, out, err = run(args + (files if args != [files[0]] else []), terminal)
        check(code == 0 and err == b"", f"{args} terminal={terminal}: standard error {err!r}")
        check(b"\r" not in out and b"\x1b" not in out, f"{args}: progress reached standard output")

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
