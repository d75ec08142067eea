#!/usr/bin/env bash
# Installs what is missing and builds the optimised libraries, sample hosts and
# benchmarks into build/release. CMAKE_BUILD_PARALLEL_LEVEL sets the number of
# parallel jobs (default: every core).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/common.sh"
bash "$root/scripts/install-deps.sh"
kaltor_find_compiler_cache
trap kaltor_phase_table EXIT
build="$(kaltor_release_build_dir)"
kaltor_phase release-configure kaltor_configure_release "$build"
kaltor_phase release-build cmake --build "$build" -j "$kaltor_jobs"
