"""One record for one file, whoever writes it: meshinfo --json and the survey on the same fixture,
against the fields and order that docs/records.md documents."""

import json
import os
import re
import subprocess

import pytest

from conftest import ascii_stl, binary_stl, cube_facets, obj_text, CUBE_FACES, CUBE_VERTICES
from utilspolygon import survey

DOCS = os.environ.get("UTILSPOLYGON_DOCS_DIR", os.path.join(os.path.dirname(__file__), "../../docs"))
MESHINFO = os.environ.get("UTILSPOLYGON_MESHINFO")
TIMES = ("load_seconds", "megabytes_per_second")


def documented_fields():
    """The field names of the tables of docs/records.md, in their order."""
    text = open(os.path.join(DOCS, "records.md"), encoding="utf-8").read()
    return re.findall(r"^\| `(\w+)` \|", text, re.M)


def fixture(root):
    """One file of each outcome that both writers can meet."""
    facets = cube_facets()
    two = binary_stl(facets[:2])
    files = {
        "cube.stl": binary_stl(facets),
        "text.stl": ascii_stl(facets),
        "cube.obj": obj_text(CUBE_VERTICES, CUBE_FACES),
        "cut.stl": two[:84 + 50 + 20],
        "rejected.stl": b"solid x\nfacet normal 0 0 1\n outer loop\n vertex 0 0 0\n endloop\nendfacet\n",
        "empty.stl": b"",
        "noise.bin": bytes(range(256)),
        "far.stl": binary_stl([((1000.1, 2000.3, 7.7), (1001.9, 2000.3, 7.7), (1000.1, 2003.1, 9.1))]),
    }
    paths = []
    for name, data in files.items():
        (root / name).write_bytes(data)
        paths.append(str(root / name))
    paths.append(str(root / "missing.stl"))
    return paths


def comparable(record):
    """A record without its clock readings, every number as a float (1 and 1.0 are one value: both
    writers give each number the shortest decimal that reads back to its bits)."""
    record = {k: v for k, v in record.items() if k not in TIMES}
    if isinstance(record.get("planes"), dict):
        record["planes"] = {k: v for k, v in record["planes"].items() if k != "seconds"}

    def numbers(value):
        if isinstance(value, (int, float)) and not isinstance(value, bool):
            return float(value)
        if isinstance(value, dict):
            return {k: numbers(v) for k, v in value.items()}
        if isinstance(value, list):
            return [numbers(v) for v in value]
        return value

    return numbers(record)


@pytest.fixture
def both(tmp_path):
    if not MESHINFO:
        pytest.skip("UTILSPOLYGON_MESHINFO is not set (run through ctest)")
    paths = fixture(tmp_path)
    run = subprocess.run([MESHINFO, "--json", "--check", *paths], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    assert run.returncode == 4, run.stderr  # the highest: rejected and truncated
    tool = [json.loads(line) for line in run.stdout.decode().splitlines()]
    out = tmp_path / "survey.jsonl"
    assert survey.main([*paths, "--out", str(out), "--serial", "--quiet"]) == 0
    surveyed = {r["file"]: r for r in map(json.loads, out.read_text().splitlines())}
    return paths, tool, [surveyed[p] for p in paths]


def test_meshinfo_and_the_survey_write_the_same_records(both):
    paths, tool, surveyed = both
    assert [r["file"] for r in tool] == paths
    for mine, theirs in zip(tool, surveyed):
        assert [k for k in mine if k != "megabytes_per_second"] == list(theirs), mine["file"]
        assert comparable(mine) == comparable(theirs), mine["file"]
    statuses = {os.path.basename(r["file"]): r["status"] for r in tool}
    assert statuses == {"cube.stl": "ok", "text.stl": "ok", "cube.obj": "ok", "cut.stl": "truncated",
                        "rejected.stl": "rejected", "empty.stl": "empty", "noise.bin": "unknown_format",
                        "far.stl": "ok", "missing.stl": "unreadable"}


def test_the_records_follow_the_documented_schema(both):
    fields = documented_fields()
    assert fields[:4] == ["file", "status", "error", "load_seconds"]
    order = {name: i for i, name in enumerate(fields)}
    for record in both[1] + both[2]:
        keys = [k for k in record if k != "megabytes_per_second"]
        assert set(keys) <= set(fields), record["file"]
        # in the documented order, load_seconds apart (it follows the error or the bounds)
        rest = [k for k in keys if k != "load_seconds"]
        assert rest == sorted(rest, key=order.get), record["file"]
        error = record["error"]
        if record["status"] == "ok":
            assert error is None
        else:
            assert list(error) == ["code", "message", "line"] and error["code"] == record["status"]
            assert isinstance(error["message"], str) and error["message"] and isinstance(error["line"], int)
        if record["status"] in ("ok", "truncated"):
            assert [k for k in rest if k in order and order[k] >= order["format"]] == fields[order["format"]:]
        else:
            assert rest == ["file", "status", "error"]
    rejected = next(r for r in both[1] if r["file"].endswith("rejected.stl"))
    assert rejected["error"]["line"] == 5
