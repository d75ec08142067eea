#!/bin/sh
# The sample host's failures name the call and the status (never the call's
# source text) on a line of their own after the progress line; asking for an
# OpenCL device without KVN_CPU_AS_GPU on a machine without a GPU says how
# PoCL's CPU device can stand in.
#   sh failures-test.sh PROGRAM FOLDER
set -u
program="$1"
folder="$2"
rm -rf "$folder" && mkdir -p "$folder" && cd "$folder" || exit 1
fail() {
  echo "sample host failures: $1" >&2
  cat save.txt device.txt >&2 2>/dev/null
  exit 1
}

if "$program" -s 8x8 -n 1 -t 1 -o box.unknown 2>save.txt; then
  fail "a picture of an unknown format was written"
fi
grep -q '^kaltor_sample: kzrFrameBufferSaveToFile failed: KZR_ERROR_UNSUPPORTED_IMAGE_FORMAT (-8): ' save.txt ||
  fail "the save failure does not name the call and the status on a line of its own"

# On a machine with a GPU the render simply works.
if ! env -u KVN_CPU_AS_GPU "$program" --device opencl -s 8x8 -n 1 -o box.png 2>device.txt; then
  grep -q '^kaltor_sample: kzrCreateContext failed: KZR_ERROR_UNSUPPORTED (-23)' device.txt &&
    grep -q 'set KVN_CPU_AS_GPU=1' device.txt ||
    fail "the device failure does not say how PoCL's CPU device stands in"
fi
if grep -q 'properties' save.txt device.txt; then
  fail "a message holds the source text of a call"
fi
cd .. && rm -rf "$folder"
