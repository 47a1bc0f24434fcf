#!/usr/bin/env bash
# o3avk-compare at scale on the demonstration's year (o3avk-synth --comparison: 366 daily
# satellite files): -j on every processor against -j 1 and both against HARP's own tools, the
# runs alternating; the scaling with 1, 2, 4 and 8 processes; the Python module's plain call
# against a dask LocalCluster of 4 worker processes (with python3-distributed). Wall and CPU time
# and peak memory (the largest single process), medians (least-most), and the ratios of the pairs.
# Run from the project's root after building into build/ with HARP found. bench/scale.sh [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
measure="$build/bench/o3avk-measure"
runs=${1:-5}
data="$build/bench-scale"
rm -rf "$data"
"$build/synthetic/o3avk-synth" "$data" --comparison >/dev/null
(cd "$data" && mkdir products && "$build/o3avk" --netcdf products/station.nc)
. "$root/bench/stats.sh"
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

compare="$build/o3avk-compare products/station.nc satellite -o compared.nc --filter 'validity == 0'"
harp='harpcollocate -d "datetime 12 [h]" -d "point_distance 300 [km]" -nx point_distance -aa "validity == 0" satellite products coll.csv &&
  harpmerge -a "collocate_left(\"coll.csv\")" satellite merged.nc &&
  harpconvert -a "derive_smoothed_column(O3_column_number_density {time} [DU], altitude [km], \"coll.csv\", b, \"products\")" merged.nc smoothed.nc'
processors=$(nproc)

for _ in $(seq "$runs"); do
  "$measure" "$data" sh -c "$compare -j 1 >/dev/null" >>"$logs/one"
  "$measure" "$data" sh -c "$compare >/dev/null" >>"$logs/all"
  "$measure" "$data" sh -c "$harp" >>"$logs/harp"
done
echo "| $runs runs each, alternating | wall s | CPU s | peak MB |"
echo "|---|---|---|---|"
echo "| o3avk-compare -j 1 | $(stats "$logs/one" wall_s) | $(stats "$logs/one" cpu_s) | $(stats "$logs/one" max_rss_mb) |"
echo "| o3avk-compare (-j $processors) | $(stats "$logs/all" wall_s) | $(stats "$logs/all" cpu_s) | $(stats "$logs/all" max_rss_mb) |"
echo "| harpcollocate + harpmerge + harpconvert | $(stats "$logs/harp" wall_s) | $(stats "$logs/harp" cpu_s) | $(stats "$logs/harp" max_rss_mb) |"
echo "| -j $processors / -j 1 | $(ratios "$logs/all" "$logs/one" wall_s) | | |"
echo "| -j 1 / HARP's tools | $(ratios "$logs/one" "$logs/harp" wall_s) | $(ratios "$logs/one" "$logs/harp" cpu_s) | |"
echo "| -j $processors / HARP's tools | $(ratios "$logs/all" "$logs/harp" wall_s) | | |"
echo

echo "| processes | wall s | CPU s | peak MB | wall / -j 1 |"
echo "|---|---|---|---|---|"
for _ in $(seq "$runs"); do
  for j in 1 2 4 8; do "$measure" "$data" sh -c "$compare -j $j >/dev/null" >>"$logs/j$j"; done
done
for j in 1 2 4 8; do
  echo "| $j | $(stats "$logs/j$j" wall_s) | $(stats "$logs/j$j" cpu_s) | $(stats "$logs/j$j" max_rss_mb) | $(ratios "$logs/j$j" "$logs/j1" wall_s) |"
done
echo

# The Python module: the plain call, then the same with a LocalCluster of 4 processes up, in
# turn; seconds of each call (the cluster's start not counted), and the Datasets compared.
if PYTHONPATH="$build/bindings/module" /usr/bin/python3 -c "import distributed, o3avk" 2>/dev/null; then
  (cd "$data" && PYTHONPATH="$build/bindings/module" /usr/bin/python3 "$root/bench/scale_cluster.py" "$runs")
else
  echo "(python3-distributed or the module not found: the cluster's figures left out)"
fi
