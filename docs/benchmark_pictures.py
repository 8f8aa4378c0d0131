"""The benchmark figures and bar charts of docs/benchmarks.md.

Runs the project's benchmarks against their peers, briefly, one after the
other, and reads their figures from their own output:
  - build/bench/engine_bench: the batch engine against GeographicLib's
    Geoid class and PROJ's proj_trans (positions per second);
  - bench/cli_speed.sh: `hovra height --input` against cct and GeoidEval;
  - bench/python_bench.py: hovra.Engine.heights against pyproj;
  - bench/dem_bench.sh: `hovra dem` against gdalwarp.
A peer that is not installed is left out by its benchmark and here. Writes
OUT_DIR/benchmark_figures.md and OUT_DIR/benchmarks.png, and prints the
figures.

Usage: benchmark_pictures.py BUILD_DIR OUT_DIR [RUNS [POSITIONS]]
  (defaults 1 and 1000000: each figure one run, as CI runs them)
"""
import os
import platform
import re
import subprocess
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run(command):
    print("$", " ".join(command), flush=True)
    out = subprocess.run(command, cwd=SOURCE, check=True, capture_output=True, text=True).stdout
    return out


def engine(build, min_time):
    names = {
        "EngineBatch/real_time/threads:1": "hovra engine",
        "EngineBatchScalar": "hovra engine, scalar",
        "GeographicLibGeoid": "GeographicLib Geoid",
        "ProjTrans": "PROJ proj_trans",
    }
    out = run([os.path.join(build, "bench", "engine_bench"), "--benchmark_color=false",
               "--benchmark_min_time=%g" % min_time,
               "--benchmark_filter=^(%s)$" % "|".join(re.escape(n) for n in names)])
    # The console table (colour codes removed): name, times, iterations and
    # items per second.
    out = re.sub(r"\x1b\[[0-9;]*m", "", out)
    scale = {"": 1e-6, "k": 1e-3, "M": 1.0, "G": 1e3}
    found = {m.group(1): float(m.group(2)) * scale[m.group(3)]
             for m in re.finditer(r"^(\S+)[ \t].*[ \t]([0-9.]+)([kMG]?)/s[ \t]*$", out, re.M)}
    return [(label, found[name]) for name, label in names.items() if name in found]


def seconds_lines(out, pattern):
    return [(m.group(1).strip(), float(m.group(2))) for m in re.finditer(pattern, out, re.M)]


def cli(build, runs, count):
    out = run(["bench/cli_speed.sh", build, str(runs), str(count)])
    rows = seconds_lines(out, r"^  (\S.*?)[ \t]+([0-9.]+) s$")
    return [r for r in rows if "--threads 2" not in r[0] and "--threads 8" not in r[0]]


def python(build, runs, count):
    out = run(["/usr/bin/python3", "bench/python_bench.py", build, str(runs), str(count)])
    return seconds_lines(out, r"^  (\S.*?)[ \t]+([0-9.]+) s[ \t]")


def dem(build, runs):
    out = run(["bench/dem_bench.sh", build, str(runs)])
    return seconds_lines(out, r"^((?:hovra dem|gdalwarp)[^:]*):[ \t]+([0-9.]+) s$")


def cpu():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    out_dir = sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    count = int(sys.argv[4]) if len(sys.argv) > 4 else 1000000
    panels = [
        ("Batch engine (C++), EGM96, M positions/s (higher is faster)", "M/s",
         engine(build, 0.2)),
        ("Command line, {:,} positions, s (lower is faster)".format(count), "s",
         cli(build, runs, count)),
        ("Python, {:,} positions, s (lower is faster)".format(count), "s",
         python(build, runs, count)),
        ("Elevation model: Float32 GeoTIFF, 4,000 x 2,800 pixels, s (lower is faster)\n"
         "in WGS 84 longitude/latitude (EPSG:4326; UTM 32 N, EPSG:32632, where a row says)", "s",
         dem(build, runs)),
    ]
    lines = [
        "<!-- Written by docs/make_pictures.sh (docs/benchmark_pictures.py); do not edit. -->",
        "",
        "Measured on %s (%d CPUs), each time the median of %d run%s." % (
            cpu(), os.cpu_count() or 0, runs, "" if runs == 1 else "s"),
    ]
    for title, unit, rows in panels:
        lines += ["", "**%s**" % title, "", "| | %s |" % unit, "|---|---|"]
        lines += ["| %s | %.3f |" % (name, value) for name, value in rows]
    text = "\n".join(lines) + "\n"
    print(text)
    with open(os.path.join(out_dir, "benchmark_figures.md"), "w") as f:
        f.write(text)

    fig, axes = plt.subplots(len(panels), 1, figsize=(8, 10), constrained_layout=True)
    for ax, (title, unit, rows) in zip(axes, panels):
        names = [n for n, _ in rows][::-1]
        values = [v for _, v in rows][::-1]
        colours = ["tab:blue" if n.startswith("hovra") else "tab:grey" for n in names]
        bars = ax.barh(names, values, color=colours)
        ax.bar_label(bars, labels=["%.3g %s" % (v, unit) for v in values], padding=3)
        ax.set_title(title)
        ax.set_xlim(0, max(values) * 1.25 if values else 1)
    fig.savefig(os.path.join(out_dir, "benchmarks.png"), dpi=80)


if __name__ == "__main__":
    main()
