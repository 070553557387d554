"""The defaults and statuses of docs/defaults.md are the ones every interface uses."""

import os
import re
import subprocess

import numpy as np
import pytest

import utilspolygon
from conftest import binary_stl, same_bits
from utilspolygon import _survey_record, survey

DOCS = os.environ.get("UTILSPOLYGON_DOCS_DIR", os.path.join(os.path.dirname(__file__), "../../docs"))
MESHINFO = os.environ.get("UTILSPOLYGON_MESHINFO")


def table(marker):
    """The rows of the markdown table after the comment `marker`, as lists of cells."""
    text = open(os.path.join(DOCS, "defaults.md"), encoding="utf-8").read()
    lines = text[text.index(marker):].splitlines()[1:]
    rows = []
    for line in lines[2:]:
        if not line.startswith("|"):
            break
        rows.append([cell.strip() for cell in line.strip("|").split("|")])
    return rows


def documented_defaults():
    return {row[0]: row[1] for row in table("<!-- defaults table")}


def test_the_module_has_the_documented_defaults():
    documented = documented_defaults()
    words = {"detect": None, "as read": False, "centered": True}
    expected = {"format": words[documented["format"]], "centered": words[documented["placement"]],
                "threads": int(documented["threads"]), "max_planes": int(documented["max_planes"]),
                "grammar": documented["grammar"]}
    assert utilspolygon.DEFAULTS == expected
    # and the signatures say the same (pybind11 writes them into the first line of the docstring)
    load = utilspolygon.load.__doc__.splitlines()[0]
    assert "format: Optional[str] = None" in load
    assert f"centered: bool = {expected['centered']}" in load and f"threads: int = {expected['threads']}" in load
    assert f"grammar: str = '{expected['grammar']}'" in load
    planes = utilspolygon.find_planes.__doc__.splitlines()[0]
    assert f"max_planes: int = {expected['max_planes']}" in planes


def test_the_statuses_are_the_documented_ones():
    rows = table("<!-- statuses table")
    assert [int(r[0]) for r in rows] == list(range(len(rows)))
    assert list(utilspolygon.STATUSES) == [r[1].strip("`") for r in rows]


# Twelve facets facing twelve ways, far from the origin, with areas that lose bits when centered:
# which placement a writer used shows in its plane areas.
FAR = [((1000.1 + i, 2000.3, 7.7 * i), (1001.9 + i, 2000.3 + 0.1 * i, 7.7), (1000.1, 2003.1 + i, 9.1 + i))
       for i in range(12)]


@pytest.fixture
def far_file(tmp_path):
    path = tmp_path / "far.stl"
    path.write_bytes(binary_stl(FAR))
    return str(path)


def areas(table_rows):
    return [np.float32(row["area"] if isinstance(row, dict) else row.area) for row in table_rows]


def test_every_interface_loads_as_read_and_numbers_the_default_planes(far_file):
    max_planes = utilspolygon.DEFAULTS["max_planes"]
    mesh = utilspolygon.load(far_file)
    assert not mesh.centered and mesh.vertices[0, 0, 0] == np.float32(1000.1)
    planes = utilspolygon.find_planes(mesh)
    assert planes.group_count == 12 and len(planes.table) == max_planes
    as_read = areas(planes.table)
    centered = areas(utilspolygon.find_planes(utilspolygon.load(far_file, centered=True)).table)
    assert not same_bits(np.array(as_read), np.array(centered)), "the fixture no longer tells the placements apart"

    record = _survey_record.survey_file(far_file)
    assert areas(record["planes"]["table"]) == as_read
    assert survey._parse_args(["x", "--out", "y"]).planes == max_planes

    if not MESHINFO:
        pytest.skip("UTILSPOLYGON_MESHINFO is not set (run through ctest)")
    import json
    run = subprocess.run([MESHINFO, "--json", far_file], stdout=subprocess.PIPE, check=True, timeout=60)
    assert areas(json.loads(run.stdout)["planes"]["table"]) == as_read
    usage = subprocess.run([MESHINFO, "--help"], stdout=subprocess.PIPE, check=True, timeout=60).stdout.decode()
    assert f"(default {max_planes})" in usage
