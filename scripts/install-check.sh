#!/usr/bin/env bash
# Builds the Release tree (the libraries, the benchmarks and the sample host:
# the one Release build, shared with build.sh), installs the libraries into a
# temporary prefix and builds and runs hosts against that prefix: a CMake
# project with find_package(Kaltor), a C program built with pkg-config and a
# C program that makes the learned filters with LD_LIBRARY_PATH unset. Then
# configures a parent project that adds the kit with add_subdirectory, and
# builds and runs the programs of the README and of docs/ from their text.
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

  # The learned filters find the inference library beside libFerrow; the
  # host is linked with a RUNPATH, which covers its own libraries only.
  cc -std=c11 -Wall -Wextra -Werror -o "$work/learned-host" "$hosts/learned-filters-host/host.c" \
    -I"$prefix/include/Kaltor" -L"$prefix/lib" -lFerrow -Wl,--enable-new-dtags,-rpath,"$prefix/lib"
  (cd "$work" && env -u LD_LIBRARY_PATH KVN_CPU_AS_GPU=1 "$work/learned-host")

  # The kit as a sub-project: configured only, its checks run at configure time.
  cmake -S "$hosts/subproject" -B "$work/subproject" -G Ninja -DKALTOR_SOURCE_DIR="$(cd "$hosts/../.." && pwd)" >/dev/null
  echo "subproject: the kit adds its libraries only"
' install-hosts "$hosts" "$prefix" "$work"

# The README's and the guides' programs, built with their own compile lines
# and run. Their compiled OpenCL programs are kept in the user's cache, as
# the tests' are.
doc_cache="$(kaltor_user_cache_dir doc-programs)"
[ -n "$doc_cache" ] || doc_cache="$work/doc-cache"
kaltor_phase doc-programs env KVN_CPU_AS_GPU=1 HOME="$doc_cache" POCL_CACHE_DIR="$doc_cache/pocl" \
  bash "$hosts/doc-programs.sh" "$prefix" "$work/doc-programs" "$root/README.md" "$root"/docs/*.md
