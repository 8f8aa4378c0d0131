#!/usr/bin/env python3
"""hovra.dask on a local Dask cluster of 1, 2 and 4 worker processes of one
thread each, side by side.

POSITIONS positions (64 M by default) are generated in the cluster (uniform
worldwide, chunks of CHUNK), their geoid heights computed with
hovra.dask.heights over the EGM96 15-minute grid and reduced to a sum, so
that nothing but the sums travels to the client. Each time is the median of
RUNS runs, after every worker has loaded the grid once (its load is timed
apart); how much of the time the workers ran and how much they waited for a
processor while ready (a machine that other work shares), the time of
generating and summing the positions alone, and the speed-ups over one
worker follow (goal: 4 workers at least 3.5 times one).

    bench/dask_bench.py [BUILD_DIR [RUNS [POSITIONS [CHUNK]]]]
                                     (defaults: build 3 67108864 1048576)

Run with the Python the module was built for (Debian's /usr/bin/python3),
with Dask and distributed (Debian: python3-dask python3-distributed). The
package is taken from BUILD_DIR/python; the zoned copy of the grid is written
by BUILD_DIR/bench/cli_speed_tool from $HOVRA_BENCH_GTX, else
/usr/share/proj/egm96_15.gtx (Debian's proj-data), else a synthetic global
grid. The cluster listens on 127.0.0.1 only, without a dashboard.
"""

import logging
import os
import sys
import tempfile
import time

from python_bench_support import median_seconds, zoned_grid


def worker_times(client):
    """(running, waiting): the seconds the cluster's worker processes have
    run on a processor, and waited for one while ready to run (Linux's
    /proc/self/task/*/schedstat; 0 where it is not kept)."""
    def used():
        import glob
        running = waiting = 0
        for path in glob.glob("/proc/self/task/*/schedstat"):
            try:
                with open(path) as f:
                    fields = f.read().split()
                running += int(fields[0])
                waiting += int(fields[1])
            except (OSError, IndexError, ValueError):
                pass
        return running * 1e-9, waiting * 1e-9
    times = list(client.run(used).values())
    return sum(t[0] for t in times), sum(t[1] for t in times)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 64 << 20
    chunk = int(sys.argv[4]) if len(sys.argv) > 4 else 1 << 20
    sys.path.insert(0, os.path.abspath(os.path.join(build, "python")))
    os.environ["PYTHONPATH"] = os.pathsep.join(
        [sys.path[0]] + [p for p in [os.environ.get("PYTHONPATH")] if p])
    try:
        import hovra
        import hovra.dask
    except ImportError as error:
        sys.exit("cannot import hovra.dask from %s/python (%s): build it first, and install "
                 "python3-dask python3-distributed" % (build, error))
    import dask.array as da
    import distributed

    with tempfile.TemporaryDirectory(prefix="hovra-dask-bench-") as work:
        _, grids = zoned_grid(build, work)
        print("positions: %d in chunks of %d; median of %d runs; processor threads %d; "
              "dask %s, distributed %s; batch on %s"
              % (count, chunk, runs, os.cpu_count(), __import__("dask").__version__,
                 distributed.__version__, hovra.instruction_set()))

        def positions():
            state = da.random.RandomState(20261225)
            lon = state.uniform(-180.0, 180.0, size=count, chunks=chunk)
            lat = state.uniform(-90.0, 90.0, size=count, chunks=chunk)
            return lon, lat

        def heights_sum(client):
            lon, lat = positions()
            n, _, kind = hovra.dask.heights(lon, lat, dir=grids)
            total, answered = client.compute([n.sum(), (kind == hovra.KIND_GRID).sum()])
            return total.result(), answered.result()

        def positions_sum(client):
            lon, lat = positions()
            return client.compute(lon.sum() + lat.sum()).result()

        rows = {}
        for workers in (1, 2, 4):
            with distributed.LocalCluster(
                    n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                    dashboard_address=None, worker_dashboard_address=None,
                    silence_logs=logging.ERROR) as cluster, distributed.Client(cluster) as client:
                start = time.perf_counter()
                client.run(lambda d: hovra.cached_engine(d) and None, grids)
                load = time.perf_counter() - start
                answer = heights_sum(client)
                before = worker_times(client)
                seconds = median_seconds(runs, lambda: heights_sum(client))
                after = worker_times(client)
                busy, queued = ((a - b) / runs / (workers * seconds)
                                for a, b in zip(after, before))
                alone = median_seconds(runs, lambda: positions_sum(client))
                rows[workers] = seconds
                print("  %d worker(s): %7.3f s  %6.1f M positions/s   (workers running %.0f%% of "
                      "the time, waiting for a processor %.0f%%; positions alone %.3f s; grid "
                      "load %.3f s; sum of N %.6e, %d by the grid)"
                      % (workers, seconds, count / seconds / 1e6, 100.0 * busy, 100.0 * queued,
                         alone, load, answer[0], answer[1]))
        print()
        for workers in (2, 4):
            print("%d workers / 1 worker = %.2f%s" % (
                workers, rows[1] / rows[workers], " (goal: at least 3.5)" if workers == 4 else ""))


if __name__ == "__main__":
    main()
