#!/usr/bin/env bash
# Installs what is missing and builds the optimised libraries, sample hosts and
# benchmarks into build/release.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
build="${KALTOR_RELEASE_BUILD_DIR:-$root/build/release}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKALTOR_BUILD_TESTS=OFF
cmake --build "$build" -j "$(nproc)"
