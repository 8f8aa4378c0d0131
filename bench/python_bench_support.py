"""What the Python benchmarks share: the median time of a few runs, and the
directory of the zoned EGM96 grid that they look up in."""

import os
import statistics
import subprocess
import time


def median_seconds(runs, work):
    """The median wall time (s) of RUNS calls of WORK."""
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def zoned_grid(build, work):
    """(gtx, grids): the GTX grid ($HOVRA_BENCH_GTX, else Debian's
    /usr/share/proj/egm96_15.gtx, else a synthetic global grid written into
    WORK) and a directory in WORK holding its zoned copy, both written by
    BUILD/bench/cli_speed_tool. Says which grid it is."""
    tool = os.path.join(build, "bench", "cli_speed_tool")
    gtx = os.environ.get("HOVRA_BENCH_GTX", "/usr/share/proj/egm96_15.gtx")
    if not os.path.exists(gtx):
        print("grid: %s is missing (Debian: proj-data); a synthetic global grid stands in" % gtx)
        gtx = os.path.join(work, "synthetic.gtx")
        subprocess.run([tool, "synthetic", gtx], check=True, stdout=subprocess.DEVNULL)
    else:
        print("grid:", gtx)
    grids = os.path.join(work, "grids")
    os.mkdir(grids)
    subprocess.run([tool, "zoned", gtx, os.path.join(grids, "G03U0001.G1")], check=True,
                   stdout=subprocess.DEVNULL)
    return gtx, grids
