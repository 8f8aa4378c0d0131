#!/usr/bin/env bash
# Command-line speed on one million positions (lon -100...-80, lat 30...45)
# on the EGM96 15-minute grid: `hovra height --input` against PROJ's cct
# (+proj=vgridshift on the GTX file), GeographicLib's GeoidEval (bilinear,
# cached over the area, on a PGM written from the same GTX) and a
# parse-and-print floor (read the lines, print one number each through
# std::from_chars / std::to_chars), and hovra on the same positions as a
# point file with a header line and a name field, read with --columns by
# header name, and the same with the header's names alone choosing the
# fields (latitude first). Each time is the median of RUNS runs; the ratios follow.
#
#   bench/cli_speed.sh [BUILD_DIR [RUNS [POSITIONS]]]     (defaults: build 5 1000000)
#
# The grid is $HOVRA_BENCH_GTX, else /usr/share/proj/egm96_15.gtx (Debian's
# proj-data); without it a synthetic global grid stands in for everyone.
# hovra reads a zoned copy that cli_speed_tool writes from the GTX. Peers
# that are not installed (proj-bin, geographiclib-tools) are left out, and
# the script says so; it installs nothing.
set -euo pipefail

build=${1:-build}
runs=${2:-5}
count=${3:-1000000}
tool=$build/bench/cli_speed_tool
hovra=$build/hovra
for program in "$tool" "$hovra"; do
  if [[ ! -x $program ]]; then
    echo "missing $program: build first (cmake -S . -B $build && cmake --build $build)" >&2
    exit 1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/grids" "$work/pgm"

gtx=${HOVRA_BENCH_GTX:-/usr/share/proj/egm96_15.gtx}
if [[ -r $gtx ]]; then
  echo "grid: $gtx"
else
  echo "grid: $gtx is missing (Debian: proj-data); a synthetic global 15-minute grid stands in"
  gtx=$work/synthetic.gtx
  "$tool" synthetic "$gtx"
fi
"$tool" zoned "$gtx" "$work/grids/G03U0001.G1"
"$tool" pgm "$gtx" "$work/pgm/hovra-bench.pgm"
positions=$work/positions.txt
"$tool" positions "$count" "$positions"
# cct wants a height on every line: the same positions with h = 0.
awk '{ print $1, $2, 0 }' "$positions" >"$work/positions_h.txt"
# The same positions as a table: a header, a station number first, the
# coordinates by name.
awk 'BEGIN { print "station,lon,lat" } { print "P" NR "," $1 "," $2 }' "$positions" >"$work/table.csv"
# As a spreadsheet writes it: semicolons, latitude first, named by the header.
awk 'BEGIN { print "Point ID;Latitude;Longitude" } { print "P" NR ";" $2 ";" $1 }' "$positions" \
  >"$work/named.csv"
echo "positions: $count lines, $(wc -c <"$positions") bytes; median of $runs runs"

# Median wall time in seconds of running "$@" $runs times.
median() {
  local times=() start end
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')")
  done
  printf '%s\n' "${times[@]}" | sort -g | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'
}

declare -A seconds
run() {
  local name=$1
  shift
  seconds[$name]=$(median "$@")
  printf '  %-28s %8.3f s\n' "$name" "${seconds[$name]}"
}

floor_run() { "$tool" floor <"$positions"; }
hovra_run() { "$hovra" height --dir "$work/grids" --input "$positions" "$@"; }
hovra_table_run() {
  "$hovra" height --dir "$work/grids" --input "$work/table.csv" --columns lon,lat "$@"
}
hovra_named_run() { "$hovra" height --dir "$work/grids" --input "$work/named.csv" "$@"; }
cct_run() { cct +proj=vgridshift +grids="$gtx" +multiplier=1 "$work/positions_h.txt"; }
geoideval_run() { GeoidEval -n hovra-bench -d "$work/pgm" -l -c 30 -100 45 -80 -w <"$positions"; }

run "parse-and-print floor" floor_run
run "hovra height" hovra_run
run "hovra height, table by name" hovra_table_run
run "hovra height, names alone" hovra_named_run
for threads in 2 4 8; do run "hovra height --threads $threads" hovra_run --threads "$threads"; done
if command -v cct >/dev/null; then
  run "cct (PROJ)" cct_run
else
  echo "  cct is not installed (Debian: proj-bin): left out"
fi
if command -v GeoidEval >/dev/null; then
  run "GeoidEval -l (GeographicLib)" geoideval_run
else
  echo "  GeoidEval is not installed (Debian: geographiclib-tools): left out"
fi

ratio() { # label numerator denominator
  if [[ -n ${seconds[$2]:-} && -n ${seconds[$3]:-} ]]; then
    awk -v label="$1" -v a="${seconds[$2]}" -v b="${seconds[$3]}" 'BEGIN { printf "%s = %.2f\n", label, a / b }' 
  fi
}
echo
ratio "hovra / parse-and-print floor (goal: at most 1.3)" "hovra height" "parse-and-print floor"
ratio "hovra --columns with a header / plain hovra (goal: at most 1.3)" \
  "hovra height, table by name" "hovra height"
ratio "hovra on a header-named table / plain hovra (goal: at most 1.3)" \
  "hovra height, names alone" "hovra height"
ratio "cct / hovra (goal: at least 3)" "cct (PROJ)" "hovra height"
ratio "GeoidEval / hovra" "GeoidEval -l (GeographicLib)" "hovra height"
for threads in 2 4 8; do
  ratio "hovra 1 thread / $threads threads" "hovra height" "hovra height --threads $threads"
done

# The answers agree with PROJ's: the largest difference in N over the first
# thousand positions (with +multiplier=1 cct gives z + N, here N).
if command -v cct >/dev/null; then
  head -n 1000 "$positions" >"$work/first.txt"
  head -n 1000 "$work/positions_h.txt" >"$work/first_h.txt"
  "$hovra" height --dir "$work/grids" --input "$work/first.txt" --decimals exact >"$work/hovra.txt"
  cct +proj=vgridshift +grids="$gtx" +multiplier=1 "$work/first_h.txt" >"$work/cct.txt"
  paste "$work/hovra.txt" "$work/cct.txt" | awk '
    { d = $3 - $7; if (d < 0) d = -d; if (d > worst) worst = d }
    END { printf "largest |N(hovra) - N(cct)| over the first 1000 positions: %.4f m\n", worst }'
fi
