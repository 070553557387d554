#!/bin/sh
# The Python package as a user gets it: a wheel built from the tree with Debian's build tools
# (offline, no isolation), installed with pip into a fresh venv that sees Debian's numpy and Dask,
# the whole Python suite run against the installed copy (from outside the tree, so the sources
# cannot be what is imported), then uninstalled with pip. BUILD is the CMake build folder whose
# helper programs (the class's reference dump, meshinfo) some tests compare with.
# usage: scripts/test-package.sh BUILD
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
work="$root/build-python/test"
rm -rf "$work"
mkdir -p "$work"

/usr/bin/python3 -m build --no-isolation --wheel --outdir "$work/dist" "$root"
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
python="$work/venv/bin/python"
"$python" -m pip install --no-index --no-build-isolation "$work"/dist/utilspolygon-*.whl

cd "$work"
UTILSPOLYGON_INSTALLED_IN="$work/venv" \
UTILSPOLYGON_REFERENCE="$build/python/tests/utilspolygon_python_reference" \
UTILSPOLYGON_MESHINFO="$build/tools/meshinfo" \
UTILSPOLYGON_DOCS_DIR="$root/docs" \
UTILSPOLYGON_MODELS_DIR="$root/../shared/models" \
PYTHONPATH="$root/python/tests" PYTHONDONTWRITEBYTECODE=1 \
    "$python" -m pytest -q -rs -p no:cacheprovider -o faulthandler_timeout=120 "$root/python/tests"

"$python" -m pip uninstall -y utilspolygon
if "$python" -c "import utilspolygon" 2>/dev/null; then
    echo "utilspolygon is still importable after pip uninstall" >&2
    exit 1
fi
echo "package test: built, installed, tested and uninstalled"
