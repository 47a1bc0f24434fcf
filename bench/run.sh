#!/usr/bin/env bash
# Whole-process figures of o3avk on the demonstration tables, each beside the write floor measured
# in the same call, then its inner costs on one core.
# Run from the project's root after building into build/ (the README gives the command).
# bench/run.sh quick: fewer runs, no 5000000-measurement run. O3AVK_BUILD=DIR measures the tool
# and the benchmark of another build (an earlier one, for comparison) with this build's helpers.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
data="$build/bench-data"
measure="$build/bench/o3avk-measure"
tested="${O3AVK_BUILD:-$build}"
tool="$tested/o3avk"
runs=7
huge=5000000
if [ "${1:-}" = quick ]; then
  runs=3
  huge=0
fi

rm -rf "$data"
"$build/synthetic/o3avk-synth" "$data/large" --measurements 500000 >/dev/null
mkdir -p "$data/small"
for f in "$data/large"/*.dat; do ln -s "$f" "$data/small/"; done
rm "$data/small/measurements.dat"
head -n 10 "$data/large/measurements.dat" >"$data/small/measurements.dat"

outputs="o3_avk_output.dat o3_prof_output.dat"

. "$root/bench/stats.sh"

results=$(mktemp)
row() {  # row NAME LOG
  printf '| %s | %s | %s | %s |\n' "$1" "$(stats "$2" wall_s)" "$(stats "$2" cpu_s)" "$(stats "$2" max_rss_mb)" >>"$results"
}

# The write floor: both output files' bytes written at once into new files, by two dd.
avk_bytes=0
floor() {  # floor [taskset CPUS]: one measured run of the floor in $data/large into $1
  local log=$1
  shift
  rm -f "$data/large"/floor_a "$data/large"/floor_b
  sync
  "$measure" "$data/large" "$@" sh -c "dd if=/dev/zero of=floor_a bs=1M count=$((avk_bytes / 1048576)) status=none &
    dd if=/dev/zero of=floor_b bs=1M count=$((avk_bytes / 1048576)) status=none; wait" >>"$log"
  rm -f "$data/large"/floor_a "$data/large"/floor_b
}

# paired NAME KEEP LOG FLOOR_LOG [taskset CPUS]: $runs runs of the tool at 500000 measurements, each
# followed by a run of the floor on the same processors; KEEP=1 leaves the earlier outputs in place.
paired() {
  local name=$1 keep=$2 log=$3 floor_log=$4
  shift 4
  for _ in $(seq "$runs"); do
    if [ "$keep" = 0 ]; then (cd "$data/large" && rm -f $outputs); fi
    sync
    "$measure" --first-record o3_avk_output.dat "$data/large" "$@" "$tool" >>"$log"
    floor "$floor_log" "$@"
  done
  row "$name" "$log"
}

cpus=$(nproc)
first_cpu=$(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' | sed 's/-.*//' | head -n 1)
"$tool" -C "$data/large"
avk_bytes=$(stat -c %s "$data/large/o3_avk_output.dat")
logs=$(mktemp -d)

paired "500000 measurements, all $cpus processors, no earlier outputs" 0 "$logs/all" "$logs/all_floor"
paired "500000 measurements, all $cpus processors, earlier outputs replaced" 1 "$logs/kept" "$logs/kept_floor"
row "write floor: two dd writing both files' $((2 * avk_bytes)) bytes at once" "$logs/all_floor"
if [ "$cpus" -gt 2 ]; then
  pair_cpus="$first_cpu,$((first_cpu + 1))"
  paired "500000 measurements, 2 processors (taskset)" 0 "$logs/two" "$logs/two_floor" taskset -c "$pair_cpus"
  row "write floor on the same 2 processors" "$logs/two_floor"
fi
for _ in $(seq "$runs"); do
  (cd "$data/small" && rm -f $outputs)
  "$measure" "$data/small" "$tool" >>"$logs/small"
done
row "10 measurements (start-up: 4 tables, 12 maps)" "$logs/small"
if [ "$huge" -gt 0 ]; then
  "$build/synthetic/o3avk-synth" "$data/huge" --measurements "$huge" --no-tables >/dev/null
  for f in "$data/large"/o3_*_lat_*.dat "$data/large"/albedo_*.dat; do ln -sf "$f" "$data/huge/"; done
  sync
  "$measure" "$data/huge" "$tool" >>"$logs/huge"
  row "$huge measurements, all $cpus processors (one run)" "$logs/huge"
  rm -rf "$data/huge"
fi

echo "Machine: $(lscpu | sed -n 's/^Model name: *//p' | head -n 1), $cpus processors usable, $(date -u +%Y-%m-%d)"
echo
echo "| run: median (least-most) of $runs | wall s | CPU s | peak RSS MB |"
echo "|---|---|---|---|"
cat "$results"
echo
echo "| ratio to the write floor run beside it: median (least-most) | wall time |"
echo "|---|---|"
echo "| all $cpus processors, no earlier outputs | $(ratios "$logs/all" "$logs/all_floor" wall_s) |"
echo "| all $cpus processors, earlier outputs replaced | $(ratios "$logs/kept" "$logs/kept_floor" wall_s) |"
if [ -f "$logs/two" ]; then
  echo "| 2 processors | $(ratios "$logs/two" "$logs/two_floor" wall_s) |"
fi
echo
echo "First records written, 500000 measurements on all $cpus processors: $(stats "$logs/all" first_record_s) s after the start"
rm -rf "$logs" "$results"
echo
echo "Inner costs on one core (Google Benchmark):"
taskset -c "$first_cpu" "$tested/bench/o3avk_bench" --benchmark_filter='FastAgainstReference|FormatTwoRecords|Format120ValuesByToChars|LoadKernelTable' 2>/dev/null |
  grep -E '^BM_'
