#!/usr/bin/env bash
# Builds the libFuzzer targets of the file readers with clang and runs each
# for a while. Not part of the CMake build or of CI.
#
#   bash fuzz/run.sh [seconds per target (default 180)] [target ...]
#
# Targets: cube (the .cube lookup-table reader), ies (the IES profile reader),
# texpayload (the texture payload of scene streams).
# Needs clang with libFuzzer (Debian: apt-get install clang). Builds and
# corpora go to build/fuzz/ under the repository; a crash leaves its input
# there as crash-*.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="${FUZZ_OUT:-$ROOT/build/fuzz}"
SECONDS_PER_TARGET="${1:-180}"
shift || true
TARGETS=("$@")
[ ${#TARGETS[@]} -eq 0 ] && TARGETS=(cube ies)

CXX="${CXX:-clang++}"
if ! command -v "$CXX" >/dev/null; then
  echo "fuzz: $CXX not found (apt-get install clang)" >&2
  exit 2
fi

C="$ROOT/TarnelCommon"
T="$ROOT/Tarnel"
CXXFLAGS=(-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
  -I"$C" -I"$T" -I"$ROOT/include")
COMMON=("$C/Base/Allocator.cpp")

sources_for() {
  case "$1" in
    cube) echo "$ROOT/fuzz/CubeReaderFuzz.cpp" "$C/Lut/CubeParser.cpp" "$C/Lut/CubeIoFunc.cpp" \
            "$C/Lut/Lut.cpp" "$C/Image/ImageIoFuncBase.cpp" "$C/Base/ReferencedObject.cpp" \
            "$C/Base/Lock.cpp" "$C/Base/Node.cpp" ;;
    ies) echo "$ROOT/fuzz/IesReaderFuzz.cpp" "$C/Ies/IESLightData.cpp" "$C/Util/ToString.cpp" ;;
    texpayload) echo "$ROOT/fuzz/TexturePayloadFuzz.cpp" "$T/Texture/Texture.cpp" \
            "$T/Texture/TextureMipmap.cpp" "$T/Texture/TextureBase.cpp" "$T/Cache/FileCache.cpp" \
            "$T/Tarnel/EngineServices.cpp" "$C/Notify/Observable.cpp" "$C/Notify/Observer.cpp" \
            "$C/Serialization/SerializableNode.cpp" "$C/Base/Node.cpp" "$C/Base/ReferencedObject.cpp" \
            "$C/Base/Lock.cpp" "$C/Base/Error.cpp" "$C/Base/LogWriter.cpp" ;;
    *) echo "fuzz: unknown target $1" >&2; exit 2 ;;
  esac
}

# Seeds: small valid inputs, so the fuzzer starts inside the grammar.
seed() {
  local dir="$OUT/corpus-$1"
  mkdir -p "$dir"
  case "$1" in
    cube)
      printf 'TITLE "t"\n# c\nLUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n' \
        >"$dir/seed-2"
      printf 'LUT_3D_SIZE 1\r\n0.5 0.25 0.125\r\n' >"$dir/seed-1" ;;
    ies)
      printf 'IESNA:LM-63-2002\n[TEST] t\n[MORE] m\nTILT=NONE\n1 1000 1 3 2 1 2 0 0 0\n1 1 100\n0 45 90\n0 90\n100 80 60\n90 70 50\n' \
        >"$dir/seed-quadrant"
      printf 'IESNA91\r\nTILT=NONE\r\n1,1000,2,2,1,1,2,0,0,0\r\n1,1,100\r\n-90,90\r\n0\r\n10,20\r\n' \
        >"$dir/seed-crlf" ;;
    texpayload)
      # Version 2 (first byte even): an 8 x 4 level of 32 texels; version 1: 1 x 1.
      { printf '\x00\x08\x00\x00\x00\x04\x00\x00\x00\x20'; head -c 15 /dev/zero; head -c 512 /dev/zero; } \
        >"$dir/seed-tiled"
      { printf '\x01\x01\x00\x00\x00\x01\x00\x00\x00\x01'; head -c 15 /dev/zero; head -c 16 /dev/zero; } \
        >"$dir/seed-untiled" ;;
  esac
  echo "$dir"
}

mkdir -p "$OUT"
for t in "${TARGETS[@]}"; do
  bin="$OUT/fuzz-$t"
  echo "fuzz: building $t"
  # shellcheck disable=SC2046
  "$CXX" "${CXXFLAGS[@]}" $(sources_for "$t") "${COMMON[@]}" -lImath-3_1 -o "$bin"
  corpus="$(seed "$t")"
  echo "fuzz: running $t for ${SECONDS_PER_TARGET}s"
  start=$(date +%s)
  (cd "$OUT" && "$bin" -max_total_time="$SECONDS_PER_TARGET" -max_len=65536 -rss_limit_mb=2048 \
     -timeout=20 -print_final_stats=1 "$corpus")
  echo "fuzz: $t ran $(( $(date +%s) - start ))s without findings"
done
