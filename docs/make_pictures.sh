#!/usr/bin/env bash
# Re-makes the pictures and figures of docs/ from the project's own runs:
#   docs/accuracy_map.png, docs/interpolation_profile.png,
#   docs/accuracy_figures.md                         (docs/accuracy_pictures.py)
#   docs/benchmarks.png, docs/benchmark_figures.md    (docs/benchmark_pictures.py)
# and copies each figures file into the page that shows it (accuracy.md,
# benchmarks.md), between the lines <!-- figures: NAME --> and
# <!-- end of figures -->. EGM96 is installed for the accuracy runs with
# `hovra install` into a temporary grid directory.
#
#   docs/make_pictures.sh [BUILD_DIR [RUNS [POSITIONS]]]   (defaults: build 1 1000000)
#
# Needs /usr/share/proj/egm96_15.gtx (proj-data), Debian's Python with
# matplotlib, numpy, pandas and pyproj (python3-matplotlib python3-pandas
# python3-pyproj), and for the benchmarks' peers proj-bin,
# geographiclib-tools and gdal-bin; a build of the benchmarks and the Python
# module. Takes about a minute.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
runs=${2:-1}
positions=${3:-1000000}
python=/usr/bin/python3
gtx=/usr/share/proj/egm96_15.gtx

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/grids"
"$build/hovra" install "$gtx" --dir "$work/grids" >/dev/null
"$python" docs/accuracy_pictures.py "$build/hovra" "$work/grids" "$gtx" docs "$positions"
"$python" docs/benchmark_pictures.py "$build" docs "$runs" "$positions"

"$python" - docs/accuracy.md docs/accuracy_figures.md docs/benchmarks.md docs/benchmark_figures.md <<'END'
import re
import sys

args = sys.argv[1:]
for page, figures in zip(args[::2], args[1::2]):
    name = figures.split("/")[-1]
    with open(page) as f:
        text = f.read()
    with open(figures) as f:
        body = f.read()
    block = re.compile(r"(<!-- figures: %s -->\n).*?(<!-- end of figures -->)" % re.escape(name), re.S)
    if not block.search(text):
        sys.exit("%s has no <!-- figures: %s --> block" % (page, name))
    with open(page, "w") as f:
        f.write(block.sub(lambda m: m.group(1) + body + m.group(2), text))
    print("%s: figures from %s" % (page, name))
END
