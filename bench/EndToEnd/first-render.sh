#!/usr/bin/env bash
# The sample host's first OpenCL render of the box, per engine, cold and warm:
# cold from a fresh working folder (the kit's kernel cache, ./cache, lies
# below it) with PoCL's cache in a fresh folder too; warm run again from the
# same folder. Prints, per round, the first render call's seconds, the whole
# render's and the process's wall time (the process also writes the compiled
# programs' binaries before it ends), then the medians.
#   first-render.sh <folder of kaltor_sample> [samples per pixel, default 64]
# KALTOR_FIRST_RENDER_ROUNDS sets the rounds (default 3).
set -euo pipefail
bin="$(cd "$1" && pwd)"
samples="${2:-64}"
[ -x "$bin/kaltor_sample" ] || { echo "first-render: no kaltor_sample in $bin"; exit 1; }
rounds="${KALTOR_FIRST_RENDER_ROUNDS:-3}"
export KVN_CPU_AS_GPU="${KVN_CPU_AS_GPU:-1}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
rows="$work/rows"
: >"$rows"
# run <engine> <kind> <folder>: one render, one row "engine kind first render process".
run() {
  local start end line
  start="$(date +%s.%N)"
  line="$(cd "$3" && POCL_CACHE_DIR="$3/pocl" "$bin/kaltor_sample" --engine "$1" --device opencl -n "$samples" \
    -o "$3/box.png" 2>/dev/null | tail -1)"
  end="$(date +%s.%N)"
  python3 - "$1" "$2" "$line" "$start" "$end" >>"$rows" <<'PY'
import re, sys
engine, kind, line, start, end = sys.argv[1:]
m = re.search(r"in ([0-9.]+) s .*first call ([0-9.]+) s", line)
if not m:
    sys.exit("first-render: no timing line from the %s render: %s" % (engine, line))
print(engine, kind, m.group(2), m.group(1), "%.2f" % (float(end) - float(start)))
PY
  tail -1 "$rows"
}
echo "engine kind first_call_s render_s process_s"
for ((r = 1; r <= rounds; ++r)); do
  for engine in tarnel zephane; do
    folder="$work/$engine-$r"
    mkdir -p "$folder/pocl"
    run "$engine" cold "$folder"
    run "$engine" warm "$folder"
  done
done
python3 - "$rows" <<'PY'
import statistics, sys
rows = [l.split() for l in open(sys.argv[1]) if l.strip()]
print("medians:")
for key in sorted({(r[0], r[1]) for r in rows}):
    picked = [r for r in rows if (r[0], r[1]) == key]
    values = [statistics.median(float(r[i]) for r in picked) for i in (2, 3, 4)]
    print(key[0], key[1], " ".join("%.2f" % v for v in values), "(%d rounds)" % len(picked))
PY
