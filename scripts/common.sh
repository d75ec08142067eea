# Sourced by the build and test scripts.

# Parallel jobs: CMAKE_BUILD_PARALLEL_LEVEL when set (the variable CMake and
# CTest users already know), otherwise every core.
kaltor_jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

# kaltor_phase NAME COMMAND...: runs COMMAND and prints how long it took, in
# wall-clock seconds and in CPU seconds of the command and its children.
kaltor_phase() {
  local name="$1"
  shift
  local TIMEFORMAT="== phase ${name}: %R s wall, %U s user, %S s sys"
  time "$@"
}
