#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer test build and runs every test.
# The benchmarks are built in the Release tree alone (scripts/build.sh, and
# the install check in CI), where their timings mean something.
# CMAKE_BUILD_PARALLEL_LEVEL sets the number of parallel jobs (default: every
# core); each phase prints its time.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/common.sh"
trap kaltor_phase_table EXIT
bash "$root/scripts/install-deps.sh"
kaltor_find_compiler_cache
build="${KALTOR_TEST_BUILD_DIR:-$root/build/test}"
# The OpenCL tests' compiled programs are kept in the user's cache, where a
# later checkout finds them (KALTOR_TEST_KERNEL_CACHE names another folder);
# without a safe folder there they stay in the build tree.
kernel_cache="${KALTOR_TEST_KERNEL_CACHE:-}"
if [ -z "$kernel_cache" ]; then
  kernel_cache="$(kaltor_user_cache_dir test-kernels)"
  # Programs of kernels changed since are never asked for again: what no run
  # has read for two weeks goes (from this folder only, which is ours).
  if [ -n "$kernel_cache" ]; then
    find "$kernel_cache" -xdev -type f -atime +14 -delete 2>/dev/null || true
  fi
fi
# Every test process writes its results (XML) into this folder.
results="$build/test-results"
kaltor_phase configure cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKALTOR_SANITIZE=ON \
  -DKALTOR_BUILD_BENCH=OFF \
  -DKALTOR_BUILD_EXAMPLES=ON \
  -DKALTOR_TEST_KERNEL_CACHE="${kernel_cache:-$build/kernel-cache}" \
  -DKALTOR_TEST_RESULTS_DIR="$results" \
  "${kaltor_launcher_args[@]}"
# The folders include each other only downwards (scripts/include-graph.py,
# read from the configured tree's compile commands; under a second).
kaltor_phase include-graph python3 "$root/scripts/include-graph.py" --check --quiet --build "$build"
kaltor_phase build cmake --build "$build" -j "$kaltor_jobs"
cd "$build"
# Leak checking stays on; the OpenCL runtime keeps a few process-lifetime
# allocations of its own, which the suppression file names.
# The OpenCL runtime sets an alternate signal stack of its own on the threads
# that call it; the sanitizer would then unmap that stack as its own when the
# thread ends, and abort (use_sigaltstack=0 keeps it from installing one).
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:use_sigaltstack=0:${ASAN_OPTIONS:-}"
# Thread-local storage is not scanned as a root (use_tls=0): the leak
# checker's walk over the thread-local blocks of plug-ins that were loaded and
# unloaded again crashes it at exit. Leaving that root out can only report
# more, never hide a leak; glibc's own loader table is named in the file.
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0:use_tls=0:${LSAN_OPTIONS:-}"
# PoCL's CPU device stands in for a GPU on machines without one.
export KVN_CPU_AS_GPU="${KVN_CPU_AS_GPU:-1}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
# CTest starts the tests that took longest last time first (and the ones
# that failed), so that the few long OpenCL tests do not end the run alone
# on one core while the other cores idle. It learns those times in the build
# tree; a copy in the user's cache gives them to the next fresh clone.
costs_cache="$(kaltor_user_cache_dir ctest)"
costs="$build/Testing/Temporary/CTestCostData.txt"
if [ -n "$costs_cache" ] && [ -f "$costs_cache/CTestCostData.txt" ] && [ ! -s "$costs" ]; then
  mkdir -p "$(dirname "$costs")"
  cp "$costs_cache/CTestCostData.txt" "$costs"
fi
# The count below reads this run's results alone.
[ -d "$results" ] && find "$results" -name '*.xml' -type f -delete
test_rc=0
kaltor_phase test ctest --output-on-failure -j "$kaltor_jobs" "$@" || test_rc=$?
if [ -n "$costs_cache" ] && [ -s "$costs" ]; then
  cp "$costs" "$costs_cache/CTestCostData.txt.$$" && mv -f "$costs_cache/CTestCostData.txt.$$" "$costs_cache/CTestCostData.txt"
fi
# The tests that cost most (CTest's average over its runs, wall seconds).
if [ -s "$costs" ]; then
  echo "slowest tests (average s):"
  # Only tests this tree still has: CTest keeps the times of tests that were
  # renamed or removed. (awk, not head, ends the list: it reads to the end,
  # so no stage of the pipe dies of a closed pipe under pipefail.)
  ctest -N | awk '$1 == "Test" && $2 ~ /^#/ { print $3 }' >"$costs.names" || true
  awk 'FNR == NR { known[$1] = 1; next }
    NF == 3 && $3 ~ /^[0-9.]+$/ && ($1 in known) { printf "%8.1f  %s\n", $3, $1 }' "$costs.names" "$costs" |
    sort -rn | awk 'NR <= 12'
  rm -f "$costs.names"
fi
# CTest runs a program's tests in groups (cmake/KaltorTestGroups.cmake); the
# tests themselves are counted from the results each group wrote.
if [ -d "$results" ]; then
  find "$results" -name '*.xml' -type f -print0 | xargs -0 -r cat | awk '
    /<testsuites / { processes++ }
    /<testsuites / && match($0, / tests="[0-9]+"/) { run += substr($0, RSTART + 8, RLENGTH - 9) }
    /<testsuites / && match($0, / failures="[0-9]+"/) { failed += substr($0, RSTART + 11, RLENGTH - 12) }
    /<testcase / && /result="skipped"/ { skipped++ }
    END { printf "tests: %d run in %d test processes, %d failed, %d skipped\n", run, processes, failed, skipped }'
fi
[ "$test_rc" = 0 ] || exit "$test_rc"
bash "$root/scripts/test-tsan.sh"
