#!/usr/bin/env bash
# Builds the Release tree and runs every benchmark program in it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/build.sh"
for b in "$root"/build/release/bin/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "$@"
done
# The sample box against another CPU path tracer (installed on demand).
bash "$root/bench/EndToEnd/peer/run.sh" "$root/build/release/bin"
