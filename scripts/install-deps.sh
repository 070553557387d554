#!/bin/sh
# Installs the Debian packages that the build, the tests and the tools need, when they are missing,
# then the npm packages of meshinfo's page (package-lock.json) with npm ci.
# Optional benchmark peers are installed only with --bench, the fuzzing toolchain only with --fuzz,
# the cross toolchains and their runners only with --windows (MinGW-w64, Wine) or --arm64 (QEMU),
# the browser that tests the page (Debian's chromium) only with --browser.
set -eu

need="cmake g++ make pkgconf python3 libgtest-dev libgmock-dev libpng-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core"
# The Python module and its tests: Debian's interpreter, numpy, pybind11, pytest, Dask and tqdm (the survey's progress bar).
need="$need python3-dev python3-numpy pybind11-dev python3-pybind11 python3-pytest python3-dask python3-distributed python3-tqdm"
# The mesh checks' peers, whose counts the Python tests compare with the library's.
need="$need admesh python3-open3d"
# Its wheel: setuptools and wheel to build it, python3-build to drive them, pip and venv to install it.
need="$need python3-setuptools python3-wheel python3-build python3-pip python3-venv"
# meshinfo's page is bundled by Node.js (any node and npm on PATH will do, else Debian's)
command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1 || need="$need nodejs npm"
[ "${1:-}" = "--browser" ] && need="$need chromium"
[ "${1:-}" = "--bench" ] && need="$need libbenchmark-dev libassimp-dev libtinyobjloader-dev python3-stl python3-meshio"
[ "${1:-}" = "--fuzz" ] && need="$need clang libclang-rt-14-dev"
[ "${1:-}" = "--windows" ] && need="$need g++-mingw-w64-x86-64-posix wine64 wine"
[ "${1:-}" = "--arm64" ] && need="$need g++-aarch64-linux-gnu qemu-user"
# Wine and QEMU run headless programs here: their recommended desktop packages are not needed.
recommends=""
case "${1:-}" in --windows | --arm64) recommends="--no-install-recommends" ;; esac

missing=""
for pkg in $need; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing="$missing $pkg"
done

if [ -n "$missing" ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "missing Debian packages:$missing (install them with: sudo apt-get install$missing)" >&2
        exit 1
    fi
    echo "installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q >/dev/null
    apt-get install -y -q $recommends $missing >/dev/null
fi

# The npm packages, exactly as the lockfile pins them, unless this lockfile is what is installed.
# No package's install script runs: esbuild's binary comes as a package of its own.
case "${1:-}" in --bench | --fuzz | --windows | --arm64) exit 0 ;; esac
cd "$(dirname "$0")/.."
if ! cmp -s package-lock.json node_modules/.installed-package-lock.json; then
    echo "installing the npm packages of package-lock.json (npm ci)"
    npm ci --ignore-scripts --no-audit --no-fund >/dev/null
    cp package-lock.json node_modules/.installed-package-lock.json
fi
