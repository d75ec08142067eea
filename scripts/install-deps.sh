#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Idempotent: only
# missing packages are installed, and the package lists are refreshed once.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache
  libgtest-dev libgmock-dev libbenchmark-dev libopencv-dev libjpeg62-turbo-dev
  libembree-dev libosd-dev
  libopenexr-dev libimath-dev libtiff-dev zlib1g-dev
  libstb-dev libtinyexr-dev
  clang libclang-rt-14-dev lld
  libopencolorio-dev libpugixml-dev libtinyxml2-dev
  libprotobuf-dev protobuf-compiler libonnx-dev libonnx-testdata
  libxxhash-dev liblz4-dev libabsl-dev
  ocl-icd-opencl-dev opencl-headers pocl-opencl-icd clinfo
  libgl-dev libglx-dev xvfb
  locales
)

# The call-trace tests also run under a decimal-comma locale.
ensure_test_locale() {
  if command -v localedef >/dev/null && ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "install-deps: could not generate de_DE.UTF-8"
  fi
}

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  ensure_test_locale
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
ensure_test_locale
