#!/usr/bin/env bash
# Configures and builds the given presets (default: native and win32).
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -gt 0 ] || set -- native win32
for preset in "$@"; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)"
done
