#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs one.
#   scripts/fuzz.sh <target> [seconds] [max_len]     e.g. scripts/fuzz.sh formula_parse 600
# Without a max_len the target's own applies: whole files and package parts need room (a
# cut workbook never reaches its XML, a cut compound file its streams), at least 64 KiB and
# never less than the largest seed; formulas and formats do not. Before each run the
# target writes its seeds (files our own writers made) into its corpus folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
target=${1:?target name, e.g. formula_parse}
secs=${2:-60}
case "$target" in
  xlsx_read | xlsx_package | xlsx_parts | xlsx_xls | xlsx_xlsb | xlsx_ods | xlsx_crypto | engine_picture)
    default_len=65536 ;;
  *) default_len=4096 ;;
esac
CXX=clang++-16 cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTALLYMOR_TESTS=OFF -DTALLYMOR_FUZZ=ON -DTALLYMOR_UNITY=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target "fuzz_${target}"
corpus=fuzz/corpus/${target}
mkdir -p "$corpus" build-fuzz/corpus-${target}
TALLYMOR_FUZZ_SEEDS="$corpus" ./build-fuzz/fuzz/fuzz_${target} -runs=0 "$corpus" >/dev/null 2>&1 || true
if [ "$default_len" -gt 4096 ]; then
  largest=$(find "$corpus" -type f -printf '%s\n' | sort -n | tail -n 1)
  if [ -n "$largest" ] && [ "$largest" -gt "$default_len" ]; then default_len=$largest; fi
fi
max_len=${3:-$default_len}
./build-fuzz/fuzz/fuzz_${target} -max_total_time="$secs" -max_len="$max_len" -timeout=10 \
  build-fuzz/corpus-${target} "$corpus"
