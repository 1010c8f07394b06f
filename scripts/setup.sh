#!/usr/bin/env bash
# Makes sure this Debian machine has what both targets need: the native
# toolchain, mingw-w64 (i686, posix threads), Wine with its 32-bit part,
# CMake and Ninja, GoogleTest (sources for the cross build), Google Benchmark
# and the OpenSSL headers that the tests compare against; clang with its
# fuzzer and sanitizer runtimes for the fuzz targets; for the example
# programs cpp-httplib, nlohmann-json and libcurl, and Python 3, Chromium and
# its WebDriver for their tests. As root it installs
# what is missing; otherwise it prints the commands to run.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
  wine wine32:i386
  googletest libgtest-dev libgmock-dev libbenchmark-dev libssl-dev
  clang libclang-rt-dev
  libcpp-httplib-dev nlohmann-json3-dev libcurl4-openssl-dev
  python3 chromium chromium-driver
)

have() { [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]; }

missing=()
for p in "${packages[@]}"; do have "$p" || missing+=("$p"); done
need_i386=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then need_i386=1; fi

if [ ${#missing[@]} -eq 0 ] && [ $need_i386 -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them as root with:" >&2
  [ $need_i386 -eq 1 ] && echo "  dpkg --add-architecture i386" >&2
  echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
[ $need_i386 -eq 1 ] && dpkg --add-architecture i386
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq "${missing[@]}" >/dev/null
