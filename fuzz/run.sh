#!/usr/bin/env bash
# Builds the libFuzzer targets of the file readers with clang (the fuzz
# project, fuzz/CMakeLists.txt; its targets are listed in fuzz/Targets.cmake)
# and runs each for a while, one after another.
#
#   bash fuzz/run.sh [--build-only | --seeds-only | --no-build] [seconds per target (default 180)] [target ...]
#
# --build-only builds the targets and writes the image seeds; --seeds-only
# writes the seeds of targets already built (the test suite's build builds
# them); --no-build runs targets already built and seeded.
#
# Targets (all of them by default):
#   core-stb core-hdr core-exr core-tiff core-texture
#                  the core's image decoders on files in memory (8-bit formats,
#                  Radiance, OpenEXR, TIFF, DDS and KTX)
#   tarnel-stb tarnel-hdr tarnel-exr
#                  the engines' image readers, by file name through the registry
#   next-dds next-ktx next-tif next-exr
#                  the second engine's DDS, KTX, TIFF and OpenEXR readers, by
#                  file name through its registry
#   lpe            a frame buffer's light path expression (translation and
#                  automaton)
#   texrecord      the build-cache record of a compiled image texture
#   ferrow-stb ferrow-hdr ferrow-exr
#                  the image-filter library's image file loader
#   ferrow-kernelcode  the image-filter library's kernel code parser and
#                  fusion texts
#   xml-material   the XML material import
#   materialx      the MaterialX reader and graph translation
#   mtlx-loader    the document side of the second engine's MaterialX loader
#   cube ies       the .cube lookup-table and IES profile readers
#   texpayload     the texture payload of scene streams
#   lightrecords   the image-based and mesh light records of scene streams
#   matsection     the graph material system's record of scene streams
#   objmtl         the OBJ and MTL mesh-file readers
#   volumerecord   the heterogeneous volume record (sparse grids, remap
#                  curves) of scene streams
#   scenestream    whole scene streams read into a scene, written and read back
#   tensorflow     the inference library's TensorFlow graph importer on binary
#                  and text graphs
#   kernels-cache  the inference library's kernel binary cache files
#   onnx           the inference library's ONNX importer on binary and text
#                  models (seeded from Debian's libonnx-testdata when present)
#   tensorfile     the inference sample's reader of stored tensors (seeded
#                  from libonnx-testdata's input and output files when present)
#
# Needs clang with libFuzzer (Debian: apt-get install clang); ccache is used
# when present. Builds, seeds and corpora go to build/fuzz/ under the
# repository (FUZZ_OUT overrides); a finding leaves its input there as
# crash-*, leak-*, timeout-* or oom-* and makes the script fail.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="${FUZZ_OUT:-$ROOT/build/fuzz}"
MODE=all
case "${1:-}" in
  --build-only) MODE=build; shift ;;
  --seeds-only) MODE=seeds; shift ;;
  --no-build) MODE=run; shift ;;
esac
SECONDS_PER_TARGET=180
if [[ "${1:-}" =~ ^[0-9]+$ ]]; then
  SECONDS_PER_TARGET="$1"
  shift
fi

CXX="${CXX:-clang++}"
if [ "$MODE" = all ] || [ "$MODE" = build ]; then
  if ! command -v "$CXX" >/dev/null; then
    echo "fuzz: $CXX not found (apt-get install clang)" >&2
    exit 2
  fi
  launch=()
  command -v ccache >/dev/null && launch=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  cc="${CXX/%clang++/clang}"
  cmake -S "$ROOT/fuzz" -B "$OUT" -G Ninja "-DCMAKE_CXX_COMPILER=$CXX" "-DCMAKE_C_COMPILER=$cc" "${launch[@]}" >/dev/null
  echo "fuzz: building the targets in $OUT"
  cmake --build "$OUT" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
