#!/usr/bin/env bash
# Installs what is missing and builds the optimised libraries, sample hosts and
# benchmarks into build/release. CMAKE_BUILD_PARALLEL_LEVEL sets the number of
# parallel jobs (default: every core).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/common.sh"
bash "$root/scripts/install-deps.sh"
build="${KALTOR_RELEASE_BUILD_DIR:-$root/build/release}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKALTOR_BUILD_TESTS=OFF
cmake --build "$build" -j "$kaltor_jobs"
