#!/usr/bin/env bash
# Installs the peer library the image-reader benchmark compares with
# (OpenImageIO, Debian libopenimageio-dev). Only the benchmark uses it: the
# libraries never link it, and without it the benchmark compares with the
# decoder libraries alone. Idempotent.
set -euo pipefail
pkg=libopenimageio-dev
if dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
  echo "install-peers: $pkg present"
  exit 0
fi
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "$pkg"
