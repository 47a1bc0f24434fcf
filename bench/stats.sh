# The figures of the whole-process benchmarks, from the lines o3avk-measure writes
# ("wall_s=1.234 cpu_s=2.345 max_rss_mb=56.7 status=0"), one a run; sourced by bench/*.sh.

# stats FILE FIELD: "median (min-max)" of FIELD over the lines of FILE.
stats() {
  grep -o "$2=[0-9.]*" "$1" | cut -d= -f2 | sort -n |
    awk '{v[NR]=$1} END {printf "%s (%s-%s)", v[int((NR+1)/2)], v[1], v[NR]}'
}

# ratios A B FIELD: "median (min-max)" of the ratios of the runs of A to the runs of B they were
# paired with (line by line), over the pairs whose runs both succeeded.
ratios() {
  paste -d' ' "$1" "$2" | awk -v f="$3=" '
    { n = 0; ok = 0
      for (i = 1; i <= NF; i++) {
        if (index($i, f) == 1) v[++n] = substr($i, length(f) + 1)
        if ($i == "status=0") ok++
      }
      if (ok == 2 && v[2] > 0) print v[1] / v[2] }' |
    sort -n | awk '{v[NR]=$1} END {if (NR) printf "%.2f (%.2f-%.2f)", v[int((NR+1)/2)], v[1], v[NR]; else printf "none: no pair where both ran"}'
}
