#!/usr/bin/env bash
# Runs every fuzz target for SECONDS (default 60) at once, each from seeds that o3avk-synth
# writes, and fails on any finding. Run from the project's root:
#   fuzz/run.sh [SECONDS]
# It builds into build-fuzz/ with clang; findings are left there as crash-* files.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build="$root/build-fuzz"
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DO3AVK_FUZZ=ON \
  -DO3AVK_BENCH=OFF -DBUILD_TESTING=OFF -DO3AVK_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

# Seeds: a synthetic input set, cut to sizes a fuzzer can grow from.
seeds="$build/seeds"
rm -rf "$seeds"
mkdir -p "$seeds"/{settings,free_format,measurement_list,band_table,albedo_map,evaluation}
"$build/synthetic/o3avk-synth" "$seeds/inputs" --measurements 40 >/dev/null
cp "$seeds/inputs/input_file_o3_avk.dat" "$seeds/settings/"
{ printf '\007\003'; cat "$seeds/inputs/measurements.dat"; } >"$seeds/measurement_list/list"
{ printf '\001'; head -n 23 "$seeds/inputs/o3_avk_lat_14.dat"; } >"$seeds/band_table/kernel"
{ printf '\000'; head -n 12 "$seeds/inputs/o3_prof_lat_14.dat"; } >"$seeds/band_table/profile"
{ printf '\200\200'; head -n 3 "$seeds/inputs/albedo_01_494nm.dat"; } >"$seeds/albedo_map/map"
head -n 3 "$seeds/inputs/o3_avk_lat_14.dat" >"$seeds/free_format/table"
printf '1.5d3 -.5 2. +7E-3 0.1234-100 1e400 4e-330 nan Inf 12345678901234567890 0.000001234567\n' >"$seeds/free_format/forms"
head -c 512 /dev/urandom >"$seeds/evaluation/random"
targets=(settings free_format measurement_list band_table albedo_map evaluation)
if [ -x "$build/fuzz/geoms_inputs_fuzzer" ]; then  # built where o3avk-geoms is
  targets+=(geoms_inputs)
  mkdir -p "$seeds/geoms_inputs"
  printf '\000PI_NAME = Doe;Jane\n# a comment\nDATA_SOURCE = UVVIS.DOAS.ZENITH.O3_DEMO001\nDATA_FILE_VERSION = 001\n' \
    >"$seeds/geoms_inputs/metadata"
  printf '\001list_index,product,amf,start,stop,cloud_conditions,profile\n3,"a, b.nc",15.5,2020-03-01T06:00Z,,thin clouds,p.csv\n' \
    >"$seeds/geoms_inputs/extras"
  printf '\002altitude,pressure,temperature\n0,1000,290\n10,100,240\n' >"$seeds/geoms_inputs/profile"
  printf '\0032020-02-29T23:59:59.999Z' >"$seeds/geoms_inputs/time"
fi
rm -rf "$seeds/inputs"

status=0
pids=()
for target in "${targets[@]}"; do
  mkdir -p "$build/corpus/$target"
  (cd "$build" && "$build/fuzz/${target}_fuzzer" -max_total_time="$seconds" -max_len=65536 -timeout=30 \
    -print_final_stats=1 "$build/corpus/$target" "$seeds/$target" >"$build/$target.log" 2>&1) &
  pids+=($!)
done
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then result=ok; else result=FINDING; status=1; fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/${targets[$i]}.log" | grep -o '[0-9]*$' || echo '?')
  echo "fuzz ${targets[$i]}: $result, $runs executions in ${seconds} s"
  [ "$result" = ok ] || tail -n 30 "$build/${targets[$i]}.log"
done
exit $status
