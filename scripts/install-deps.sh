#!/bin/sh
# Installs the Debian packages that the build, the tests and the tools need, when they are missing.
# Optional benchmark peers are installed only with --bench, the fuzzing toolchain only with --fuzz,
# the cross toolchains and their runners only with --windows (MinGW-w64, Wine) or --arm64 (QEMU).
set -eu

need="cmake g++ make pkgconf python3 libgtest-dev libgmock-dev libpng-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core"
# The Python module and its tests: Debian's interpreter, numpy, pybind11, pytest, Dask and tqdm (the survey's progress bar).
need="$need python3-dev python3-numpy pybind11-dev python3-pybind11 python3-pytest python3-dask python3-distributed python3-tqdm"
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
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "missing Debian packages:$missing (install them with: sudo apt-get install$missing)" >&2
    exit 1
fi
echo "installing:$missing"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q >/dev/null
apt-get install -y -q $recommends $missing >/dev/null