fi
[ -f "$OUT/targets.txt" ] || { echo "fuzz: nothing built in $OUT: build first" >&2; exit 2; }
mapfile -t ALL <"$OUT/targets.txt"
TARGETS=("$@")
[ ${#TARGETS[@]} -eq 0 ] && TARGETS=("${ALL[@]}")

# The image seeds are written by a small program of ours (fuzz/SeedFiles.cpp,
# built with the targets).
seed_images() {
  [ -x "$OUT/seed-files" ] || { echo "fuzz: $OUT/seed-files not built" >&2; exit 2; }
  rm -rf "$OUT/seeds.new"
  "$OUT/seed-files" "$OUT/seeds.new"
  rm -rf "$OUT/seeds"
  mv "$OUT/seeds.new" "$OUT/seeds"
}

# Seeds: small valid inputs, so the fuzzer starts inside the grammar.
seed() {
  local dir="$OUT/corpus-$1"
  mkdir -p "$dir"
  case "$1" in
    core-*|tarnel-*|next-*)
      cp -n "$OUT/seeds/$1"/* "$dir"/ ;;
    ferrow-*)
      cp -n "$OUT/seeds/tarnel-${1#ferrow-}"/* "$dir"/ ;;
    xml-material)
      printf '<?xml version="1.0"?>\n<material name="m" version_exporter="10" version_kzr="0x200107" closure_node="c" displacement_node="d">\n    <description></description>\n    <node name="c" type="diffuse">\n        <param name="color" type="float4" value="0.5, 0.25, 1.5, 0.2"/>\n        <param name="normal" type="connection" value="t"/>\n    </node>\n    <node name="t" type="INPUT_TEXTURE">\n        <param name="data" type="file" value="a.png"/>\n        <param name="gamma" type="float" value="2.2"/>\n        <param name="tiling_u" type="float" value="2"/>\n    </node>\n    <node name="d" type="ARITHMETIC">\n        <param name="op" type="uint" value="3"/>\n    </node>\n</material>\n' \
        >"$dir/seed-material" ;;
    materialx)
      # shellcheck source=fuzz/materialx/seeds.sh
      source "$ROOT/fuzz/materialx/seeds.sh"
      seed_materialx "$dir" "$OUT/materialx.dict" ;;
    mtlx-loader)
      printf '<?xml version="1.0"?>\n<materialx version="1.38">\n<nodegraph name="g">\n<surface name="s" type="surfaceshader"><input name="bsdf" type="BSDF" nodename="b"/></surface>\n<dielectric_brdf name="b" type="BSDF"><input name="ior" type="float" value="1.5"/><input name="tint" type="color3" nodename="m"/><input name="normal" type="vector3"/></dielectric_brdf>\n<multiply name="m" type="color3"><input name="in1" type="color3" nodename="i"/><input name="in2" type="color3" value="1,2,3,4,5"/></multiply>\n<image name="i" type="color3"><parameter name="file" type="filename" value="t.<UDIM>.png"/><parameter name="uaddressmode" type="string" value="mirror"/></image>\n<nodegraph name="inner"><add name="a" type="color3"><input name="in1" nodename="m"/></add></nodegraph>\n</nodegraph>\n</materialx>\n' \
        >"$dir/seed-graph" ;;
    texrecord)
      # Version 1, 4 x 4, one level at word 0, type 1 (RGBA8), 4 channels, one block.
      { printf '\x01\x00\x00\x00\x04\x00\x00\x00\x04\x00\x00\x00'; head -c 32 /dev/zero
        printf '\x01\x00\x00\x00\x02\x00\x00\x00\x04\x00\x00\x00'; head -c 16 /dev/zero; } >"$dir/seed-4x4" ;;
    lpe)
      printf 'C.*L' >"$dir/seed-any"
      printf 'C<RD>[RT]*L' >"$dir/seed-groups" ;;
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
    tensorfile)
      # A float tensor of sizes 1 x 2 with its floats packed (name "t").
      printf '\x08\x01\x08\x02\x10\x01\x22\x08\x00\x00\x80\x3f\x00\x00\x00\x40\x42\x01t' >"$dir/seed-packed"
      local pb
      for pb in /usr/share/libonnx-testdata/data/node/test_{relu,add,conv_with_strides_padding,softmax_axis_1}/test_data_set_0/*.pb; do
        [ -f "$pb" ] && [ "$(stat -c %s "$pb")" -le 60000 ] || continue
        cp "$pb" "$dir/seed-$(basename "$(dirname "$(dirname "$pb")")")-$(basename "$pb")"
      done ;;
    onnx)
      # The published ONNX test models of the operators the importer
      # translates, each as a binary (first byte 0) and a text model (1).
      local data=/usr/share/libonnx-testdata/data/node model name
      for model in "$data"/test_{relu,add,sub,mul,div,sigmoid,tanh,exp,identity,dropout_default,softmax_axis_1,conv_with_strides_*,maxpool_2d_*,averagepool_2d_*,globalaveragepool,reduce_*_keepdims_example,argmax_default_axis_example,concat_*,matmul_*,elu,leakyrelu,selu,thresholdedrelu,clip_splitbounds,depthtospace_example,spacetodepth_example,transpose_all_permutations_0,squeeze,slice_*,resize_*_sizes_*,reshape_*,gemm_*,constant,lrn,pad,batchnorm_*,cast_*,convtranspose*,upsample_nearest}/model.onnx; do
        [ -f "$model" ] && [ "$(stat -c %s "$model")" -le 60000 ] || continue
        name="$(basename "$(dirname "$model")")"
        { printf '\x00'; cat "$model"; } >"$dir/seed-$name"
        if command -v protoc >/dev/null; then
          { printf '\x01'; protoc --decode=onnx.ModelProto -I /usr/include onnx/onnx.proto <"$model"; } \
            >"$dir/seed-$name.txt" 2>/dev/null || rm -f "$dir/seed-$name.txt"
        fi
      done
      # A small network written as text: Conv with bias, Relu, MaxPool.
      printf '\x01ir_version: 7\ngraph {\n  node { input: "x" input: "w" input: "b" output: "c" op_type: "Conv"\n    attribute { name: "strides" ints: 1 ints: 1 type: INTS } }\n  node { input: "c" output: "r" op_type: "Relu" }\n  node { input: "r" output: "p" op_type: "MaxPool"\n    attribute { name: "kernel_shape" ints: 2 ints: 2 type: INTS }\n    attribute { name: "strides" ints: 2 ints: 2 type: INTS } }\n  initializer { dims: 1 dims: 1 dims: 1 dims: 1 data_type: 1 name: "w" float_data: 2 }\n  initializer { dims: 1 data_type: 1 name: "b" float_data: 1 }\n  input { name: "x" type { tensor_type { elem_type: 1 shape { dim { dim_value: 1 } dim { dim_value: 1 } dim { dim_value: 4 } dim { dim_value: 4 } } } } }\n}\n' \
        >"$dir/seed-cnn.txt"
      # One model per operator with a parser of its own.
      # shellcheck source=fuzz/onnx/seeds.sh
      source "$ROOT/fuzz/onnx/seeds.sh"
      seed_onnx_parsers "$dir" ;;
    ferrow-kernelcode)
      # OpenCL C (first byte 3: dialect 0, a one-letter name) and HLSL (byte 2).
      printf '\x03K __kernel void K(srcBufferType(src), dstBufferType(dst),\n IMAGE_ARRAY(in, N)) { int2 c; GET_COORD_OR_RETURN(c, s); WritePixel(dst, c.x, c.y, ReadPixel(src, c.x, c.y)); } -D R=1' \
        >"$dir/seed-opencl"
      printf '\x02RWStructuredBuffer<float4> srcBufferType(src) : register(u0);\nfloat g : register(u2);\n' \
        >"$dir/seed-hlsl" ;;
    tensorflow)
      # A small network as text (first byte 1) and, encoded by protoc with
      # our schema, as a binary graph (0): Placeholder, Conv2D over compact
      # weights, BiasAdd, Relu6, MaxPool, StridedSlice, Reshape.
      local net='node { name: "x" op: "Placeholder" attr { key: "dtype" value { type: DT_FLOAT } } attr { key: "shape" value { shape { dim { size: 1 } dim { size: 4 } dim { size: 4 } dim { size: 1 } } } } }
node { name: "w" op: "Const" attr { key: "dtype" value { type: DT_FLOAT } } attr { key: "value" value { tensor { dtype: DT_FLOAT tensor_shape { dim { size: 3 } dim { size: 3 } dim { size: 1 } dim { size: 2 } } float_val: 0.5 } } } }
node { name: "c" op: "Conv2D" input: "x" input: "w" attr { key: "padding" value { s: "EXPLICIT" } } attr { key: "data_format" value { s: "NHWC" } } attr { key: "explicit_paddings" value { list { i: 0 i: 0 i: 1 i: 1 i: 1 i: 1 i: 0 i: 0 } } } attr { key: "strides" value { list { i: 1 i: 1 i: 1 i: 1 } } } }
node { name: "b" op: "Const" attr { key: "dtype" value { type: DT_FLOAT } } attr { key: "value" value { tensor { dtype: DT_FLOAT tensor_shape { dim { size: 2 } } tensor_content: "\000\000\200?\000\000\000@" } } } }
node { name: "ba" op: "BiasAdd" input: "c" input: "b" }
node { name: "r6" op: "Relu6" input: "ba" }
node { name: "p" op: "MaxPool" input: "r6" attr { key: "ksize" value { list { i: 1 i: 2 i: 2 i: 1 } } } attr { key: "strides" value { list { i: 1 i: 2 i: 2 i: 1 } } } attr { key: "padding" value { s: "SAME" } } }
node { name: "sb" op: "Const" attr { key: "dtype" value { type: DT_INT32 } } attr { key: "value" value { tensor { dtype: DT_INT32 tensor_shape { dim { size: 2 } } int_val: 0 int_val: 1 } } } }
node { name: "se" op: "Const" attr { key: "dtype" value { type: DT_INT32 } } attr { key: "value" value { tensor { dtype: DT_INT32 tensor_shape { dim { size: 2 } } int_val: 0 int_val: 2 } } } }
node { name: "ss" op: "StridedSlice" input: "p" input: "sb" input: "se" input: "sb" attr { key: "begin_mask" value { i: 1 } } attr { key: "end_mask" value { i: 1 } } attr { key: "ellipsis_mask" value { i: 0 } } attr { key: "new_axis_mask" value { i: 0 } } attr { key: "shrink_axis_mask" value { i: 0 } } }
node { name: "shape" op: "Const" attr { key: "dtype" value { type: DT_INT32 } } attr { key: "value" value { tensor { dtype: DT_INT32 tensor_shape { dim { size: 2 } } int_val: 1 int_val: -1 } } } }
node { name: "out" op: "Reshape" input: "ss" input: "shape" }
versions { producer: 27 }'
      { printf '\x01'; printf '%s\n' "$net"; } >"$dir/seed-net.txt"
      if command -v protoc >/dev/null; then
        { printf '\x00'; printf '%s\n' "$net" | protoc --encode=tensorflow.GraphDef -I "$ROOT/qnd/graph/tensorflow" \
            tensorflow_graph.proto; } >"$dir/seed-net" 2>/dev/null || rm -f "$dir/seed-net"
      fi ;;
    kernels-cache)
      # Two entries of 3 and 0 bytes; one entry of 1 byte.
      { printf '\x02'; head -c 7 /dev/zero; printf '\x03'; head -c 15 /dev/zero; printf 'abc'; } >"$dir/seed-two"
      { printf '\x01'; head -c 7 /dev/zero; printf '\x01'; head -c 7 /dev/zero; printf 'z'; } >"$dir/seed-one" ;;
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

if [ "$MODE" != run ]; then
  seed_images
fi
[ "$MODE" = build ] || [ "$MODE" = seeds ] && exit 0
[ -d "$OUT/seeds" ] || { echo "fuzz: no seeds: build first" >&2; exit 2; }

for t in "${TARGETS[@]}"; do
  bin="$OUT/fuzz-$t"
  [ -x "$bin" ] || { echo "fuzz: $bin not built" >&2; exit 2; }
  corpus="$(seed "$t")"
  extra=()
  [ "$t" = materialx ] && extra=(-dict="$OUT/materialx.dict")
  echo "fuzz: running $t for ${SECONDS_PER_TARGET}s"
  start=$(date +%s)
  (cd "$OUT" && "$bin" -max_total_time="$SECONDS_PER_TARGET" -max_len=65536 -rss_limit_mb=2048 \
     -timeout=20 -print_final_stats=1 "${extra[@]}" "$corpus")
  echo "fuzz: $t ran $(( $(date +%s) - start ))s without findings"
done
