#!/usr/bin/env bash
# Builds the libFuzzer targets that reach past the parsers (scenes, meshes,
# images and materials rendered through the engine or the kzr* calls) with
# clang and runs each for a while, one after another. They need the whole
# core and engine instrumented, a build of its own that the test suite does
# not make; fuzz/run.sh runs the parser targets.
#
#   bash fuzz/run-engine.sh [--build-only | --no-build] [seconds per target (default 180)] [target ...]
#
# Targets (the last five by default; the parser targets by name):
#   core-stb core-hdr core-exr core-tiff core-texture
#                  the core's image decoders on files in memory (8-bit formats,
#                  Radiance, OpenEXR, TIFF, DDS and KTX)
#   tarnel-stb tarnel-hdr tarnel-exr
#                  the engines' image readers, by file name through the registry
#   xml-material   the XML material import
#   materialx      the MaterialX reader and graph translation
#   cube ies       the .cube lookup-table and IES profile readers
#   texpayload     the texture payload of scene streams
#   lightrecords   the image-based and mesh light records of scene streams
#   matsection     the graph material system's record of scene streams
#   objmtl         the OBJ and MTL mesh-file readers
#   volumerecord   the heterogeneous volume record (sparse grids, remap
#                  curves) of scene streams
#   scenestream    whole scene streams read into a scene, written and read back
#   scenerender    scene streams loaded through the engine interface, written
#                  and read back, compiled and rendered at 8 x 8 on the CPU
#   objrender      the engine's OBJ (and MTL) import, rendered
#   matrender      the graph material record, compiled and evaluated by a
#                  render of a quad under each description it adds
#   kzrmesh        meshes from fuzzed arrays through kzr*, placed,
#                  subdivided and rendered
#   kzrimage       image files of every format through
#                  kzrContextCreateImageFromFileMemory into a texture and the
#                  environment light, rendered
#
# The last five need the whole core and first engine instrumented: they are
# built by the CMake project fuzz/engine (the kit's libraries as its
# subproject) in build/fuzz/engine, with FUZZ_JOBS (default 3) parallel jobs.
# kzrmesh and kzrimage go through the kzr* calls and run once per engine
# named in FUZZ_ENGINES (default "first second"), each engine with its own
# corpus; scenerender, objrender and matrender drive the first engine's own
# scene-stream, OBJ and material-record readers, which the second engine
# does not have.
#
# Needs clang with libFuzzer (Debian: apt-get install clang); ccache is used
# when present. Builds, seeds and corpora go to build/fuzz/ under the
# repository (FUZZ_OUT overrides); a finding leaves its input there as
# crash-*, leak-*, timeout-* or oom-* and makes the script fail.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="${FUZZ_OUT:-$ROOT/build/fuzz-engine}"
MODE=all
case "${1:-}" in
  --build-only) MODE=build; shift ;;
  --no-build) MODE=run; shift ;;
esac
SECONDS_PER_TARGET=180
if [[ "${1:-}" =~ ^[0-9]+$ ]]; then
  SECONDS_PER_TARGET="$1"
  shift
fi
ALL=(core-stb core-hdr core-exr core-tiff core-texture tarnel-stb tarnel-hdr tarnel-exr xml-material materialx
  cube ies texpayload lightrecords matsection objmtl volumerecord scenestream scenerender objrender matrender kzrmesh
  kzrimage)
TARGETS=("$@")
[ ${#TARGETS[@]} -eq 0 ] && TARGETS=(scenerender objrender matrender kzrmesh kzrimage)
# The host loads the first engine for any name but "second" (KzrHost.h), so
# a misspelt name would fuzz the first engine twice.
read -r -a ENGINES <<<"${FUZZ_ENGINES:-first second}"
for engine in "${ENGINES[@]}"; do
  case "$engine" in
    first|second) ;;
    *) echo "fuzz: unknown engine $engine in FUZZ_ENGINES (first, second)" >&2; exit 2 ;;
  esac
done

CXX="${CXX:-clang++}"
if ! command -v "$CXX" >/dev/null; then
  echo "fuzz: $CXX not found (apt-get install clang)" >&2
  exit 2
fi
LAUNCH=()
command -v ccache >/dev/null && LAUNCH=(ccache)

