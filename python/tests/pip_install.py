"""pip builds the package hovra from the source tree and a virtual environment
uses it: a venv made with --system-site-packages (so Debian's pip, setuptools,
pybind11, numpy and pandas serve it) in a temporary directory, `pip wheel` and
`pip install` with --no-build-isolation and no index, then, outside the
source tree, the installed package: its version, stubs and marker, an engine
over a directory of its own, and hovra.pandas.

    pip_install.py SOURCE_DIR VERSION      (run with /usr/bin/python3)
"""

import os
import subprocess
import sys
import tempfile
import textwrap
import zipfile

USE = r"""
import os, pickle, sys, warnings
import numpy as np
import hovra
package = os.path.dirname(hovra.__file__)
assert package.startswith(sys.prefix), (package, sys.prefix)
assert hovra.__version__ == sys.argv[1], hovra.__version__
for name in ("py.typed", "_hovra.pyi", "__init__.py", "dask.py", "pandas.py"):
    assert os.path.exists(os.path.join(package, name)), name
engine = hovra.Engine(sys.argv[2])
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    height, slot, kind = engine.heights(np.array([10.0, 400.0]), 45.0)
assert [w.category for w in caught] == [hovra.CoarseModelWarning], caught
assert (slot.tolist(), kind.tolist()) == ([0, -1], [3, 0]), (slot, kind)
assert pickle.loads(pickle.dumps(engine)).directory == engine.directory
try:
    import pandas
except ImportError:
    pandas = None
if pandas is not None:
    import hovra.pandas
    frame = hovra.pandas.add_heights(pandas.DataFrame({"lon": [10.0], "lat": [45.0]}),
                                     dir=sys.argv[2])
    assert frame["N"][0] == height[0]
print("hovra", hovra.__version__, "from", package)
"""


def run(command, **kwargs):
    print("+", " ".join(command), flush=True)
    subprocess.run(command, check=True, **kwargs)


def main():
    source, version = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory(prefix="hovra-pip-test-") as work:
        venv = os.path.join(work, "venv")
        run(["/usr/bin/python3", "-m", "venv", "--system-site-packages", "--without-pip", venv])
        python = os.path.join(venv, "bin", "python")
        env = dict(os.environ, HOVRA_SETUP_BUILD_BASE=os.path.join(work, "setup-build"),
                   PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
        env.pop("PYTHONPATH", None)
        env.pop("HOVRA_GRID_DIR", None)
        pip = [python, "-m", "pip"]
        wheels = os.path.join(work, "wheels")
        run(pip + ["wheel", "--no-build-isolation", "--no-deps", "-w", wheels, source], env=env)
        [wheel] = os.listdir(wheels)
        assert wheel.startswith("hovra-%s-cp" % version), wheel
        with zipfile.ZipFile(os.path.join(wheels, wheel)) as z:
            names = z.namelist()
        for part in ("hovra/py.typed", "hovra/_hovra.pyi", "hovra/dask.py", "hovra/_hovra."):
            assert any(n.startswith(part) for n in names), (part, names)
        # pip install of the source itself (the same build directory: CMake
        # has nothing left to build).
        run(pip + ["install", "--no-build-isolation", "--no-deps", source], env=env)
        grids = os.path.join(work, "grids")
        os.mkdir(grids)
        run([python, "-c", textwrap.dedent(USE), version, grids], env=env, cwd=work)


if __name__ == "__main__":
    main()
