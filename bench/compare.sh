#!/usr/bin/env bash
# o3avk-compare against HARP's own tools on the same inputs: a year of the demonstration's daily
# satellite files (o3avk-synth --comparison) and the station's product, the runs of the two
# alternating; wall and CPU time and peak memory of each, and the ratios of the pairs.
# Run from the project's root after building into build/ with HARP found. bench/compare.sh [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
measure="$build/bench/o3avk-measure"
runs=${1:-3}
data="$build/bench-compare"
rm -rf "$data"
"$build/synthetic/o3avk-synth" "$data" --comparison >/dev/null
(cd "$data" && mkdir products && "$build/o3avk" --netcdf products/station.nc)

# HARP's way: each satellite pixel paired with its nearest station record, the pixels merged,
# the merged profiles smoothed with the station's kernels.
harp='harpcollocate -d "datetime 12 [h]" -d "point_distance 300 [km]" -nx point_distance -aa "validity == 0" satellite products coll.csv &&
  harpmerge -a "collocate_left(\"coll.csv\")" satellite merged.nc &&
  harpconvert -a "derive_smoothed_column(O3_column_number_density {time} [DU], altitude [km], \"coll.csv\", b, \"products\")" merged.nc smoothed.nc'
ours="$build/o3avk-compare products/station.nc satellite -o compared.nc --filter 'validity == 0'"

logs=$(mktemp -d)
for _ in $(seq "$runs"); do
  "$measure" "$data" sh -c "$ours >/dev/null" >>"$logs/ours"
  "$measure" "$data" sh -c "$harp" >>"$logs/harp"
done
. "$root/bench/stats.sh"
echo "| $runs runs each, alternating | wall s | CPU s | peak MB |"
echo "|---|---|---|---|"
echo "| o3avk-compare | $(stats "$logs/ours" wall_s) | $(stats "$logs/ours" cpu_s) | $(stats "$logs/ours" max_rss_mb) |"
echo "| harpcollocate + harpmerge + harpconvert | $(stats "$logs/harp" wall_s) | $(stats "$logs/harp" cpu_s) | $(stats "$logs/harp" max_rss_mb) |"
echo "| ratio of the pairs | $(ratios "$logs/ours" "$logs/harp" wall_s) | $(ratios "$logs/ours" "$logs/harp" cpu_s) | |"
rm -rf "$logs"
