#!/usr/bin/env bash
# Makes the demonstration folder with o3avk-synth, runs o3avk there and shows the first lines of
# both outputs; where o3avk-compare was built, also the comparison's demonstration. Run from the
# project's root after building into build/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
demo="$root/demo"
rm -rf "$demo"
"$root/build/synthetic/o3avk-synth" "$demo" --measurements 1000
cd "$demo"
"$root/build/o3avk"
for f in o3_avk_output.dat o3_prof_output.dat; do
  if [ -f "$f" ]; then
    echo "== $f ($(wc -l <"$f") lines), first lines, cut at 140 characters:"
    # The degree sign is written as the Latin-1 byte 0xB0; shown here in the terminal's UTF-8.
    head -n 8 "$f" | cut -c 1-140 | iconv -f latin1 -t utf-8
  fi
done

# The comparison with a satellite and a model, where o3avk-compare was built (HARP's C library
# found): demonstration data whose answer is known, the satellite 3 % low and the model 4 % high.
if [ -x "$root/build/o3avk-compare" ]; then
  compare="$root/demo-compare"
  rm -rf "$compare"
  "$root/build/synthetic/o3avk-synth" "$compare" --comparison >/dev/null
  cd "$compare"
  "$root/build/o3avk" --netcdf station.nc
  echo "== o3avk-compare against the satellite (3 % low), the first lines of its summary:"
  "$root/build/o3avk-compare" station.nc satellite -o satellite.nc --filter 'validity == 0' >satellite.txt
  head -n 5 satellite.txt
  echo "== o3avk-compare against the model (4 % high):"
  "$root/build/o3avk-compare" station.nc model -o model.nc >model.txt
  head -n 5 model.txt
fi
