#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer) and runs each for the given
# number of seconds (default 60), side by side, from a copy of its corpus in
# fuzz/corpus/. An input that crashes is kept in build/fuzz/artifacts/.
# Without clang and its fuzzer runtime it says so and does nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
targets=(der_public_key store_plaintext iso_record)

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ not found; fuzz targets not run"
  exit 0
fi
cmake -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DKOVA_BUILD_FUZZ=ON -DKOVA_BUILD_TESTS=OFF -DKOVA_BUILD_BENCH=OFF >/dev/null
names=()
for t in "${targets[@]}"; do names+=("kova_${t}_fuzz"); done
cmake --build build/fuzz -j "$(nproc)" --target "${names[@]}"

mkdir -p build/fuzz/artifacts
pids=()
for t in "${targets[@]}"; do
  work="build/fuzz/corpus-run/$t"
  rm -rf "$work" && mkdir -p "$work" && cp fuzz/corpus/"$t"/* "$work"/
  "build/fuzz/bin/kova_${t}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="build/fuzz/artifacts/$t-" "$work" >"build/fuzz/$t.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  if wait "${pids[$i]}"; then
    echo "fuzz $t: $(grep -E '^stat::number_of_executed_units' "build/fuzz/$t.log" | awk '{print $2}') inputs in ${seconds} s, nothing found"
  else
    echo "fuzz $t: FAILED (build/fuzz/$t.log, build/fuzz/artifacts/)"
    tail -n 30 "build/fuzz/$t.log"
    status=1
  fi
done
exit $status
