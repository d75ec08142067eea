# Sourced by the build and test scripts.

# Parallel jobs: CMAKE_BUILD_PARALLEL_LEVEL when set (the variable CMake and
# CTest users already know), otherwise every core, but no more than the
# available memory holds at about 1.5 GB per compile of a unity batch.
kaltor_default_jobs() {
  local cores mem_kb by_memory
  cores="$(nproc)"
  mem_kb="$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo 2>/dev/null)"
  if [ -n "$mem_kb" ]; then
    by_memory=$(( mem_kb / 1572864 ))
    [ "$by_memory" -lt 1 ] && by_memory=1
    [ "$by_memory" -lt "$cores" ] && cores="$by_memory"
  fi
  echo "$cores"
}
kaltor_jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(kaltor_default_jobs)}"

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
# The scripts that install the dependencies call kaltor_find_compiler_cache
# again afterwards, so that a fresh machine's first build compiles through the
# ccache it has just installed.
kaltor_launcher_args=()
kaltor_find_compiler_cache() {
  [ ${#kaltor_launcher_args[@]} -eq 0 ] || return 0
  [ "${KALTOR_CCACHE:-1}" != 0 ] && command -v ccache >/dev/null || return 0
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
  export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
  # A miss then costs the compile alone: the object's header list comes from
  # the compiler's dependency file (every tree compiles with -MD) instead of
  # a second, preprocessing run of the compiler.
  if [ -z "${CCACHE_DEPEND:-}" ] && [ -z "${CCACHE_NODEPEND:-}" ]; then
    export CCACHE_DEPEND=true
  fi
  kaltor_launcher_args=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
}
kaltor_find_compiler_cache

# Every phase appends "name wall cpu hits misses" to this file; the first
# script that runs (.ci/run, or test.sh alone) creates it and prints the table
# at its end. The compiler cache's hits and misses of each phase are counted
# from ccache's log of this run (CCACHE_STATSLOG, unless the caller set it).
if [ -z "${KALTOR_PHASE_LOG:-}" ]; then
  KALTOR_PHASE_LOG="$(mktemp)"
  export KALTOR_PHASE_LOG
  kaltor_phase_log_owner=1
  # Made whenever the cache may be used: on a fresh machine ccache is
  # installed only after this (kaltor_find_compiler_cache above).
  if [ "${KALTOR_CCACHE:-1}" != 0 ] && [ -z "${CCACHE_STATSLOG:-}" ]; then
    CCACHE_STATSLOG="$(mktemp)"
    export CCACHE_STATSLOG
    kaltor_stats_log_owner=1
  fi
else
  kaltor_phase_log_owner=0
fi

# Compiles the cache served and compiles it missed so far in this run (two
# numbers; 0 0 without a stats log).
kaltor_cache_counts() {
  if [ -n "${CCACHE_STATSLOG:-}" ] && [ -f "$CCACHE_STATSLOG" ]; then
    awk '$1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { h++ } $1 == "cache_miss" { m++ }
      END { printf "%d %d\n", h, m }' "$CCACHE_STATSLOG"
  else
    echo "0 0"
  fi
}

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
  local t0 c0 t1 c1 wall cpu h0 m0 h1 m1 cache="" rc=0
  t0="$(date +%s.%N)"
  kaltor_children_cpu c0
  read -r h0 m0 < <(kaltor_cache_counts)
  "$@" || rc=$?
  t1="$(date +%s.%N)"
  kaltor_children_cpu c1
  read -r h1 m1 < <(kaltor_cache_counts)
  wall="$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.0f", b - a }')"
  cpu="$(awk -v a="$c0" -v b="$c1" 'BEGIN { printf "%.0f", b - a }')"
  h1=$((h1 - h0))
  m1=$((m1 - m0))
  [ $((h1 + m1)) -gt 0 ] && cache=", compiler cache ${h1} hits, ${m1} misses"
  echo "== phase ${name}: ${wall} s wall, ${cpu} s CPU (user + sys)${cache}$([ $rc -ne 0 ] && echo ", failed ($rc)")"
  echo "$name $wall $cpu $h1 $m1" >>"$KALTOR_PHASE_LOG"
  return $rc
}

# Prints the phases run so far as a table, when this script made the log.
kaltor_phase_table() {
  [ "$kaltor_phase_log_owner" = 1 ] || return 0
  awk -v jobs="$kaltor_jobs" -v cores="$(nproc)" '
    function cache(h, m) { return h + m > 0 ? sprintf("%d/%d (%.0f %%)", h, h + m, 100 * h / (h + m)) : "" }
    BEGIN { printf "\n%-20s %10s %10s   %s\n", "phase", "wall s", "CPU s", "compiler cache hits" }
    { printf "%-20s %10d %10d   %s\n", $1, $2, $3, cache($4, $5); w += $2; c += $3; h += $4; m += $5 }
    END { printf "%-20s %10d %10d   %s   (%d cores, %d jobs)\n", "total", w, c, cache(h, m), cores, jobs }' "$KALTOR_PHASE_LOG"
  rm -f "$KALTOR_PHASE_LOG"
  [ "${kaltor_stats_log_owner:-0}" = 1 ] && rm -f "$CCACHE_STATSLOG"
  return 0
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
