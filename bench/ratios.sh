#!/usr/bin/env bash
# The tool against what its work cannot go below, each figure from runs that alternate with the
# yardstick's, the ratio taken pair by pair:
#   start-up: a run of an empty list (the 4 tables and 12 maps read, both outputs written and
#     committed) against cat of those 16 files, both through sh -c '... >/dev/null';
#   2 processors (taskset): 500000 measurements against the page-cache floor (two dd writing both
#     outputs' bytes at once on the same processors), and the CPU seconds per million measurements;
#   every processor: 500000 measurements against the durable floor (the same two dd, each with
#     conv=fdatasync, as the tool syncs both outputs before it commits them).
# Run from the project's root after building into build/ (the README gives the command):
#   bench/ratios.sh [PAIRS]        (default 11 of each)
# O3AVK_BUILD=DIR measures another build's tool. O3AVK_BEFORE=DIR runs that build's tool too, in
# the same alternation (tool, before, yardstick), checks that both write the same bytes (cmp), and
# gives the ratio of the two tools pair by pair.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
data="$build/bench-data"
measure="$build/bench/o3avk-measure"
tool="${O3AVK_BUILD:-$build}/o3avk"
before="${O3AVK_BEFORE:+$O3AVK_BEFORE/o3avk}"
runs=${1:-11}
. "$root/bench/stats.sh"

rm -rf "$data"
"$build/synthetic/o3avk-synth" "$data/large" --measurements 500000 >/dev/null
mkdir -p "$data/empty" "$data/before"
for f in "$data/large"/*.dat; do
  ln -s "$f" "$data/empty/"
  ln -s "$f" "$data/before/"
done
rm "$data/empty/measurements.dat"
: >"$data/empty/measurements.dat"
outputs="o3_avk_output.dat o3_prof_output.dat"
# The demonstration site, 45.5 N, lies between the bands of 14 and 15.
read_files=""
for f in o3_avk_lat_14 o3_avk_lat_15 o3_prof_lat_14 o3_prof_lat_15 albedo_{01,02,03,04,05,06,07,08,09,10,11,12}_494nm; do
  read_files="$read_files $data/large/$f.dat"
done

"$tool" -C "$data/large"
bytes=$(stat -c %s "$data/large/o3_avk_output.dat")
if [ -n "$before" ]; then
  "$before" -C "$data/before"
  for f in $outputs; do cmp "$data/large/$f" "$data/before/$f"; done
  echo "outputs of both tools: the same bytes (cmp)"
fi
cpus=$(nproc)
first_cpu=$(taskset -pc $$ | sed 's/.*: //' | tr ',' '\n' | sed 's/-.*//' | head -n 1)
two="$first_cpu,$((first_cpu + 1))"
logs=$(mktemp -d)

# measured LOG DIR COMMAND...: one measured run in DIR, its earlier outputs removed first.
measured() {
  local log=$1 dir=$2
  shift 2
  (cd "$dir" && rm -f $outputs floor_a floor_b)
  sync
  "$measure" "$dir" "$@" >>"$log"
}
# floor LOG CONV [taskset CPUS]: two dd writing both outputs' bytes at once.
floor() {
  local log=$1 conv=$2
  shift 2
  measured "$log" "$data/large" "$@" sh -c "dd if=/dev/zero of=floor_a bs=1M count=$((bytes / 1048576)) $conv status=none &
    dd if=/dev/zero of=floor_b bs=1M count=$((bytes / 1048576)) $conv status=none; wait"
}

for _ in $(seq "$runs"); do
  measured "$logs/start" "$data/empty" sh -c "exec $tool >/dev/null"
  [ -z "$before" ] || measured "$logs/start_before" "$data/empty" sh -c "exec $before >/dev/null"
  measured "$logs/cat" "$data/empty" sh -c "exec cat $read_files >/dev/null"
done
if [ "$cpus" -gt 2 ]; then
  for _ in $(seq "$runs"); do
    measured "$logs/two" "$data/large" taskset -c "$two" "$tool"
    [ -z "$before" ] || measured "$logs/two_before" "$data/before" taskset -c "$two" "$before"
    floor "$logs/two_floor" "" taskset -c "$two"
  done
fi
for _ in $(seq "$runs"); do
  measured "$logs/all" "$data/large" "$tool"
  [ -z "$before" ] || measured "$logs/all_before" "$data/before" "$before"
  floor "$logs/all_floor" "conv=fdatasync"
done

per_million() {  # per_million LOG: CPU seconds per million measurements
  grep -o 'cpu_s=[0-9.]*' "$1" | cut -d= -f2 | sort -n |
    awk '{v[NR]=$1 * 2} END {printf "%.2f (%.2f-%.2f)", v[int((NR+1)/2)], v[1], v[NR]}'
}
echo "Machine: $(lscpu | sed -n 's/^Model name: *//p' | head -n 1), $cpus processors usable, $(date -u +%Y-%m-%d)"
echo "$runs alternating runs of each; median (least-most)"
echo
echo "| figure | tool | yardstick | ratio |"
echo "|---|---|---|---|"
echo "| start-up, wall s (empty list; cat of its 16 files) | $(stats "$logs/start" wall_s) | $(stats "$logs/cat" wall_s) | $(ratios "$logs/start" "$logs/cat" wall_s) |"
if [ -f "$logs/two" ]; then
  echo "| 500000 measurements, 2 processors, wall s (page-cache floor) | $(stats "$logs/two" wall_s) | $(stats "$logs/two_floor" wall_s) | $(ratios "$logs/two" "$logs/two_floor" wall_s) |"
  echo "| the same, CPU s per million measurements | $(per_million "$logs/two") | | |"
fi
echo "| 500000 measurements, all $cpus processors, wall s (durable floor) | $(stats "$logs/all" wall_s) | $(stats "$logs/all_floor" wall_s) | $(ratios "$logs/all" "$logs/all_floor" wall_s) |"
if [ -n "$before" ]; then
  echo
  echo "| the build before, same runs | before | ratio to it |"
  echo "|---|---|---|"
  echo "| start-up, wall s | $(stats "$logs/start_before" wall_s) | $(ratios "$logs/start" "$logs/start_before" wall_s) |"
  echo "| start-up against cat | $(ratios "$logs/start_before" "$logs/cat" wall_s) | |"
  if [ -f "$logs/two" ]; then
    echo "| 2 processors, wall s | $(stats "$logs/two_before" wall_s) | $(ratios "$logs/two" "$logs/two_before" wall_s) |"
    echo "| 2 processors against the page-cache floor | $(ratios "$logs/two_before" "$logs/two_floor" wall_s) | |"
    echo "| 2 processors, CPU s per million | $(per_million "$logs/two_before") | $(ratios "$logs/two" "$logs/two_before" cpu_s) |"
  fi
  echo "| all processors, wall s | $(stats "$logs/all_before" wall_s) | $(ratios "$logs/all" "$logs/all_before" wall_s) |"
  echo "| all processors against the durable floor | $(ratios "$logs/all_before" "$logs/all_floor" wall_s) | |"
fi
rm -rf "$logs"
