#!/usr/bin/env bash
# Whole-process figures of the quick-look plots: the wall time and peak resident memory of one run
# of programs/o3avk-plot (python3 o3avk-plot P.nc -o DIR, its PNGs written into an empty folder) on
# the netCDF product of a synthetic station of 15000, 500000 and 2000000 measurements, for the
# script in the working tree (new) beside an earlier one (old). The runs alternate, new, old, new,
# old ..., and the ratio new/old of the wall times is taken pair by pair, so that a drift of the
# machine's speed moves both sides of a pair alike. The product was just written, so every run
# reads it from the page cache.
# Run from the project's root after building into build/ (the README gives the command):
#   bench/plot.sh         3 runs of each script at each size
#   bench/plot.sh quick   1 run of each, no 2000000-measurement product
# O3AVK_PLOT_OLD=FILE  the earlier script (default: the o3avk-plot of commit 6538419 (tools/o3avk-plot then), the one that
#                      reads the whole product at once, taken from git into build/)
# O3AVK_PLOT_NEW=FILE  the script measured as new (default: programs/o3avk-plot)
# O3AVK_PYTHON=FILE    the Python that runs both (default: Debian's /usr/bin/python3, which has
#                      python3-netcdf4 and python3-matplotlib)
# O3AVK_PLOT_KEEP=1    keep the station folders and products in build/plot-data (the product of
#                      2000000 measurements takes 3 GB); by default they are removed at the end.
# Every run is held to 10 GiB of address space (prlimit --as), so that a script that holds the
# whole product fails at 2000000 measurements instead of taking the machine: its cell then says
# "fails", after how long, and the last line the script wrote on standard error.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
data="$build/plot-data"
measure="$build/bench/o3avk-measure"
python="${O3AVK_PYTHON:-/usr/bin/python3}"
new="${O3AVK_PLOT_NEW:-$root/programs/o3avk-plot}"
old="${O3AVK_PLOT_OLD:-}"
limit=$((10 * 1024 * 1024 * 1024))
runs=3
sizes="15000 500000 2000000"
if [ "${1:-}" = quick ]; then
  runs=1
  sizes="15000 500000"
elif [ $# -gt 0 ]; then
  echo "usage: bench/plot.sh [quick]" >&2
  exit 2
fi

fail() {
  echo "bench/plot.sh: $*" >&2
  exit 1
}
for tool in "$measure" "$build/o3avk" "$build/synthetic/o3avk-synth"; do
  [ -x "$tool" ] || fail "$tool is not built: build into build/ first"
done
command -v prlimit >/dev/null || fail "needs prlimit (Debian: util-linux)"
"$python" -c 'import netCDF4, matplotlib' 2>/dev/null ||
  fail "$python has no netCDF4 or matplotlib: give O3AVK_PYTHON (Debian: python3-netcdf4, python3-matplotlib)"
rm -rf "$data"
mkdir -p "$data"
if [ "${O3AVK_PLOT_KEEP:-0}" != 1 ]; then
  trap 'rm -rf "$data"' EXIT
fi
if [ -z "$old" ]; then
  old="$data/o3avk-plot-6538419"
  git -C "$root" show 6538419:tools/o3avk-plot >"$old" || fail "cannot take the earlier script from git: give O3AVK_PLOT_OLD"
fi
new=$(realpath -m "$new")
old=$(realpath -m "$old")
for script in "$new" "$old"; do
  [ -f "$script" ] || fail "$script: no such script"
done

. "$root/bench/stats.sh"
# cells LOG ERRORS: the wall time and peak memory cells of one script at one size; where a run
# failed, the wall cell says so, how long the failed runs took, and the reason the last of them gave.
cells() {
  local log=$1 errors=$2 failed
  failed=$(grep -vc ' status=0$' "$log" || true)
  if [ "$failed" = 0 ]; then
    printf '%s | %s' "$(stats "$log" wall_s)" "$(stats "$log" max_rss_mb)"
  else
    local failures reason
    failures=$(mktemp)
    grep -v ' status=0$' "$log" >"$failures"
    reason=$(grep -v '^[[:space:]]*$' "$errors" | tail -n 1 | cut -c1-160)
    if [ -z "$reason" ]; then
      case $(grep -o 'status=[-0-9]*' "$failures" | tail -n 1) in
        status=-1) reason="killed by a signal, no message" ;;
        *) reason="$(grep -o 'status=[-0-9]*' "$failures" | tail -n 1), no message" ;;
      esac
    fi
    [ "$failed" = "$(wc -l <"$log")" ] || reason="$reason; $failed of $(wc -l <"$log") runs"
    printf 'fails after %s s: %s | %s before failing' "$(stats "$failures" wall_s)" "${reason//|/\\|}" \
      "$(stats "$failures" max_rss_mb)"
    rm -f "$failures"
  fi
}

# plot SCRIPT PRODUCT LOG ERRORS: one measured run of SCRIPT on PRODUCT into an empty folder; its
# figures are appended to LOG, its standard error replaces ERRORS when it fails.
plot() {
  local script=$1 product=$2 log=$3 errors=$4 out="$data/out" run="$data/run"
  rm -rf "$out"
  mkdir -p "$out"
  sync
  "$measure" "$data" prlimit --as="$limit" "$python" "$script" "$product" -o "$out" >"$run.out" 2>"$run.err"
  grep -o 'wall_s=.*' "$run.out" >>"$log"
  if ! tail -n 1 "$log" | grep -q ' status=0$'; then cp "$run.err" "$errors"; fi
  rm -rf "$out" "$run.out" "$run.err"
}

results=$(mktemp)
logs=$(mktemp -d)
for n in $sizes; do
  station="$data/station-$n"
  "$build/synthetic/o3avk-synth" "$station" --measurements "$n" >/dev/null
  "$build/o3avk" -C "$station" --netcdf p.nc 2>"$logs/o3avk-$n.err" ||
    fail "o3avk could not write the product of $n measurements: $(tail -n 1 "$logs/o3avk-$n.err")"
  rm -f "$station/o3_avk_output.dat" "$station/o3_prof_output.dat"  # the plots read only the product
  product="$station/p.nc"
  : >"$logs/new-$n"
  : >"$logs/old-$n"
  : >"$logs/new-$n.err"
  : >"$logs/old-$n.err"
  for _ in $(seq "$runs"); do
    plot "$new" "$product" "$logs/new-$n" "$logs/new-$n.err"
    plot "$old" "$product" "$logs/old-$n" "$logs/old-$n.err"
  done
  printf '| %s (%s MB) | %s | %s | %s |\n' "$n" "$(($(stat -c %s "$product") / 1000000))" \
    "$(cells "$logs/new-$n" "$logs/new-$n.err")" "$(cells "$logs/old-$n" "$logs/old-$n.err")" \
    "$(ratios "$logs/new-$n" "$logs/old-$n" wall_s)" >>"$results"
  [ "${O3AVK_PLOT_KEEP:-0}" = 1 ] || rm -rf "$station"
done

echo "Machine: $(lscpu | sed -n 's/^Model name: *//p' | head -n 1), $(nproc) processors usable, $(date -u +%Y-%m-%d)"
echo "new: $new"
echo "old: $old"
echo
echo "| measurements (product) | new wall s: median (least-most) of $runs | new peak RSS MB | old wall s | old peak RSS MB | new/old wall, paired |"
echo "|---|---|---|---|---|---|"
cat "$results"
rm -rf "$logs" "$results"
