#!/usr/bin/env bash
# Builds the threading tests with ThreadSanitizer in a build folder of their
# own and runs them, each test in a fresh process. Only test_Threads and the
# libraries it loads are built, not the whole tree. A data race, a lock-order
# inversion or any other ThreadSanitizer report fails the test it occurs in.
# KALTOR_TSAN_BUILD_DIR moves the build folder; arguments go to ctest.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/common.sh"
# Run on its own, this script made the phase and cache logs: the table at
# its end also removes them. Under test.sh it leaves them to its caller.
trap kaltor_phase_table EXIT
build="${KALTOR_TSAN_BUILD_DIR:-$root/build/tsan}"
kaltor_phase tsan-configure cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKALTOR_TSAN=ON \
  -DKALTOR_BUILD_BENCH=OFF \
  -DKALTOR_BUILD_EXAMPLES=OFF \
  -DKALTOR_INSTALL=OFF \
  -DKALTOR_TEST_GROUP_SIZE=1 \
  "${kaltor_launcher_args[@]}"
kaltor_phase tsan-build cmake --build "$build" -j "$kaltor_jobs" --target test_Threads
cd "$build"
# The suppressions name only runtime libraries the kit loads (tests/tsan.supp).
# OpenMP loops run on the calling thread: the OpenMP runtime is not built with
# ThreadSanitizer, which would take its barriers for races.
export OMP_NUM_THREADS=1
# Calls that such libraries make into the C and C++ runtimes (a string
# compare inside embree's task threads) are not checked either.
export TSAN_OPTIONS="suppressions=$root/tests/tsan.supp:halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1:${TSAN_OPTIONS:-}"
# PoCL's CPU device stands in for a GPU on machines without one.
export KVN_CPU_AS_GPU="${KVN_CPU_AS_GPU:-1}"
kaltor_phase tsan-test ctest --output-on-failure -j "$kaltor_jobs" -R '^Threads' "$@"
