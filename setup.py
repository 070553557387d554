"""Builds the compiled part of the Python package, utilspolygon._native, with the project's own CMake
build, so that the wheel's module is compiled with exactly the flags of every other target (one
definition of them, in CMakeLists.txt). Everything else about the package is in pyproject.toml."""

import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
# Out of the way of the CMake build folders (/build*/ is theirs) and of the sources.
BUILD_BASE = os.path.join("build-python", "setuptools")


def project_version():
    """The version of the project() call of CMakeLists.txt: the one version of everything."""
    text = open(os.path.join(HERE, "CMakeLists.txt"), encoding="utf-8").read()
    return re.search(r"project\(\s*utilspolygon\s+VERSION\s+([0-9.]+)", text).group(1)


class CMakeExtension(Extension):
    def __init__(self, name, target):
        super().__init__(name, sources=[])
        self.target = target


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        configure = ["cmake", "-S", HERE, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                     f"-DPython_EXECUTABLE={sys.executable}", "-DUTILSPOLYGON_BUILD_PYTHON=ON",
                     "-DUTILSPOLYGON_BUILD_TESTS=OFF", "-DUTILSPOLYGON_BUILD_TOOLS=OFF",
                     "-DUTILSPOLYGON_BUILD_BENCH=OFF"]
        if shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", build_dir, "--target", ext.target, "-j", jobs], check=True)
        built = os.path.join(build_dir, "python", "utilspolygon", os.path.basename(self.get_ext_filename(ext.name)))
        destination = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(destination), exist_ok=True)
        shutil.copyfile(built, destination)


os.makedirs(os.path.join(HERE, BUILD_BASE), exist_ok=True)
setup(
    version=project_version(),
    ext_modules=[CMakeExtension("utilspolygon._native", "utilspolygon_python")],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": BUILD_BASE}, "egg_info": {"egg_base": BUILD_BASE}},
)
