#!/usr/bin/env bash
# Runs every fuzzer the build holds: first over the inputs of its past
# findings (fuzz/regressions/<fuzzer>/), then from its seed corpus for a
# bounded time, with AddressSanitizer's leak detection and a per-input time
# limit. With more than one worker, that many fuzzing processes of each
# fuzzer run side by side over one shared corpus (a campaign). Fails on any
# crash, sanitizer report, leak, broken invariant or hang of any worker, and
# leaves the offending input in <build>/fuzz-artifacts/. Prints each fuzzer's
# executions and executions per second, summed over its workers.
#
#   fuzz/run_all.sh <build dir with the fuzzers> [seconds per fuzzer, 60] [workers, 1]
#   fuzz/run_all.sh build-fuzz 1200 2      a 20-minute campaign on two workers
#
# HOVRA_FUZZERS, when set, names the fuzzers to run (separated by blanks).
set -euo pipefail

build=$(cd "${1:?usage: run_all.sh <build dir> [seconds] [workers]}" && pwd)
seconds=${2:-60}
workers=${3:-1}
case "$seconds$workers" in *[!0-9]*) echo "seconds and workers are whole numbers" >&2; exit 2 ;; esac
[ "$workers" -ge 1 ] || { echo "at least one worker" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
artifacts=$build/fuzz-artifacts
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$artifacts"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Every fuzzer that fuzz/CMakeLists.txt names, when the build made it (the
# raster import's needs GDAL).
fuzzers=""
for fuzzer in ${HOVRA_FUZZERS:-grid_directory_fuzzer descriptions_fuzzer compressor_fuzzer \
    settings_fuzzer batch_line_fuzzer engine_differential_fuzzer raster_import_fuzzer}; do
  if [ -x "$build/fuzz/$fuzzer" ]; then fuzzers+=" $fuzzer"; fi
done
summary=""
status=0
for fuzzer in $fuzzers; do
  exe=$build/fuzz/$fuzzer
  log=$work/$fuzzer.log
  echo "== $fuzzer"
  if [ -d "$here/regressions/$fuzzer" ]; then
    if ! "$exe" -timeout=10 "$here/regressions/$fuzzer"/* >"$log" 2>&1; then
      tail -n 40 "$log"
      echo "$fuzzer: a past finding fails again"
      status=1
      continue
    fi
  fi
  mkdir -p "$work/$fuzzer/corpus"
  pids=""
  for worker in $(seq 1 "$workers"); do
    "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -detect_leaks=1 \
      -print_final_stats=1 -artifact_prefix="$artifacts/$fuzzer-" \
      "$work/$fuzzer/corpus" "$here/corpus/$fuzzer" >"$log.$worker" 2>&1 &
    pids+=" $!"
  done
  result=ok
  runs=0
  rate=0
  worker=0
  for pid in $pids; do
    worker=$((worker + 1))
    if ! wait "$pid"; then
      result=FAILED
      status=1
      grep -v '^#' "$log.$worker" | tail -n 60
    fi
    r=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log.$worker" | tail -n 1)
    e=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log.$worker" | tail -n 1)
    runs=$((runs + ${r:-0}))
    rate=$((rate + ${e:-0}))
  done
  cov=$(grep -ho 'cov: [0-9]*' "$log".* | sort -t' ' -k2 -n | tail -n 1 || true)
  line=$(printf '%-28s %-6s %5ss x%-2s %11s runs %8s exec/s  %s' "$fuzzer" "$result" "$seconds" \
    "$workers" "$runs" "$rate" "$cov")
  echo "$line"
  summary+="$line"$'\n'
done

echo
echo "Fuzzing summary"
printf '%s' "$summary"
if [ "$status" -ne 0 ]; then echo "findings are in $artifacts"; fi
exit "$status"
