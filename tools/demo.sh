#!/usr/bin/env bash
# Makes the demonstration folder with o3avk-synth, runs o3avk there and shows the first lines of
# both outputs. Run from the project's root after building into build/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
demo="$root/demo"
rm -rf "$demo"
"$root/build/tools/o3avk-synth" "$demo" --measurements 1000
cd "$demo"
"$root/build/o3avk"
for f in o3_avk_output.dat o3_prof_output.dat; do
  if [ -f "$f" ]; then
    echo "== $f ($(wc -l <"$f") lines), first lines, cut at 140 characters:"
    # The degree sign is written as the Latin-1 byte 0xB0; shown here in the terminal's UTF-8.
    head -n 8 "$f" | cut -c 1-140 | iconv -f latin1 -t utf-8
  fi
done
