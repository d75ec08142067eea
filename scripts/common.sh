# Sourced by the build and test scripts.

# Parallel jobs: CMAKE_BUILD_PARALLEL_LEVEL when set (the variable CMake and
# CTest users already know), otherwise every core.
kaltor_jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

# A folder of the user's cache (under $XDG_CACHE_HOME, else ~/.cache) that
# outlives the build trees, printed for the name $1; nothing is printed when
# there is none that is safe to use. What is read from it (compiled kernels)
# is loaded as it stands, so the folder and its parents up to the cache root
# must be real folders owned by this user that no one else can write to.
kaltor_user_cache_dir() {
  local base="${XDG_CACHE_HOME:-}"
  [ -n "$base" ] || base="${HOME:+$HOME/.cache}"
  base="${base%/}"
  [ -n "$base" ] && [ "${base#/}" != "$base" ] || return 0
  local dir="$base/kaltor/$1"
  (umask 077 && mkdir -p "$dir") 2>/dev/null || return 0
  local d="$dir" uid owner mode
  uid="$(id -u)"
  while :; do
    [ -d "$d" ] && [ ! -L "$d" ] || return 0
    read -r owner mode < <(stat -c '%u %a' "$d") || return 0
    [ "$owner" = "$uid" ] && [ $((8#$mode & 8#022)) -eq 0 ] || return 0
    [ "$d" = "$base" ] || [ "$d" = / ] && break
    d="$(dirname "$d")"
  done
  echo "$dir"
}

# Compiler cache: with ccache on the machine (KALTOR_CCACHE=0 turns it off),
# every tree compiles through it. Paths are hashed relative to the checkout,
# so a fresh clone finds the objects an earlier checkout left in the cache
# (ccache's own folder, ~/.cache/ccache unless CCACHE_DIR says otherwise).
kaltor_launcher_args=()
if [ "${KALTOR_CCACHE:-1}" != 0 ] && command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
  export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
  kaltor_launcher_args=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# Every phase appends "name wall cpu" to this file; the first script that
# runs (.ci/run, or test.sh alone) creates it and prints the table at its end.
if [ -z "${KALTOR_PHASE_LOG:-}" ]; then
  KALTOR_PHASE_LOG="$(mktemp)"
  export KALTOR_PHASE_LOG
  kaltor_phase_log_owner=1
else
  kaltor_phase_log_owner=0
fi

# CPU seconds (user + system) of this shell's finished children, into the
# variable named by $1 (`times` must run in this shell, not a subshell).
kaltor_children_cpu() {
  local t
  t="$(mktemp)"
  times >"$t"
  printf -v "$1" '%s' "$(awk 'NR == 2 {
    s = 0
    for (i = 1; i <= 2; ++i) { split($i, p, "m"); sub("s", "", p[2]); s += p[1] * 60 + p[2] }
    printf "%.1f", s
  }' "$t")"
  rm -f "$t"
}

# kaltor_phase NAME COMMAND...: runs COMMAND and prints how long it took, in
# wall-clock seconds and in CPU seconds of the command and its children. On a
# loaded machine the CPU seconds are the figure to compare.
kaltor_phase() {
  local name="$1"
  shift
  local t0 c0 t1 c1 wall cpu rc=0
  t0="$(date +%s.%N)"
  kaltor_children_cpu c0
  "$@" || rc=$?
  t1="$(date +%s.%N)"
  kaltor_children_cpu c1
  wall="$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.0f", b - a }')"
  cpu="$(awk -v a="$c0" -v b="$c1" 'BEGIN { printf "%.0f", b - a }')"
  echo "== phase ${name}: ${wall} s wall, ${cpu} s CPU (user + sys)$([ $rc -ne 0 ] && echo ", failed ($rc)")"
  echo "$name $wall $cpu" >>"$KALTOR_PHASE_LOG"
  return $rc
}

# Prints the phases run so far as a table, when this script made the log.
kaltor_phase_table() {
  [ "$kaltor_phase_log_owner" = 1 ] || return 0
  awk -v jobs="$kaltor_jobs" -v cores="$(nproc)" '
    BEGIN { printf "\n%-20s %10s %10s\n", "phase", "wall s", "CPU s" }
    { printf "%-20s %10d %10d\n", $1, $2, $3; w += $2; c += $3 }
    END { printf "%-20s %10d %10d   (%d cores, %d jobs)\n", "total", w, c, cores, jobs }' "$KALTOR_PHASE_LOG"
  rm -f "$KALTOR_PHASE_LOG"
}

# The one Release tree: the libraries, the benchmarks and the sample host,
# for run-sample.sh, bench.sh and the install check alike.
kaltor_release_build_dir() {
  echo "${KALTOR_RELEASE_BUILD_DIR:-$root/build/release}"
}
kaltor_configure_release() {
  cmake -S "$root" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DKALTOR_BUILD_TESTS=OFF -DKALTOR_BUILD_BENCH=ON -DKALTOR_BUILD_EXAMPLES=ON "${kaltor_launcher_args[@]}"
}
