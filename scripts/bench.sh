#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them (all, or those matching $1).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALLYMOR_TESTS=OFF -DTALLYMOR_BENCH=ON >/dev/null
cmake --build build-bench -j "$(nproc)"
for b in build-bench/bench/*_bench; do
  echo "== $(basename "$b")"
  "$b" ${1:+--benchmark_filter="$1"}
done
