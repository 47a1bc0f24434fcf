"""The wheel of pip install .: the Python module built by the project's CMake build, and o3avk-plot.

CMake configures the source tree in the wheel's build folder (build-pip/ in the checkout, kept
between installs) for the interpreter pip runs, builds the target o3avk_python_modules alone
(the module o3avk, and _o3avk_compare where HARP's C library is found) and the files listed in
its modules.txt go into the wheel as top-level modules. o3avk-plot goes in as a script, its first
line made the environment's interpreter. CMAKE_BUILD_PARALLEL_LEVEL sets the build's jobs (by
default one for each processor the process may use)."""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = Path(__file__).resolve().parent


def project_version():
    """The version of CMakeLists.txt's project(), the one o3avk.__version__ gives."""
    found = re.search(r"^project\(o3avk VERSION ([0-9.]+)", (SOURCE / "CMakeLists.txt").read_text(), re.M)
    if not found:
        sys.exit("o3avk: CMakeLists.txt holds no project(o3avk VERSION ...)")
    return found.group(1)


class CMakeBuild(build_ext):
    """Builds the extension o3avk, and any other module the build lists, with CMake."""

    def build_extension(self, ext):
        build = Path(self.build_temp).resolve()
        configure = ["cmake", "-S", str(SOURCE), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                     "-DBUILD_TESTING=OFF", "-DO3AVK_BENCH=OFF", "-DO3AVK_PYTHON=ON",
                     f"-DPython3_EXECUTABLE={sys.executable}"]
        try:  # pybind11 from the build's environment (pip's isolated one), else CMake's own search
            import pybind11
            configure.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")
        except ImportError:
            pass
        listing = build / "bindings" / "modules.txt"
        listing.unlink(missing_ok=True)  # written anew by a configuration that builds the module
        subprocess.run(configure, check=True)
        if not listing.is_file():
            sys.exit("o3avk: CMake found no pybind11 or no Python headers for "
                     f"{sys.executable} (Debian: pybind11-dev python3-dev); the module cannot be built")
        command = ["cmake", "--build", str(build), "--target", "o3avk_python_modules"]
        if "CMAKE_BUILD_PARALLEL_LEVEL" not in os.environ:
            command += ["--parallel", str(len(os.sched_getaffinity(0)))]
        subprocess.run(command, check=True)
        destination = Path(self.get_ext_fullpath(ext.name)).parent
        destination.mkdir(parents=True, exist_ok=True)
        for line in listing.read_text().splitlines():
            if line:
                shutil.copy2(line, destination / Path(line).name)


# setuptools' folders, the metadata's among them, in build-pip/ (which git ignores), not in the
# source tree.
BUILD_BASE = "build-pip"
os.makedirs(BUILD_BASE, exist_ok=True)  # pip runs this in the source tree
setup(
    version=project_version(),
    packages=[],
    py_modules=[],
    ext_modules=[Extension("o3avk", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    scripts=["programs/o3avk-plot"],
    options={"build": {"build_base": BUILD_BASE}, "egg_info": {"egg_base": BUILD_BASE}},
)
