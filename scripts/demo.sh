#!/usr/bin/env bash
# The main job: builds both targets and shows what kova.dll exports.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh native win32
echo "== exports of build/win32/bin/kova.dll"
i686-w64-mingw32-objdump -p build/win32/bin/kova.dll | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p'
echo "== DLLs that kova.dll imports"
i686-w64-mingw32-objdump -p build/win32/bin/kova.dll | grep 'DLL Name'