C="$ROOT/TarnelCommon"
T="$ROOT/Tarnel"
K="$ROOT/Kzr/Cache"
H="$ROOT/hostfiles"
M="$ROOT/materialfiles"
read -r -a EXR_CFLAGS <<<"$(pkg-config --cflags OpenEXR)"
read -r -a EXR_LIBS <<<"$(pkg-config --libs OpenEXR)"
FLAGS=(-std=c++20 -g -O1 -fno-sanitize-recover=undefined "-I$ROOT/include")

# Per target: extra compile flags, sources, libraries.
CORE_FLAGS=("-I$K" "-I$K/Decoders" "-I$H" "-I$ROOT/Kzr/Interface" "-I$ROOT/scenegraph" "${EXR_CFLAGS[@]}")
core_sources() { echo "$ROOT/fuzz/CoreImageDecoderFuzz.cpp" "$K"/Decoders/*.cpp "$H"/*.cpp; }
TARNEL_IMAGE_SOURCES=("$ROOT/fuzz/EngineImageReaderFuzz.cpp" "$H"/*.cpp "$C"/Image/ImageIo.cpp
  "$C"/Image/ImageIoFuncBase.cpp "$C"/Image/ImageIoStbi.cpp "$C"/Image/ImageIoHdrR.cpp "$C"/Image/ImageIoExr.cpp "$C"/Image/ExrChannels.cpp "$C"/Image/StbGuardedLoad.cpp
  "$C"/Image/ImageIoIes.cpp "$C"/Image/StbImpl.cpp "$C"/Image/TinyExrImpl.cpp "$C"/Image/JpegEncoder.cpp
  "$C"/Lut/CubeIoFunc.cpp "$C"/Lut/CubeParser.cpp "$C"/Lut/Lut.cpp
  "$C"/Ies/IESLightData.cpp "$C"/Util/ToString.cpp "$C"/Util/TextLines.cpp "$C"/Base/Allocator.cpp "$C"/Base/LogWriter.cpp "$C"/Base/LogFile.cpp
  "$C"/Base/ReferencedObject.cpp "$C"/Base/Lock.cpp "$C"/Base/Node.cpp "$C"/Base/Error.cpp)
TARNEL_FLAGS=("-I$C" "-I$H" "-I$ROOT/fuzz")
# The engine's scene objects with what they reach: lights and the material
# system reach the scene, shapes, textures and the texture system, and
# through those the image readers.
ENGINE_SCENE_SOURCES=("$T"/Material/GraphMaterialSystem/Graph*.cpp "$T"/Material/GraphMaterialSystem/ShaderNodeBase.cpp
  "$T"/Material/closures/*.cpp "$T"/Material/SimpleMaterialSystem/*.cpp "$T"/Material/DefaultMaterialSystem/*.cpp
  "$T"/EngineBase/PathSampling.cpp
  "$T"/Scene/Scene.cpp "$T"/Shape/*.cpp "$T"/Camera/*.cpp "$T"/Light/*.cpp "$T"/Volume/*.cpp
  $(ls "$T"/Texture/*.cpp | grep -v TextureExt2D) "$T"/Texture/TextureSystem/*.cpp "$T"/Cache/*.cpp "$T"/DataBuffer/*.cpp
  "$T/Tarnel/EngineServices.cpp" "$C"/Notify/*.cpp "$C/Serialization/SerializableNode.cpp" "$C/Base/Node.cpp"
  "$C/Base/ReferencedObject.cpp" "$C/Base/Lock.cpp" "$C/Base/Error.cpp" "$C/Base/LogWriter.cpp" "$C/Base/LogFile.cpp"
  "$C/Base/Allocator.cpp" "$C"/Base/Thread/*.cpp "$C"/Bvh/*.cpp "$C"/Sort/*.cpp "$C"/Color/*.cpp
  "$C"/Sampling/*.cpp "$C"/RayCast/*.cpp "$C"/Util/*.cpp "$C"/Lut/*.cpp "$C"/Ies/*.cpp "$H"/*.cpp
  "$C"/Image/{DxtCompressor,ImageIo,ImageIoFuncBase,ImageIoStbi,ImageIoHdrR,ImageIoExr,ExrChannels,StbGuardedLoad,ImageIoIes}.cpp
  "$C"/Image/{StbImpl,TinyExrImpl,JpegEncoder}.cpp "$T"/EngineBase/KernelSettings.cpp
  "$T"/ClKernels/EmbeddedSources.cpp "$T"/ClKernels/KernelSources.cpp "$OUT/TarnelEmbeddedKernels.cpp"
  "$ROOT"/kvn/*.cpp)

# The sources of one group share their objects; only the harness differs
# between the targets of a group, by the extension it names.
group_of() {
  case "$1" in
    core-*) echo core ;;
    tarnel-*) echo tarnel ;;
    *) echo "$1" ;;
  esac
}

group_flags() {
  case "$1" in
    core) echo "${CORE_FLAGS[@]}" ;;
    tarnel) echo "${TARNEL_FLAGS[@]}" ;;
    xml-material) echo "-I$M" "-I$ROOT/tests/materialfiles" "-I$ROOT/fuzz" ;;
    materialx) echo "-I$M" ;;
    cube|ies) echo "-I$C" ;;
    texpayload|objmtl|volumerecord) echo "-I$C" "-I$T" ;;
    lightrecords|matsection|scenestream) echo "-I$C" "-I$T" "-I$H" "-I$ROOT/scenegraph" "-I$ROOT" ;;
  esac
}

harness_flags() {
  case "$1" in
    core-stb) ;;
    core-hdr|tarnel-hdr) echo "-DFUZZ_EXTENSION=\".hdr\"" ;;
    core-exr|tarnel-exr) echo "-DFUZZ_EXTENSION=\".exr\"" ;;
    core-tiff) echo "-DFUZZ_EXTENSION=\".tif\"" ;;
    core-texture) echo "-DFUZZ_EXTENSION=\".dds\"" ;;
    tarnel-stb) echo "-DFUZZ_EXTENSION=\".png\"" ;;
    xml-material|materialx|cube|ies|texpayload|lightrecords|matsection|objmtl|volumerecord|scenestream) ;;
    scenerender|objrender|matrender|kzrmesh|kzrimage) ;;
    *) echo "fuzz: unknown target $1" >&2; exit 2 ;;
  esac
}

sources_for() {
  case "$1" in
    texpayload) echo "$ROOT/fuzz/TexturePayloadFuzz.cpp" "$T/Texture/Texture.cpp" \
            "$T/Texture/TextureMipmap.cpp" "$T/Texture/TextureBase.cpp" "$T/Texture/TextureBc.cpp" \
            "$T/Cache/FileCache.cpp" "$T/Cache/CacheFileIo.cpp" "$C/Image/DxtCompressor.cpp" "$C/Image/StbImpl.cpp" \
            "$C/Notify/Observable.cpp" "$C/Notify/Observer.cpp" \
            "$C/Serialization/SerializableNode.cpp" "$C/Base/Node.cpp" "$C/Base/ReferencedObject.cpp" \
            "$C/Base/Lock.cpp" "$C/Base/Error.cpp" "$C/Base/LogWriter.cpp" "$C/Base/LogFile.cpp" "$C/Base/Allocator.cpp" ;;
    lightrecords) echo "$ROOT/fuzz/LightRecordFuzz.cpp" "${ENGINE_SCENE_SOURCES[@]}" ;;
    matsection) echo "$ROOT/fuzz/MaterialSectionFuzz.cpp" "${ENGINE_SCENE_SOURCES[@]}" ;;
    scenestream) echo "$ROOT/fuzz/SceneStreamFuzz.cpp" "${ENGINE_SCENE_SOURCES[@]}" "$T"/Scene/{DataStream,SceneImpl,SceneSerialization}.cpp ;;
    objmtl) echo "$ROOT/fuzz/ObjMtlReaderFuzz.cpp" "$T"/MeshIo/{ObjReader,ObjTags,ObjMeshBuilder,MtlReader,TextFileLines}.cpp \
              "$T/Material/SimpleMaterialSystem/SimpleMaterial.cpp" "$C/Serialization/SerializableNode.cpp" \
              "$C/Base/Node.cpp" "$C/Base/ReferencedObject.cpp" "$C/Base/Lock.cpp" "$C/Base/Error.cpp" \
              "$C/Base/LogWriter.cpp" "$C/Base/LogFile.cpp" "$C/Base/Allocator.cpp" ;;
    volumerecord) echo "$ROOT/fuzz/VolumeRecordFuzz.cpp" "$T"/Volume/*.cpp "$C"/Notify/*.cpp \
                    "$C/Serialization/SerializableNode.cpp" "$C/Base/Node.cpp" "$C/Base/ReferencedObject.cpp" \
                    "$C/Base/Lock.cpp" "$C/Base/Error.cpp" "$C/Base/LogWriter.cpp" "$C/Base/LogFile.cpp" "$C/Base/Allocator.cpp" ;;
    core-*) core_sources ;;
    tarnel-*) echo "${TARNEL_IMAGE_SOURCES[@]}" ;;
    xml-material) echo "$ROOT/fuzz/XmlMaterialImportFuzz.cpp" "$M"/XmlMaterialImport.cpp "$M"/XmlNumberText.cpp \
                    "$M"/XmlValueReaders.cpp "$M"/KZRStringIDMapper.cpp ;;
    materialx) echo "$ROOT/fuzz/materialx/MaterialXFuzz.cpp" "$M"/KZRStringIDMapper.cpp \
                 "$M"/MatxCategoryNodeTypes.cpp "$M"/MatxCategoryRules.cpp "$M"/MatxChildIndex.cpp "$M"/MatxDocumentReader.cpp \
                 "$M"/MatxGraphTranslator.cpp "$M"/MatxLoader.cpp "$M"/MatxNode.cpp "$M"/MatxPaths.cpp ;;
    cube) echo "$ROOT/fuzz/CubeReaderFuzz.cpp" "$C"/Lut/CubeParser.cpp "$C"/Lut/CubeIoFunc.cpp "$C"/Util/TextLines.cpp "$C"/Lut/Lut.cpp \
            "$C"/Image/ImageIoFuncBase.cpp "$C"/Base/ReferencedObject.cpp "$C"/Base/Lock.cpp "$C"/Base/Node.cpp \
            "$C"/Base/Allocator.cpp ;;
    ies) echo "$ROOT/fuzz/IesReaderFuzz.cpp" "$C"/Ies/IESLightData.cpp "$C"/Util/ToString.cpp "$C"/Util/TextLines.cpp \
           "$C"/Base/Allocator.cpp ;;
  esac
}

libs_for() {
  case "$1" in
    core-*) echo "${EXR_LIBS[@]}" -ltiff ;;
    tarnel-*) echo -lImath-3_1 -lz ;;
    xml-material|materialx) echo -ltinyxml2 ;;
    cube|texpayload|objmtl) echo -lImath-3_1 ;;
    volumerecord) echo -lImath-3_1 -fopenmp ;;
    lightrecords|matsection|scenestream) echo -lImath-3_1 -losdCPU -lz -fopenmp -labsl_raw_hash_set -labsl_hash -labsl_city \
      -labsl_low_level_hash -ldl ;;
  esac
}

# The material type look-up of the material files answers an unknown name
# with the C enumeration's all-bits-set value, outside the enumerators by
# contract; clang's enum check would flag every such answer, so it alone is
# left out there.
sanitizers_for() {
  case "$1" in
    xml-material|materialx) echo "address,undefined -fno-sanitize=enum" ;;
    *) echo "address,undefined" ;;
  esac
}

# The targets built by the CMake project fuzz/engine.
ENGINE_TARGETS=" scenerender objrender matrender kzrmesh kzrimage "
is_engine_target() { [[ "$ENGINE_TARGETS" == *" $1 "* ]]; }

engine_configured=0
build_engine_target() {
  local san="-fsanitize=address,undefined"
  if [ $engine_configured = 0 ]; then
    CC="${CXX%++}" CXX="$CXX" cmake -S "$ROOT/fuzz/engine" -B "$OUT/engine" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      "-DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCH[*]:-}" "-DCMAKE_C_COMPILER_LAUNCHER=${LAUNCH[*]:-}" \
      "-DCMAKE_CXX_FLAGS=-gline-tables-only -O1 -w -fno-omit-frame-pointer -fsanitize=fuzzer-no-link $san -fno-sanitize-recover=undefined" \
      "-DCMAKE_C_FLAGS=-gline-tables-only -O1 -w -fsanitize=fuzzer-no-link $san" \
      -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=12 \
      "-DCMAKE_CXX_FLAGS_RELEASE=" "-DCMAKE_C_FLAGS_RELEASE=" \
      "-DCMAKE_SHARED_LINKER_FLAGS=-shared-libsan $san" "-DCMAKE_EXE_LINKER_FLAGS=-shared-libsan $san" >/dev/null
    engine_configured=1
  fi
  cmake --build "$OUT/engine" -j "${FUZZ_JOBS:-3}" --target "fuzz-$1"
  ln -sf "$OUT/engine/fuzz-$1" "$OUT/fuzz-$1"
}

declare -A BUILT=()
build() {
  if is_engine_target "$1"; then
    build_engine_target "$1"
    return
  fi
  local t="$1" group objects=() flags harness san first=1
  group="$(group_of "$t")"
  mkdir -p "$OUT/obj/$group" "$OUT/obj/$t"
  read -r -a flags <<<"$(group_flags "$group")"
  read -r -a harness <<<"$(harness_flags "$t")"
  read -r -a san <<<"$(sanitizers_for "$t")"
  for src in $(sources_for "$t"); do
    local o extra=()
    if [ $first = 1 ]; then
      o="$OUT/obj/$t/harness.o"
      extra=("${harness[@]}")
      first=0
    else
      o="$OUT/obj/$group/$(basename "${src%.cpp}").o"
    fi
    if [ -z "${BUILT[$o]:-}" ]; then
      "${LAUNCH[@]}" "$CXX" "${FLAGS[@]}" "-fsanitize=fuzzer-no-link,${san[0]}" "${san[@]:1}" "${flags[@]}" \
        "${extra[@]}" -w -c "$src" -o "$o"
      BUILT[$o]=1
    fi
    objects+=("$o")
  done
  # shellcheck disable=SC2046
  "$CXX" "-fsanitize=fuzzer,${san[0]}" "${objects[@]}" $(libs_for "$t") -o "$OUT/fuzz-$t"
}

# The image seeds are written by a small program of ours (fuzz/SeedFiles.cpp).
seed_images() {
  local objects=()
  for src in "$ROOT/fuzz/SeedFiles.cpp" "$ROOT/tests/Kzr/ImageFiles.cpp" "$ROOT/tests/Kzr/TiffFiles.cpp"; do
    objects+=("$OUT/obj/seed-$(basename "${src%.cpp}").o")
    "${LAUNCH[@]}" "$CXX" -std=c++20 -O1 -w "-I$ROOT/tests/Kzr" "${EXR_CFLAGS[@]}" -c "$src" -o "${objects[-1]}"
  done
  "$CXX" "${objects[@]}" "${EXR_LIBS[@]}" -ltiff -lz -o "$OUT/seed-files"
  rm -rf "$OUT/seeds"
  "$OUT/seed-files" "$OUT/seeds"
}

# Seeds: small valid inputs, so the fuzzer starts inside the grammar.
seed() {
  local dir="$OUT/corpus-$1"
  mkdir -p "$dir"
  case "$1" in
    core-*|tarnel-*)
      cp -n "$OUT/seeds/$1"/* "$dir"/ ;;
    xml-material)
      printf '<?xml version="1.0"?>\n<material name="m" version_exporter="10" version_kzr="0x200107" closure_node="c" displacement_node="d">\n    <description></description>\n    <node name="c" type="diffuse">\n        <param name="color" type="float4" value="0.5, 0.25, 1.5, 0.2"/>\n        <param name="normal" type="connection" value="t"/>\n    </node>\n    <node name="t" type="INPUT_TEXTURE">\n        <param name="data" type="file" value="a.png"/>\n        <param name="gamma" type="float" value="2.2"/>\n        <param name="tiling_u" type="float" value="2"/>\n    </node>\n    <node name="d" type="ARITHMETIC">\n        <param name="op" type="uint" value="3"/>\n    </node>\n</material>\n' \
        >"$dir/seed-material" ;;
    materialx)
      # shellcheck source=fuzz/materialx/seeds.sh
      source "$ROOT/fuzz/materialx/seeds.sh"
      seed_materialx "$dir" "$OUT/materialx.dict" ;;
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
    lightrecords)
      # Version 13 (first byte 7): an image-based light with importance
      # sampling on, a 4 x 4 float4 texture and an empty map.
      one='\x00\x00\x80\x3f'
      { printf '\x07'; printf "$one$one$one$one"; head -c 12 /dev/zero; printf "$one"; head -c 4 /dev/zero
        printf "$one"; printf '\x01\x00\x00\x00'; head -c 12 /dev/zero
        printf '\x04\x00\x00\x00\x04\x00\x00\x00\x10'; head -c 7 /dev/zero; printf '\x10'; head -c 7 /dev/zero
        for _ in $(seq 64); do printf "$one"; done; head -c 12 /dev/zero; } >"$dir/seed-ibl" ;;
    objmtl)
      # OBJ (first byte even) with groups, materials, corner forms and tags;
      # MTL (odd) with colours and map options.
      printf '\x00mtllib a.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 1\nvn 0 0 1\ng a\nusemtl m\nf 1/1/1 2/2/1 3/1/1 4/2/1\nf -3//1 -2//1 -1//1\nt crease 2/1/0 0 1 2.5\nt hole 1/0/0 0\ng b\nf 1 2 3\n' \
        >"$dir/seed-obj"
      printf '\x01newmtl a\nKd 1 0 0\nmap_Kd -s 2 2 1 tex.png\nmap_Bump b.png\nd 0.5\nnewmtl b\nNs 50\nmap_Ks -o 0.5 missing.png\n' \
        >"$dir/seed-mtl" ;;
    volumerecord)
      # A volume with an identity transform whose three channels each hold a
      # one-leaf grid of ones (a 64^3 box) and a two-sample curve.
      one='\x00\x00\x80\x3f'
      int3() { printf "\\x$1\\x00\\x00\\x00\\x$2\\x00\\x00\\x00\\x$3\\x00\\x00\\x00"; head -c 4 /dev/zero; }
      grid() {
        printf "$one$one$one$one"; head -c 16 /dev/zero; int3 40 40 40; int3 08 08 08; int3 01 01 01; int3 01 01 01
        printf '\x70\x00\x00\x00\x74\x00\x00\x00\x74\x08\x00\x00'; head -c 4 /dev/zero
        head -c 8 /dev/zero; for _ in $(seq 511); do printf '\xff\xff\xff\xff'; done
        for _ in $(seq 512); do printf '\x00\x3c'; done
      }
      curve() {
        printf "$one$one$one$one$one"; printf '\x02'; head -c 7 /dev/zero; printf '\x02'
        head -c 7 /dev/zero; head -c 16 /dev/zero; printf "$one$one$one"; head -c 4 /dev/zero
      }
      { head -c 16 /dev/zero; printf "$one$one$one$one"; head -c 12 /dev/zero; printf "$one"; head -c 4 /dev/zero
        printf "$one$one$one"; for _ in 1 2 3; do grid; curve; done; } >"$dir/seed-volume" ;;
    scenestream)
      # Empty scenes: start, environment (two null links), end; then the same
      # with the option block, and a stream with a point light record.
      hdr() { printf "\\x$1\\x00\\x$2\\x00"; head -c 12 /dev/zero; printf '\xfe\xc0\x00\x00\x0d\x00\x00\x00'; }
      { hdr 07 00; hdr 05 00; head -c 16 /dev/zero; hdr 08 00; } >"$dir/seed-empty"
      { hdr 07 00; hdr 05 00; head -c 16 /dev/zero; hdr 09 00; printf '\x17\xb7\xd1\x38\x04'; head -c 559 /dev/zero
        hdr 08 00; } >"$dir/seed-options"
      { hdr 07 00; hdr 01 00; head -c 116 /dev/zero; hdr 05 00; head -c 16 /dev/zero; hdr 08 00; } >"$dir/seed-light" ;;
    scenerender)
      # The scene-stream seeds, loaded and rendered this time, and a stream
      # whose material record holds the material-section seed's graph.
      seed scenestream >/dev/null
      cp -n "$OUT/corpus-scenestream"/seed-* "$dir"/
      seed matsection >/dev/null
      hdr() { printf "\\x$1\\x00\\x$2\\x00"; head -c 12 /dev/zero; printf '\xfe\xc0\x00\x00\x0d\x00\x00\x00'; }
      { hdr 07 00; hdr 03 00; tail -c +2 "$OUT/corpus-matsection/seed-v13"; hdr 05 00; head -c 16 /dev/zero; hdr 08 00; } \
        >"$dir/seed-material" ;;
    matrender)
      seed matsection >/dev/null
      cp -n "$OUT/corpus-matsection"/seed-* "$dir"/ ;;
    objrender)
      # A quad and a triangle with normals, uvs and a material library; a
      # subdivided cube corner; a face of five corners; a face naming
      # vertices that do not exist.
      printf 'mtllib a.mtl\nv -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\nvt 0 0\nvt 1 1\nvn 0 0 1\nusemtl m\nf 1/1/1 2/2/1 3/1/1 4/2/1\nf 1//1 2//1 3//1\n\0newmtl m\nKd 1 0 0\n' \
        >"$dir/seed-quad"
      printf 'v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nf 1 2 3 4\nf 1 4 5\nt crease 2/1/0 1 2 2.5\nt corner 1/1/0 3 4\n' \
        >"$dir/seed-subdivided"
      printf 'v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 2 0\nf 1 2 3 4 5\n' >"$dir/seed-pentagon"
      printf 'v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 2147483647\nf -5 1 2\n' >"$dir/seed-far-index" ;;
    kzrmesh)
      # Header: vertex, normal and uv counts, layers, uv dimension, vertex
      # and index strides, face count, lie; then one byte per face (0 mod 8:
      # a 32-bit size follows), the arrays, and the steps byte. Seeds: a
      # quad; a face of 5 over the quad's arrays; a face of INT_MAX; two of
      # INT_MAX; 2^32 + 4 vertices; 2^31 faces; a zero-scale transform; an
      # all -1 transform; subdivision 5; a vertex value past the vertices.
      quad_arrays() { printf '\xf0\xf0\x00\x10\xf0\x00\x10\x10\x00\xf0\x10\x00\x00\x01\x02\x03'; }
      header() { printf "\\x04\\x00\\x00\\x00\\x00\\x00\\x00\\x$1\\x$2"; }
      { header 01 00; printf '\x01'; quad_arrays; printf '\x00'; } >"$dir/seed-quad"
      { header 01 00; printf '\x00\x05\x00\x00\x00'; quad_arrays; printf '\x00'; } >"$dir/seed-five"
      { header 01 00; printf '\x00\xff\xff\xff\x7f'; quad_arrays; printf '\x00'; } >"$dir/seed-intmax"
      { header 02 00; printf '\x00\xff\xff\xff\x7f\x00\xff\xff\xff\x7f'; quad_arrays; printf '\x00'; } \
        >"$dir/seed-two-large"
      { header 01 01; printf '\x01'; quad_arrays; printf '\x00'; } >"$dir/seed-huge-vertices"
      { header 01 04; printf '\x01'; quad_arrays; printf '\x00'; } >"$dir/seed-huge-faces"
      one='\x00\x00\x80\x3f'; zero='\x00\x00\x00\x00'; minus='\x00\x00\x80\xbf'
      { header 01 00; printf '\x01'; quad_arrays; printf '\x01'; printf "$zero$zero$zero$zero$zero$one$zero$zero"
        printf "$zero$zero$one$zero$zero$zero$zero$one"; } >"$dir/seed-zero-scale"
      { header 01 00; printf '\x01'; quad_arrays; printf '\x01'; for _ in $(seq 16); do printf "$minus"; done; } \
        >"$dir/seed-minus-one"
      { header 01 00; printf '\x01'; quad_arrays; printf '\x04\x05'; } >"$dir/seed-subdivided"
      { header 01 00; printf '\x01'; quad_arrays; printf '\x08\x00\x09\x10\x10\x00'; } >"$dir/seed-vertex-value" ;;
    kzrimage)
      # The image seeds behind the byte that names their extension (the
      # order of the harness's list: 0 .png, 1 .jpg, 2 .bmp, 3 .tga, 4 .gif,
      # 8 .hdr, 9 .exr, 10 .tif, 12 .dds, 13 .ktx).
      prefixed() { { printf "\\x$1"; cat "$OUT/seeds/$2"; } >"$dir/seed-${2//\//-}"; }
      prefixed 00 tarnel-stb/png; prefixed 00 tarnel-stb/grey.png; prefixed 01 tarnel-stb/jpg
      prefixed 02 tarnel-stb/bmp; prefixed 02 tarnel-stb/bmp-negative-compression; prefixed 03 tarnel-stb/tga
      prefixed 04 tarnel-stb/gif; prefixed 08 core-hdr/hdr; prefixed 08 core-hdr/hdr-width-past-32-bits
      for f in zip piz tiled; do prefixed 09 "core-exr/$f"; done
      for f in rgb-lzw float bytes tiled; do prefixed 0a "core-tiff/$f"; done
      prefixed 0c core-texture/dds; prefixed 0c core-texture/dds-dx10; prefixed 0d core-texture/ktx ;;
    matsection)
      # Version 13 (first byte): a diffuse closure whose colour is a 0.5
      # constant, under one description; the same graph at version 2, by
      # type index, with a normal map on the closure's normal.
      name() { printf '%s' "$1"; head -c $((64 - ${#1})) /dev/zero; }
      id() { printf "\\x$1"; head -c 7 /dev/zero; }
      half='\x00\x00\x00\x3f\x00\x00\x00\x00'
      { printf '\x0d\x02\x00\x00\x00'; name NODE_CLOSURE_DIFFUSE; id 10; head -c 4 /dev/zero; id 20; head -c 40 /dev/zero
        name NODE_CONSTANT_TEXTURE; id 20; head -c 4 /dev/zero; for _ in 1 2 3 4; do printf "$half"; done
        head -c 16 /dev/zero; printf '\x01\x00\x00\x00'; id 40; id 10; head -c 24 /dev/zero; } >"$dir/seed-v13"
      { printf '\x02\x03\x00\x00\x00\x04\x00\x00\x00'; id 10; head -c 4 /dev/zero; id 30; id 20; head -c 32 /dev/zero
        printf '\x18\x00\x00\x00'; id 20; head -c 52 /dev/zero
        printf '\x23\x00\x00\x00'; id 30; head -c 4 /dev/zero; printf "$half"; head -c 40 /dev/zero
        printf '\x01\x00\x00\x00'; id 40; id 10; head -c 16 /dev/zero; } >"$dir/seed-v2" ;;
  esac
  echo "$dir"
}

mkdir -p "$OUT"
if [ "$MODE" != run ]; then
  # The engine's device sources, embedded as the library embeds them.
  mkdir -p "$OUT"
  cmake "-DOUTPUT=$OUT/TarnelEmbeddedKernels.cpp" "-DBASE=$T/ClKernels" \
    "-DINPUTS=$(find "$T/ClKernels" \( -name '*.h' -o -name '*.cl' \) ! -name EmbeddedSources.h | sort | paste -sd ';')" \
    -P "$ROOT/cmake/EmbedSources.cmake"
  for t in "${TARGETS[@]}"; do
    echo "fuzz: building $t"
    build "$t"
  done
fi
if [ "$MODE" != run ]; then
  mkdir -p "$OUT/obj"
  seed_images
fi
[ "$MODE" = build ] && exit 0
[ -d "$OUT/seeds" ] || { echo "fuzz: no seeds: build first" >&2; exit 2; }

for t in "${TARGETS[@]}"; do
  bin="$OUT/fuzz-$t"
  [ -x "$bin" ] || { echo "fuzz: $bin not built" >&2; exit 2; }
  corpus="$(seed "$t")"
  extra=()
  [ "$t" = materialx ] && extra=(-dict="$OUT/materialx.dict")
  engines=(first)
  case "$t" in kzrmesh|kzrimage) engines=("${ENGINES[@]}") ;; esac
  for engine in "${engines[@]}"; do
    env=()
    # The engine targets run on the shared sanitizer runtime, which the
    # dynamic loader places after libstdc++; the leak checker skips
    # thread-local storage as the test suite's does (plug-ins are unloaded).
    is_engine_target "$t" && env=("ASAN_OPTIONS=verify_asan_link_order=0:${ASAN_OPTIONS:-}"
      "LSAN_OPTIONS=use_tls=0:suppressions=$ROOT/fuzz/engine/lsan.supp:print_suppressions=0:${LSAN_OPTIONS:-}"
      "KZR_FUZZ_ENGINE=$engine")
    # Each engine grows a corpus of its own from the same seeds.
    run_corpus="$corpus"
    if [ "$engine" != first ]; then
      run_corpus="$corpus-$engine"
      mkdir -p "$run_corpus"
      cp -n "$corpus"/seed-* "$run_corpus"/ 2>/dev/null || true
    fi
    echo "fuzz: running $t ($engine engine) for ${SECONDS_PER_TARGET}s"
    start=$(date +%s)
    (cd "$OUT" && env "${env[@]}" "$bin" -max_total_time="$SECONDS_PER_TARGET" -max_len=65536 -rss_limit_mb=2048 \
       -timeout=20 -print_final_stats=1 "${extra[@]}" "$run_corpus")
    echo "fuzz: $t ($engine engine) ran $(( $(date +%s) - start ))s without findings"
  done
done
