#!/usr/bin/env bash
# The sample host's box and two environment-lit scenes (a diffuse sphere in
# a uniform environment, the furnace; a floor with a metal and a glass
# sphere) at 512x512, 64 samples, on one and on all threads: the engine's
# Box512, Furnace512 and Spheres512 benchmarks against the CPU path tracer of
# the Debian package `blender` (installed here on demand), then the ratios
# and the region means side by side (compare.py).
# The engine's recursion depth of 8 lights the camera hit and seven further
# path vertices, each with its light sample, and takes the emission the last
# one's BSDF ray finds: the peer's count of that is 7 bounces.
#   run.sh <folder of the bench_* programs>
# KALTOR_PEER_CPUS (a taskset list such as 8-11) pins both renderers to the
# same processors, so that on a loaded machine both compete for the same
# ones; "all threads" then means those. KALTOR_PEER_ROUNDS sets the rounds
# (default 3), KALTOR_PEER_SCENES the scenes (default "box furnace spheres"),
# KALTOR_PEER_THREADS the thread counts (default one and all).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bin="$1"
if [ -n "${KALTOR_PEER_CPUS:-}" ] && [ -z "${KALTOR_PEER_PINNED:-}" ]; then
  KALTOR_PEER_PINNED=1 exec taskset -c "$KALTOR_PEER_CPUS" bash "$0" "$@"
fi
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
# The processors this process may run on (all of them unless pinned).
all="$(nproc)"
[ -n "${KALTOR_PEER_CPUS:-}" ] && echo "peer: pinned to processors $KALTOR_PEER_CPUS ($all)"
# The engine's benchmark of one scene: engine <Scene> <threads> <round folder>.
engine() {
  BOX512_IMAGE_DIR="$3" "$bin/bench_SampleSceneBench" --benchmark_filter="^${1}512/$2/" --benchmark_format=json \
    --benchmark_out="$3/engine_${1}_$2.json" >/dev/null
}
# The peer renders a scene at the engine's settings and writes its result
# and its two images: peer <scene> <threads> <result>.
peer() {
  blender -b --factory-startup -noaudio --python-exit-code 1 --python "$here/peer_scenes.py" -- \
    --scene "$1" --threads "$2" --samples 64 --bounces 7 --size 512 --out "$3" --images "${3%.json}" \
    >"$3.log" 2>&1 && [ -s "$3" ] ||
    { echo "peer: blender did not render $1 on $2 threads:"; tail -5 "$3.log"; rm -f "$3"; }
}
# Rounds of measurements, the medians of their ratios at the end: one round
# moves with the machine's load. In each round the two one-thread renders
# run side by side, so both see the same load; the all-thread renders follow
# each other, the engine first in odd rounds and the peer first in even ones.
rounds="${KALTOR_PEER_ROUNDS:-3}"
scenes=(${KALTOR_PEER_SCENES:-box furnace spheres})
counts=(1)
[ "$all" != 1 ] && counts+=("$all")
[ -n "${KALTOR_PEER_THREADS:-}" ] && counts=(${KALTOR_PEER_THREADS})
results=()
for ((r = 1; r <= rounds; ++r)); do
  folder="$out/r$r"
  mkdir -p "$folder"
  for threads in "${counts[@]}"; do
    for scene in "${scenes[@]}"; do
      Scene="${scene^}"
      mine="$folder/engine_${Scene}_$threads.json"
      theirs="$folder/peer_${scene}_$threads.json"
      if [ "$threads" = 1 ]; then
        engine "$Scene" 1 "$folder" &
        peer "$scene" 1 "$theirs"
        wait $! || echo "peer: the engine's $Scene benchmark failed on 1 thread"
      elif ((r % 2)); then
        engine "$Scene" "$threads" "$folder" || echo "peer: the engine's $Scene benchmark failed on $threads threads"
        peer "$scene" "$threads" "$theirs"
      else
        peer "$scene" "$threads" "$theirs"
        engine "$Scene" "$threads" "$folder" || echo "peer: the engine's $Scene benchmark failed on $threads threads"
      fi
      [ -s "$mine" ] && [ -s "$theirs" ] && results+=("$mine" "$theirs")
    done
  done
done
[ "${#results[@]}" -gt 0 ] && python3 "$here/compare.py" "${results[@]}"
exit 0
