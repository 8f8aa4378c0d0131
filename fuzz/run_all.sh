#!/usr/bin/env bash
# Runs every fuzzer: first over the inputs of its past findings
# (fuzz/regressions/<fuzzer>/), then from its seed corpus for a bounded time,
# with AddressSanitizer's leak detection and a per-input time limit. Fails on
# any crash, sanitizer report, leak, broken invariant or hang, and leaves the
# offending input in <build>/fuzz-artifacts/. Prints each fuzzer's executions
# and executions per second.
#
#   fuzz/run_all.sh <build dir with the fuzzers> [seconds per fuzzer, 60]
set -euo pipefail

build=$(cd "${1:?usage: run_all.sh <build dir> [seconds]}" && pwd)
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
artifacts=$build/fuzz-artifacts
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$artifacts"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

fuzzers="grid_directory_fuzzer descriptions_fuzzer compressor_fuzzer settings_fuzzer"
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
  if "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -detect_leaks=1 \
      -print_final_stats=1 -artifact_prefix="$artifacts/$fuzzer-" \
      "$work/$fuzzer/corpus" "$here/corpus/$fuzzer" >"$log" 2>&1; then
    result=ok
  else
    result=FAILED
    status=1
    grep -v '^#' "$log" | tail -n 60
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 || true)
  line=$(printf '%-24s %-6s %4ss %10s runs %8s exec/s  %s' "$fuzzer" "$result" "$seconds" \
    "${runs:-?}" "${rate:-?}" "$cov")
  echo "$line"
  summary+="$line"$'\n'
done

echo
echo "Fuzzing summary"
printf '%s' "$summary"
if [ "$status" -ne 0 ]; then echo "findings are in $artifacts"; fi
exit "$status"
