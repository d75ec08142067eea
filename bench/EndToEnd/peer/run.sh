#!/usr/bin/env bash
# The box at 512x512, 64 samples, on one and on all threads: the engine's
# Box512 benchmark against the CPU path tracer of the Debian package
# `blender` (installed here on demand), then the ratios (compare.py).
# The engine's recursion depth of 8 lights the camera hit and seven further
# path vertices, each with its light sample, and takes the emission the last
# one's BSDF ray finds: the peer's count of that is 7 bounces.
#   run.sh <folder of the bench_* programs>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bin="$1"
[ -x "$bin/bench_SampleSceneBench" ] || { echo "peer: no bench_SampleSceneBench in $bin"; exit 0; }
if ! command -v blender >/dev/null 2>&1; then
  echo "peer: installing blender"
  if ! { apt-get install -y --no-install-recommends blender >/dev/null 2>&1 ||
         { apt-get update >/dev/null 2>&1 && apt-get install -y --no-install-recommends blender >/dev/null 2>&1; }; }; then
    echo "peer: blender cannot be installed here; the comparison is skipped"
    exit 0
  fi
fi
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
all="$(nproc)"
# The all-thread round runs on the processors this script may use, pinned by
# taskset: the benchmark registers the size of its affinity mask, which is
# then the same count nproc gave.
cpus="$(taskset -pc $$ | sed 's/.*: *//')"
# The peer renders the box at the engine's settings and writes its result.
pin=()
peer() {
  "${pin[@]}" blender -b --factory-startup -noaudio --python-exit-code 1 --python "$here/box_scene.py" -- \
    --threads "$1" --samples 64 --bounces 7 --size 512 --out "$2" >"$2.log" 2>&1 && [ -s "$2" ] ||
    { echo "peer: blender did not render on $1 threads:"; tail -5 "$2.log"; rm -f "$2"; }
}
# Rounds of measurements (KALTOR_PEER_ROUNDS, default 3), the medians of
# their ratios at the end: one round moves with the machine's load. In each
# round the two one-thread renders run side by side, so both see the same
# load; the all-thread renders follow each other.
rounds="${KALTOR_PEER_ROUNDS:-3}"
counts=(1)
[ "$all" != 1 ] && counts+=("$all")
results=()
for ((r = 1; r <= rounds; ++r)); do
  for threads in "${counts[@]}"; do
    engine="$out/engine_${threads}_$r.json"
    peerResult="$out/peer_${threads}_$r.json"
    if [ "$threads" = 1 ]; then
      "$bin/bench_SampleSceneBench" --benchmark_filter='^Box512/1/' --benchmark_format=json \
        --benchmark_out="$engine" >/dev/null &
      peer 1 "$peerResult"
      wait $! || echo "peer: the engine's benchmark failed on 1 thread"
    else
      taskset -c "$cpus" "$bin/bench_SampleSceneBench" --benchmark_filter="^Box512/$threads/" \
        --benchmark_format=json --benchmark_out="$engine" >/dev/null ||
        echo "peer: the engine's benchmark failed on $threads threads"
      pin=(taskset -c "$cpus")
      peer "$threads" "$peerResult"
      pin=()
    fi
    [ -s "$engine" ] && [ -s "$peerResult" ] && results+=("$engine" "$peerResult")
  done
done
[ "${#results[@]}" -gt 0 ] && python3 "$here/compare.py" "${results[@]}"
exit 0
