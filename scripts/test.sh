#!/usr/bin/env bash
# Runs every test of both targets: natively under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the win32 build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

source scripts/wine_prefix.sh

scripts/build.sh native-debug win32
status=0
ctest --preset native-debug -j "$(nproc)" || status=1
ctest --preset win32 -j "$(nproc)" || status=1
exit $status
