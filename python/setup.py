"""Builds the orvane wheel: the package, its compiled core and liborvane, from this checkout.

The core and the library are built with CMake (python/CMakeLists.txt over the repository's own), into
build/python-ext/cp3XY of the repository, so nothing is written into python/. Extra CMake arguments can be
given in $ORVANE_CMAKE_ARGS.
"""

import os
import pathlib
import re
import shlex
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.install import install

HERE = pathlib.Path(__file__).resolve().parent
REPO = HERE.parent


def library_version() -> str:
    """The version of the library, from the one place it is written (the project() call of CMakeLists.txt)."""
    text = (REPO / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"project\(\s*Orvane\s+VERSION\s+(\d+\.\d+\.\d+)", text)
    if not found:
        raise SystemExit("orvane: no project(Orvane VERSION x.y.z) in CMakeLists.txt")
    return found.group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext: Extension) -> None:
        # One build tree per interpreter version: CMake keeps what it found of the first one it was given.
        tag = f"cp{sys.version_info[0]}{sys.version_info[1]}"
        build = pathlib.Path(os.environ.get("ORVANE_PYTHON_BUILD_DIR", REPO / "build" / "python-ext" / tag))
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        subprocess.check_call(["cmake", "-S", str(HERE), "-B", str(build), *generator,
                               f"-DPython3_EXECUTABLE={sys.executable}", "-DCMAKE_BUILD_TYPE=Release",
                               *shlex.split(os.environ.get("ORVANE_CMAKE_ARGS", ""))])
        subprocess.check_call(["cmake", "--build", str(build), "--parallel", str(os.cpu_count() or 2)])
        module, library, soname = (build / "package-files.txt").read_text(encoding="utf-8").split("\n")[:3]
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(module, target)
        shutil.copyfile(library, target.parent / soname)


class Install(install):
    # Debian's setuptools wheel asks install for these Debian-only options; other Pythons' install lacks them.
    install_layout = None
    prefix_option = None


# setuptools' own scratch files go under the repository's build/ as well.
SCRATCH = REPO / "build" / "python-setuptools"
SCRATCH.mkdir(parents=True, exist_ok=True)

setup(
    version=library_version(),
    ext_modules=[Extension("orvane._orvane", sources=[], py_limited_api=True)],
    cmdclass={"build_ext": CMakeBuild, "install": Install},
    options={
        "build": {"build_base": str(SCRATCH / "build")},
        "egg_info": {"egg_base": str(SCRATCH)},
        "bdist_wheel": {"py_limited_api": "cp39"},
    },
)
