#!/usr/bin/env bash
# Builds the Release tree and runs the sample host.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/build.sh"
sample="$root/build/release/bin/kaltor_sample"
if [ -x "$sample" ]; then
  exec "$sample" "$@"
fi
echo "run-sample: no sample host is built yet"
