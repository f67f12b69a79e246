#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs one.
#   scripts/fuzz.sh <target> [seconds] [max_len]     e.g. scripts/fuzz.sh formula_parse 600
# Without a max_len the target's own applies: whole workbooks and package parts need room
# (a cut workbook never reaches its XML), formulas and formats do not.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
target=${1:?target name, e.g. formula_parse}
secs=${2:-60}
case "$target" in
  xlsx_read | xlsx_package | xlsx_parts) default_len=32768 ;;
  *) default_len=4096 ;;
esac
max_len=${3:-$default_len}
CXX=clang++-16 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTALLYMOR_TESTS=OFF -DTALLYMOR_FUZZ=ON -DTALLYMOR_UNITY=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target "fuzz_${target}"
corpus=fuzz/corpus/${target}
mkdir -p "$corpus" build-fuzz/corpus-${target}
./build-fuzz/fuzz/fuzz_${target} -max_total_time="$secs" -max_len="$max_len" -timeout=10 \
  build-fuzz/corpus-${target} "$corpus"
