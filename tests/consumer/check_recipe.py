"""The README's build recipes, run exactly as written: its C++ program and CMakeLists.txt, its C
program, and their shell commands, in a scratch folder where `build` is this build folder and
$HOME is scratch too (the commands install under "$HOME/.local/utilspolygon").

usage: check_recipe.py README BUILD_DIR WORK_DIR"""

import os
import re
import shutil
import struct
import subprocess
import sys


def recipes(readme):
    """{name: text} of every fenced block right after a `<!-- recipe: name -->` line."""
    text = open(readme, encoding="utf-8").read()
    found = dict(re.findall(r"<!-- recipe: ([^>]+?) -->\n```[a-z]*\n(.*?)```\n", text, re.S))
    expected = {"app/app.cpp", "app/CMakeLists.txt", "commands", "app.c", "pkg-config commands"}
    missing = expected - set(found)
    if missing:
        sys.exit(f"the README has no recipe block for {sorted(missing)}")
    return found


def unit_cube_corner():
    """A binary STL of one facet at (0, 0, 0), (1, 0, 0), (0, 1, 0), moved by 10 on x."""
    record = struct.pack("<12fH", 0, 0, 0, 10, 0, 0, 11, 0, 0, 10, 1, 0, 0)
    return b"recipe".ljust(80, b" ") + struct.pack("<i", 1) + record


def run(script, cwd, env):
    result = subprocess.run(["sh", "-e", "-x", "-c", script], cwd=cwd, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, timeout=600)
    print(result.stdout)
    if result.returncode != 0:
        sys.exit(f"the recipe failed with status {result.returncode}")
    return result.stdout


def main():
    readme, build, work = sys.argv[1:4]
    found = recipes(readme)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.join(work, "app"))
    os.makedirs(os.path.join(work, "home"))
    os.symlink(os.path.abspath(build), os.path.join(work, "build"))
    for name in ("app/app.cpp", "app/CMakeLists.txt", "app.c"):
        with open(os.path.join(work, name), "w", encoding="utf-8") as f:
            f.write(found[name])
    with open(os.path.join(work, "part.stl"), "wb") as f:
        f.write(unit_cube_corner())
    env = dict(os.environ, HOME=os.path.join(work, "home"))
    env.pop("PKG_CONFIG_PATH", None)

    out = run(found["commands"], work, env)
    if "binary STL (size is 84 + 50 x 1 bytes): 1 triangles, x 10 .. 11" not in out:
        sys.exit("the C++ program did not print the model as read")
    out = run(found["pkg-config commands"], work, env)
    if "1 triangles, the first v1 at 10 0 0" not in out:
        sys.exit("the C program did not print the model as read")
    print("recipes: ok")


if __name__ == "__main__":
    main()
