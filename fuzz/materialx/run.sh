#!/usr/bin/env bash
# Builds the libFuzzer target of the MaterialX reader with clang and runs it.
# Not part of the CMake build or of CI.
#
#   bash fuzz/materialx/run.sh [seconds (default 300)]
#
# Needs clang with libFuzzer (Debian: apt-get install clang) and tinyxml2.
# The build and the corpus go to build/fuzz/ under the repository; a crash
# leaves its input there as crash-*.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
OUT="${FUZZ_OUT:-$ROOT/build/fuzz}"
SECONDS_TO_RUN="${1:-300}"

CXX="${CXX:-clang++}"
if ! command -v "$CXX" >/dev/null; then
  echo "fuzz: $CXX not found (apt-get install clang)" >&2
  exit 2
fi

M="$ROOT/materialfiles"
bin="$OUT/fuzz-materialx"
mkdir -p "$OUT"
echo "fuzz: building materialx"
# The material-type look-up answers an unknown name with the C enumeration's
# all-bits-set value, outside the enumerators by contract; clang's enum check
# would flag every such answer, so it alone is left out.
"$CXX" -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize=enum \
  -fno-sanitize-recover=undefined \
  -I"$M" -I"$ROOT/include" \
  "$ROOT/fuzz/materialx/MaterialXFuzz.cpp" \
  "$M"/KZRStringIDMapper.cpp "$M"/MatxCategoryNodeTypes.cpp "$M"/MatxCategoryRules.cpp "$M"/MatxChildIndex.cpp \
  "$M"/MatxDocumentReader.cpp "$M"/MatxGraphTranslator.cpp "$M"/MatxLoader.cpp \
  "$M"/MatxNode.cpp "$M"/MatxPaths.cpp \
  -ltinyxml2 -o "$bin"

# Seeds: small valid documents, so the fuzzer starts inside the grammar.
corpus="$OUT/corpus-materialx"
mkdir -p "$corpus"
head='<?xml version="1.0"?>'
printf '%s\n<materialx version="1.38">\n<nodedef name="ND" node="p"><input name="c" type="color3" value="1,1,1"/></nodedef>\n<nodegraph name="G" nodedef="ND">\n<diffuse_brdf name="d" type="BSDF"><input name="color" type="color3" interfacename="c"/><input name="roughness" type="float" nodename="k"/></diffuse_brdf>\n<constant name="k" type="float"><input name="value" type="float" value="0.5"/></constant>\n<surface name="s" type="surfaceshader"><input name="bsdf" type="BSDF" nodename="d"/></surface>\n<displacement name="disp" type="vector3"><input name="displacement" type="float" value="0.1"/></displacement>\n<output name="o" type="surfaceshader" nodename="s"/>\n</nodegraph>\n<material name="M"><shaderref name="S" node="p"><bindinput name="c" type="color3" value="0.2 0.3 0.4"/></shaderref></material>\n</materialx>\n' \
  "$head" >"$corpus/seed-material"
printf '%s\n<materialx>\n<nodegraph name="main">\n<nodedef name="ND_t" node="tint"><input name="amount" type="float" value="0.25"/></nodedef>\n<nodegraph name="NG_t" nodedef="ND_t"><multiply name="m"><input name="in1" type="float" interfacename="amount"/></multiply><output name="to" nodename="m"/></nodegraph>\n<tint name="t"><input name="amount" type="float" value="0.75"/></tint>\n<mix name="x" type="BSDF"><input name="fg" type="BSDF" nodename="a"/><input name="bg" type="BSDF" nodename="b"/></mix>\n<add name="a"><input name="in1" type="color3" nodegraph="shared"/></add>\n<image name="i"><parameter name="file" type="filename" value="known.png"/></image>\n<tiledimage name="j"><parameter name="file" type="filename" value="maps/a.png"/></tiledimage>\n</nodegraph>\n</materialx>\n\0%s\n<materialx><nodegraph name="shared"><fractal3d name="f"/><output name="so" nodename="f"/></nodegraph></materialx>\n' \
  "$head" "$head" >"$corpus/seed-graphs"

# The words of the dialect, so mutations stay close to real documents.
dict="$OUT/materialx.dict"
: >"$dict"
for w in materialx material shaderref bindinput nodedef nodegraph output input parameter image \
         tiledimage surface displacement mix constant multiply add clamp invert fractal3d diffuse_brdf \
         name= type= value= nodename= nodegraph= node= nodedef= interfacename= defaultgeomprop= \
         '"float"' '"color3"' '"vector2"' '"color4"' '"BSDF"' '"filename"' '"string"' '"file"' \
         '"fg"' '"bg"' '"in"' '"in1"' '"known.png"' '"C:/a.png"' '"1,2,3"' '"0.5 0.5"' '<!--' '/>' '</'; do
  printf '"%s"\n' "$(printf '%s' "$w" | sed 's/\\/\\\\/g; s/"/\\"/g')" >>"$dict"
done

echo "fuzz: running materialx for ${SECONDS_TO_RUN}s"
start=$(date +%s)
(cd "$OUT" && "$bin" -max_total_time="$SECONDS_TO_RUN" -max_len=65536 -rss_limit_mb=2048 \
   -timeout=20 -print_final_stats=1 -dict="$dict" "$corpus")
echo "fuzz: materialx ran $(( $(date +%s) - start ))s without findings"
