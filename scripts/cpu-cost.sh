#!/usr/bin/env bash
# Measures what a build costs in CPU seconds, per object and per target, so
# that a change to the build shows its price on a loaded machine too (wall
# time there says little).
#
#   bash scripts/cpu-cost.sh launch <log> <compiler> <args...>
#       compiler launcher: runs the compiler and appends "user sys output" to
#       <log>; set as CMAKE_<LANG>_COMPILER_LAUNCHER="bash;scripts/cpu-cost.sh;launch;<log>"
#   bash scripts/cpu-cost.sh report <log> [rows]
#       sums the log per target folder (the CMakeFiles/<target>.dir part of
#       each object's path) and prints the most expensive first.
set -euo pipefail
mode="$1"
log="$2"
shift 2
case "$mode" in
  launch)
    out=""
    prev=""
    for a in "$@"; do
      [ "$prev" = "-o" ] && out="$a"
      prev="$a"
    done
    exec /usr/bin/time -a -o "$log" -f "%U %S ${out:-?}" "$@"
    ;;
  report)
    rows="${1:-40}"
    awk '
      NF == 3 && $1 ~ /^[0-9.]+$/ {
        t = $3
        if (match(t, /CMakeFiles\/[^\/]+\.dir/)) t = substr(t, RSTART + 11, RLENGTH - 15)
        else t = "(other)"
        cpu[t] += $1 + $2; n[t]++; total += $1 + $2; objects++
      }
      END {
        for (t in cpu) printf "%10.1f %6d  %s\n", cpu[t], n[t], t
        printf "%10.1f %6d  TOTAL (CPU seconds, objects)\n", total, objects > "/dev/stderr"
      }' "$log" | sort -rn | head -n "$rows"
    ;;
  *)
    echo "cpu-cost: unknown mode $mode (launch or report)" >&2
    exit 2
    ;;
esac
