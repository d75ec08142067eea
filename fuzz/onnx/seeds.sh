# Seeds of the ONNX target for the operators with parsers of their own,
# sourced by fuzz/run.sh: seed_onnx_parsers <corpus folder>
# One small text model per parser over the graph input x (1, 3, 8, 8), each
# as a text seed (first byte 1) and, with protoc, as a binary one (0).
seed_onnx_parsers() {
  local corpus="$1"
  local input='  input { name: "x" type { tensor_type { elem_type: 1 shape { dim { dim_value: 1 } dim { dim_value: 3 } dim { dim_value: 8 } dim { dim_value: 8 } } } } }'
  # attr <name> <value fields> <type>
  attr() { printf 'attribute { name: "%s" %s type: %s } ' "$1" "$2" "$3"; }
  # node <op> <inputs> <attributes>: inputs as 'input: "a" input: "b"', output y
  node() { printf '  node { %s output: "y" op_type: "%s" %s}\n' "$2" "$1" "$3"; }
  f3='dims: 3 data_type: 1 float_data: 1 float_data: 2 float_data: 3'
  one() {
    local name="$1" body="$2" model
    model="$(printf 'ir_version: 7\ngraph {\n%s%s\n}\n' "$body" "$input")"
    printf '\x01%s\n' "$model" >"$corpus/seed-own-$name.txt"
    if command -v protoc >/dev/null; then
      { printf '\x00'; printf '%s\n' "$model" | protoc --encode=onnx.ModelProto -I /usr/include onnx/onnx.proto; } \
        >"$corpus/seed-own-$name" 2>/dev/null || rm -f "$corpus/seed-own-$name"
    fi
  }
  local x='input: "x"'
  one batchnorm "$(node BatchNormalization "$x input: \"s\" input: \"b\" input: \"m\" input: \"v\"" "$(attr epsilon 'f: 1e-05' FLOAT)")
  initializer { $f3 name: \"s\" } initializer { $f3 name: \"b\" } initializer { $f3 name: \"m\" } initializer { $f3 name: \"v\" }
"
  one cast "$(node Cast "$x" "$(attr to 'i: 10' INT)")
"
  one clip "$(node Clip "$x input: \"lo\" input: \"hi\"" "")
  initializer { data_type: 1 name: \"lo\" float_data: 0 } initializer { data_type: 1 name: \"hi\" float_data: 6 }
"
  one concat "$(node Concat "$x $x" "$(attr axis 'i: -3' INT)")
"
  one constant "$(node Constant "" "$(attr value 't { dims: 4 data_type: 7 int64_data: 1 int64_data: 3 int64_data: 16 int64_data: 16 }' TENSOR)")
"
  one convtranspose "$(node ConvTranspose "$x input: \"w\" input: \"b\"" "$(attr strides 'ints: 2 ints: 2' INTS)$(attr pads 'ints: 1 ints: 1 ints: 1 ints: 1' INTS)$(attr output_padding 'ints: 1 ints: 1' INTS)")
  initializer { dims: 3 dims: 1 dims: 1 dims: 1 data_type: 1 name: \"w\" float_data: 1 float_data: 1 float_data: 1 }
  initializer { dims: 1 data_type: 1 name: \"b\" float_data: 1 }
"
  one depthtospace "$(node DepthToSpace "$x" "$(attr blocksize 'i: 2' INT)")
"
  one spacetodepth "$(node SpaceToDepth "$x" "$(attr blocksize 'i: 2' INT)")
"
  one elu "$(node Elu "$x" "$(attr alpha 'f: 1' FLOAT)")
"
  one leakyrelu "$(node LeakyRelu "$x" "$(attr alpha 'f: 0.1' FLOAT)")
"
  one thresholdedrelu "$(node ThresholdedRelu "$x" "$(attr alpha 'f: 1' FLOAT)")
"
  one selu "$(node Selu "$x" "$(attr alpha 'f: 1.6' FLOAT)$(attr gamma 'f: 1.05' FLOAT)")
"
  one gemm "$(node Gemm 'input: "a" input: "b" input: "c"' "$(attr transB 'i: 1' INT)$(attr alpha 'f: 0.5' FLOAT)")
  initializer { dims: 1 dims: 2 data_type: 1 name: \"a\" float_data: 1 float_data: 2 }
  initializer { dims: 1 dims: 2 data_type: 1 name: \"b\" float_data: 1 float_data: 2 }
  initializer { dims: 1 dims: 1 data_type: 1 name: \"c\" float_data: 1 }
"
  one matmul "$(node MatMul 'input: "a" input: "b"' "")
  initializer { dims: 2 dims: 2 data_type: 1 name: \"a\" float_data: 1 float_data: 2 float_data: 3 float_data: 4 }
  initializer { dims: 2 dims: 2 data_type: 1 name: \"b\" float_data: 1 float_data: 2 float_data: 3 float_data: 4 }
"
  one lrn "$(node LRN "$x" "$(attr size 'i: 3' INT)$(attr alpha 'f: 0.0001' FLOAT)$(attr beta 'f: 0.75' FLOAT)$(attr bias 'f: 1' FLOAT)")
"
  one pad "$(node Pad "$x" "$(attr pads 'ints: 0 ints: 0 ints: 1 ints: 1 ints: 0 ints: 0 ints: 1 ints: 1' INTS)$(attr mode 's: "reflect"' STRING)")
"
  one reshape "$(node Reshape "$x input: \"shape\"" "")
  initializer { dims: 2 data_type: 7 name: \"shape\" int64_data: 0 int64_data: -1 }
"
  one resize "  node { output: \"sizes\" op_type: \"Constant\" $(attr value 't { dims: 4 data_type: 7 int64_data: 1 int64_data: 3 int64_data: 16 int64_data: 16 }' TENSOR)}
$(node Resize "$x input: \"\" input: \"\" input: \"sizes\"" "$(attr mode 's: "cubic"' STRING)")
"
  one slice "$(node Slice "$x" "$(attr starts 'ints: 0 ints: 1' INTS)$(attr ends 'ints: 9223372036854775807 ints: 4' INTS)$(attr axes 'ints: 1 ints: 2' INTS)")
"
  one slice5 "$(node Slice "$x input: \"st\" input: \"en\" input: \"ax\" input: \"sp\"" "")
  initializer { dims: 1 data_type: 7 name: \"st\" int64_data: 0 } initializer { dims: 1 data_type: 7 name: \"en\" int64_data: 2 }
  initializer { dims: 1 data_type: 7 name: \"ax\" int64_data: 1 } initializer { dims: 1 data_type: 7 name: \"sp\" int64_data: 1 }
"
  one squeeze "$(node Squeeze "$x" "$(attr axes 'ints: 0' INTS)")
"
  one transpose "$(node Transpose "$x" "$(attr perm 'ints: 0 ints: 2 ints: 3 ints: 1' INTS)")
"
  one unsqueeze "  node { $x output: \"q\" op_type: \"Squeeze\" $(attr axes 'ints: 0' INTS)}
$(node Unsqueeze 'input: "q"' "$(attr axes 'ints: 0' INTS)")
"
  one upsample "$(node Upsample "$x" "$(attr scales 'floats: 1 floats: 1 floats: 2 floats: 2' FLOATS)")
"
}
