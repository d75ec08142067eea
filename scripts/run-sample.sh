#!/usr/bin/env bash
# Builds the Release tree and runs the sample host with the given options
# (kaltor_sample --help lists them); the picture goes to the current folder.
# With `filters` as the first option it runs the filter sample host instead
# (kaltor_filters --help).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/build.sh"
program=kaltor_sample
if [ "${1:-}" = filters ]; then
  program=kaltor_filters
  shift
fi
sample="$root/build/release/bin/$program"
# PoCL's CPU device stands in for a GPU on machines without one.
export KVN_CPU_AS_GPU="${KVN_CPU_AS_GPU:-1}"
if [ ! -x "$sample" ]; then
  echo "run-sample: the build made no sample host at $sample" >&2
  exit 1
fi
exec "$sample" "$@"
