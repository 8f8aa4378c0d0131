#!/usr/bin/env python3
"""The Python module hovra against pyproj on the same numpy arrays.

One million positions in lon -100...-80, lat 30...45 on the EGM96 15-minute
grid: hovra.Engine.heights (on 1 thread and on 4) against pyproj's
Transformer with +proj=vgridshift on the GTX file, numpy arrays in and out
for both. Each time is the median of RUNS runs; the ratios follow.

    bench/python_bench.py [BUILD_DIR [RUNS [POSITIONS]]]   (defaults: build 5 1000000)

Run with the Python the module was built for (Debian's /usr/bin/python3). The
module is taken from BUILD_DIR/python; the zoned copy of the grid is written
by BUILD_DIR/bench/cli_speed_tool. The grid is $HOVRA_BENCH_GTX, else
/usr/share/proj/egm96_15.gtx (Debian's proj-data). Without pyproj (Debian:
python3-pyproj) it says so and measures hovra alone; it installs nothing.
"""

import os
import sys
import tempfile

import numpy as np

from python_bench_support import median_seconds, zoned_grid


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 1000000
    sys.path.insert(0, os.path.join(build, "python"))
    try:
        import hovra
    except ImportError as error:
        sys.exit("cannot import hovra from %s/python (%s): build it first" % (build, error))
    with tempfile.TemporaryDirectory(prefix="hovra-python-bench-") as work:
        gtx, grids = zoned_grid(build, work)
        engine = hovra.Engine(grids)
        rng = np.random.default_rng(20261222)
        lon = rng.uniform(-100.0, -80.0, count)
        lat = rng.uniform(30.0, 45.0, count)
        print("positions: %d; median of %d runs; hovra batch on %s; Python %s, numpy %s"
              % (count, runs, hovra.instruction_set(), sys.version.split()[0], np.__version__))
        seconds = {}
        seconds["hovra"] = median_seconds(runs, lambda: engine.heights(lon, lat))
        seconds["hovra 4 threads"] = median_seconds(
            runs, lambda: engine.heights(lon, lat, threads=4))
        try:
            import pyproj
        except ImportError:
            pyproj = None
            print("pyproj is not installed (Debian: python3-pyproj): left out")
        if pyproj is not None:
            transformer = pyproj.Transformer.from_pipeline(
                "+proj=vgridshift +grids=%s +multiplier=1" % gtx)
            zero = np.zeros(count)
            seconds["pyproj"] = median_seconds(
                runs, lambda: transformer.transform(lon, lat, zero))
            _, _, n = transformer.transform(lon[:1000], lat[:1000], zero[:1000])
            h = engine.heights(lon[:1000], lat[:1000])[0]
            print("largest |N(hovra) - N(pyproj)| over the first 1000 positions: %.4f m"
                  % np.max(np.abs(h - n)))
        for name, value in seconds.items():
            print("  %-18s %8.4f s  %6.1f M positions/s" % (name, value, count / value / 1e6))
        print()
        if "pyproj" in seconds:
            print("pyproj / hovra, 1 thread (goal: at least 3) = %.2f"
                  % (seconds["pyproj"] / seconds["hovra"]))
            print("pyproj / hovra, 4 threads = %.2f" % (seconds["pyproj"] / seconds["hovra 4 threads"]))
        print("hovra 1 thread / 4 threads = %.2f" % (seconds["hovra"] / seconds["hovra 4 threads"]))


if __name__ == "__main__":
    main()
