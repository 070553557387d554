"""The type stubs describe the module as it is, and every public call explains itself."""

import ast
import inspect
import os

import utilspolygon
from utilspolygon import _native

STUB = os.path.join(os.path.dirname(_native.__file__), "_native.pyi")


def stub_names():
    tree = ast.parse(open(STUB, encoding="utf-8").read())
    top, members = set(), {}
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            top.add(node.name)
        if isinstance(node, ast.AnnAssign) and not node.target.id.startswith("_"):
            top.add(node.target.id)
        if isinstance(node, ast.ClassDef):
            members[node.name] = {n.name for n in node.body if isinstance(n, ast.FunctionDef)} | {
                n.target.id for n in node.body if isinstance(n, ast.AnnAssign)}
    return top, members


def test_stubs_name_exactly_the_public_api():
    top, members = stub_names()
    public = {n for n in dir(_native) if not n.startswith("_")}
    assert top == public
    for name, names in members.items():
        cls = getattr(_native, name)
        actual = {n for n in vars(cls) if not n.startswith("_")}
        if issubclass(cls, Exception):
            actual |= {"code", "message", "line", "path"}  # set on each instance
        assert names - {"__iter__", "__len__"} == actual, name


def test_every_public_call_has_a_docstring():
    for name in ("load", "find_planes", "Mesh", "Planes", "PlaneGroup", "Bounds", "Error", "weld", "IndexedMesh", "Checks",
                 "CheckCount", "Shell"):
        assert inspect.getdoc(getattr(utilspolygon, name)), name
    assert "path_or_bytes" in utilspolygon.load.__doc__ or "source" in utilspolygon.load.__doc__


README = os.path.join(os.environ.get("UTILSPOLYGON_DOCS_DIR", os.path.join(os.path.dirname(__file__), "../../docs")),
                      "..", "README.md")


def test_the_readme_python_example_runs(tmp_path, monkeypatch):
    import re

    from conftest import binary_stl, cube_facets

    text = open(README, encoding="utf-8").read()
    example = re.search(r"<!-- example: python -->\n```python\n(.*?)```\n", text, re.S).group(1)
    (tmp_path / "part.stl").write_bytes(binary_stl(cube_facets()))
    (tmp_path / "block.stl").write_bytes(b"solid block\nFACET NORMAL 0 0 1\nOUTER LOOP\nENDLOOP\nENDFACET\nendsolid\n")
    monkeypatch.chdir(tmp_path)
    names = {}
    exec(compile(example, "README.md", "exec"), names)
    assert names["mesh"].format == "binary_stl" and len(names["table"]) == 6
