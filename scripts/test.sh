#!/usr/bin/env bash
# Runs every test of both targets: natively under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the win32 build under Wine; then the thread
# test under ThreadSanitizer and each fuzz target for 60 seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

source scripts/wine_prefix.sh

scripts/build.sh native-debug win32
status=0
ctest --preset native-debug -j "$(nproc)" || status=1
ctest --preset win32 -j "$(nproc)" || status=1

# The thread test once more under ThreadSanitizer, in a build of its own.
cmake --preset native-tsan >/dev/null
cmake --build --preset native-tsan -j "$(nproc)"
TSAN_OPTIONS="halt_on_error=1" build/native-tsan/bin/kova_threads_tests || status=1

# The fuzz targets, 60 seconds each, side by side.
scripts/fuzz.sh 60 || status=1
exit $status
