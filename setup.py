"""Builds the extension hovra._hovra for pip through CMake: the project is
configured in setuptools' build directory (the project's default build type)
with tests, benchmarks and GDAL left out, the target hovra_python built, and the module copied into the wheel. The
version is CMake's project version. pyproject.toml holds the rest.

HOVRA_SETUP_BUILD_BASE, when set, names the directory for setuptools' and
CMake's build files and the package metadata (default: build/ under the
source). CMAKE_BUILD_PARALLEL_LEVEL sets the build's jobs (default 4).
"""

import os
import re
import shutil
import subprocess
import sys
import sysconfig

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        found = re.search(r"project\(\s*hovra32\s+VERSION\s+([0-9.]+)", f.read())
    if not found:
        sys.exit("setup.py: no project(hovra32 VERSION ...) in CMakeLists.txt")
    return found.group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        subprocess.run(["cmake", "-S", ROOT, "-B", build, "-DPython_EXECUTABLE=" + sys.executable, "-DHOVRA_BUILD_TESTS=OFF",
                        "-DHOVRA_BUILD_BENCHMARKS=OFF", "-DHOVRA_WITH_GDAL=OFF"], check=True)
        env = dict(os.environ)
        env.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", "4")
        subprocess.run(["cmake", "--build", build, "--target", "hovra_python"], check=True,
                       env=env)
        built = os.path.join(build, "python", "hovra",
                             "_hovra" + sysconfig.get_config_var("EXT_SUFFIX"))
        if not os.path.exists(built):
            sys.exit("setup.py: CMake built no %s (is pybind11 found? see its output)" % built)
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(built, target)


base = os.environ.get("HOVRA_SETUP_BUILD_BASE")
options = {"build": {"build_base": base}, "egg_info": {"egg_base": base}} if base else {}
setup(version=project_version(), ext_modules=[Extension("hovra._hovra", sources=[])],
      cmdclass={"build_ext": CMakeBuild}, options=options)
