#!/usr/bin/env bash
# Builds the Release tree (the libraries, the benchmarks and the sample host:
# the one Release build, shared with build.sh), installs the libraries into a
# temporary prefix and builds and runs two hosts against that prefix: a CMake
# project with find_package(Kaltor) and a C program built with pkg-config.
# Then configures a parent project that adds the kit with add_subdirectory.
# CMAKE_BUILD_PARALLEL_LEVEL sets the number of parallel jobs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/common.sh"
build="$(kaltor_release_build_dir)"
work="$(mktemp -d)"
trap 'rm -rf "$work"; kaltor_phase_table' EXIT
prefix="$work/prefix"

kaltor_phase release-configure kaltor_configure_release "$build"
kaltor_phase release-build cmake --build "$build" -j "$kaltor_jobs"
cmake --install "$build" --prefix "$prefix"

hosts="$root/tests/install"
kaltor_phase install-hosts bash -euo pipefail -c '
  hosts="$1"; prefix="$2"; work="$3"
  # A CMake project that finds the installed package.
  cmake -S "$hosts/cmake-host" -B "$work/cmake-host" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix"
  cmake --build "$work/cmake-host"
  "$work/cmake-host/kaltor_cmake_host"

  # A C program built with pkg-config alone.
  pc="$(dirname "$(find "$prefix" -name kaltor64.pc -print -quit)")"
  export PKG_CONFIG_PATH="$pc"
  # shellcheck disable=SC2046
  cc -std=c11 -Wall -Wextra -Werror -o "$work/c-host" "$hosts/pkgconfig-host/host.c" \
    $(pkg-config --cflags --libs kaltor64)
  LD_LIBRARY_PATH="$(pkg-config --variable=libdir kaltor64)" "$work/c-host"

  # The kit as a sub-project: configured only, its checks run at configure time.
  cmake -S "$hosts/subproject" -B "$work/subproject" -G Ninja -DKALTOR_SOURCE_DIR="$(cd "$hosts/../.." && pwd)" >/dev/null
  echo "subproject: the kit adds its libraries only"
' install-hosts "$hosts" "$prefix" "$work"
