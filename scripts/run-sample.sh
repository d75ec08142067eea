#!/usr/bin/env bash
# Builds the Release tree and runs the sample host with the given options
# (kaltor_sample --help lists them); the picture goes to the current folder.
# With `filters` as the first option it runs the filter sample host instead
# (kaltor_filters --help), with `infer` the inference sample host
# (kaltor_infer --help); without further options that one runs the
# convolutional network test_Conv2d of Debian's libonnx-testdata on its
# stored input and compares the result with its stored output.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/build.sh"
program=kaltor_sample
case "${1:-}" in
  filters) program=kaltor_filters; shift ;;
  infer) program=kaltor_infer; shift ;;
esac
sample="$root/build/release/bin/$program"
# PoCL's CPU device stands in for a GPU on machines without one.
export KVN_CPU_AS_GPU="${KVN_CPU_AS_GPU:-1}"
if [ ! -x "$sample" ]; then
  echo "run-sample: the build made no sample host at $sample" >&2
  exit 1
fi
if [ "$program" = kaltor_infer ] && [ $# -eq 0 ]; then
  model=/usr/share/libonnx-testdata/data/pytorch-converted/test_Conv2d
  if [ ! -f "$model/model.onnx" ]; then
    echo "run-sample: $model/model.onnx is missing (Debian package libonnx-testdata)" >&2
    exit 1
  fi
  set -- -m "$model/model.onnx" -i "$model/test_data_set_0/input_0.pb" \
    --expect "$model/test_data_set_0/output_0.pb"
fi
exec "$sample" "$@"
