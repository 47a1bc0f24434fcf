#!/usr/bin/env bash
# Whole-process figures of o3avk on the demonstration tables, then its inner costs on one core.
# Run from the project's root after building into build/ (the README gives the command).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
data="$build/bench-data"
measure="$build/bench/o3avk-measure"
tool="$build/o3avk"
runs=5

rm -rf "$data"
"$build/tools/o3avk-synth" "$data/large" --measurements 500000 >/dev/null
mkdir -p "$data/small"
for f in "$data/large"/*.dat; do ln -s "$f" "$data/small/"; done
rm "$data/small/measurements.dat"
head -n 10 "$data/large/measurements.dat" >"$data/small/measurements.dat"

# Median of field $2 (wall_s, cpu_s or max_rss_mb) over the lines of file $1.
median() { grep -o "$2=[0-9.]*" "$1" | cut -d= -f2 | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

# run_case NAME DIR COMMAND...: $runs runs of COMMAND in DIR, each after removing the outputs.
results=$(mktemp)
run_case() {
  local name=$1 dir=$2
  shift 2
  local log
  log=$(mktemp)
  for _ in $(seq "$runs"); do
    rm -f "$dir"/o3_avk_output.dat "$dir"/o3_prof_output.dat "$dir"/dd.out
    sync
    "$measure" "$dir" "$@" >>"$log"
  done
  printf '| %s | %s | %s | %s |\n' "$name" "$(median "$log" wall_s)" "$(median "$log" cpu_s)" \
    "$(median "$log" max_rss_mb)" >>"$results"
  rm -f "$log"
}

cpus=$(nproc)
two=$(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' | sed 's/-.*//' | head -n 1)
run_case "500000 measurements, all $cpus processors" "$data/large" "$tool"
bytes=$(($(stat -c %s "$data/large/o3_avk_output.dat") + $(stat -c %s "$data/large/o3_prof_output.dat")))
if [ "$cpus" -gt 2 ]; then
  run_case "500000 measurements, 2 processors (taskset)" "$data/large" taskset -c "$two,$((two + 1))" "$tool"
fi
run_case "dd writing the same $bytes bytes" "$data/large" dd if=/dev/zero of=dd.out bs=1M \
  count=$((bytes / 1048576)) status=none
rm -f "$data/large/dd.out"
run_case "10 measurements (start-up: 4 tables, 12 maps)" "$data/small" "$tool"

echo "Machine: $(lscpu | sed -n 's/^Model name: *//p' | head -n 1), $cpus processors usable, $(date -u +%Y-%m-%d)"
echo
echo "| run (median of $runs) | wall s | CPU s | peak RSS MB |"
echo "|---|---|---|---|"
cat "$results"
rm -f "$results"
echo
echo "Inner costs on one core (Google Benchmark):"
taskset -c "$two" "$build/bench/o3avk_bench" --benchmark_filter='FastAgainstReference|FormatTwoRecords|Format120ValuesByToChars|LoadKernelTable' 2>/dev/null |
  grep -E '^BM_'
