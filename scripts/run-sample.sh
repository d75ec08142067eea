#!/usr/bin/env bash
# Builds the Release tree and runs the sample host with the given options
# (kaltor_sample --help lists them); the picture goes to the current folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/build.sh"
sample="$root/build/release/bin/kaltor_sample"
# PoCL's CPU device stands in for a GPU on machines without one.
export KVN_CPU_AS_GPU="${KVN_CPU_AS_GPU:-1}"
if [ ! -x "$sample" ]; then
  echo "run-sample: the build made no sample host at $sample" >&2
  exit 1
fi
exec "$sample" "$@"
