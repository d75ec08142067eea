#!/usr/bin/env bash
# Runs the libFuzzer target of the MaterialX reader (fuzz/run.sh builds it).
#
#   bash fuzz/materialx/run.sh [seconds (default 300)]
set -euo pipefail
exec bash "$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/run.sh" "${1:-300}" materialx
