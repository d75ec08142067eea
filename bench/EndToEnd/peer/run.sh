#!/usr/bin/env bash
# The box at 512x512, 64 samples, 8 bounces, on one and on all threads: the
# engine's Box512 benchmark against the CPU path tracer of the Debian package
# `blender` (installed here on demand), then the ratios (compare.py).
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
"$bin/bench_SampleSceneBench" --benchmark_filter='^Box512/' --benchmark_format=json \
  --benchmark_out="$out/engine.json" >/dev/null
peers=()
for threads in 1 "$all"; do
  if blender -b --factory-startup -noaudio --python-exit-code 1 --python "$here/box_scene.py" -- \
       --threads "$threads" --samples 64 --bounces 8 --size 512 --out "$out/peer_$threads.json" \
       >"$out/peer_$threads.log" 2>&1 && [ -s "$out/peer_$threads.json" ]; then
    peers+=("$out/peer_$threads.json")
  else
    echo "peer: blender did not render on $threads threads:"; tail -5 "$out/peer_$threads.log"
  fi
done
[ "${#peers[@]}" -gt 0 ] && python3 "$here/compare.py" "$out/engine.json" "${peers[@]}"
exit 0
