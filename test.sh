#!/usr/bin/env bash
# Sets everything up, builds and runs every test.
#   ./test.sh             normal build (build/)
#   ./test.sh --sanitize  address + undefined-behaviour sanitizer build (build-asan/)
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/setup.sh
# The oracles (openpyxl, odfpy, xlrd...) are the system Python's packages: a python3 from
# another install earlier on PATH would lack them and their tests would skip.
export PATH="/usr/bin:$PATH"

dir=build
extra=()
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-asan
  extra=(-DTALLYMOR_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
fi
if [ "${TALLYMOR_CI:-}" = 1 ]; then
  # Line tables are all a failing test's backtrace needs; full debug info makes every
  # object and link about a third slower on a small machine.
  extra+=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
  # CI only builds the benchmarks to keep them compiling, and runs the tests once.
  extra+=(-DTALLYMOR_QUICK_TESTS=ON)
fi
jobs=$(nproc)
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLYMOR_BENCH=ON "${extra[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"
supp="$(pwd)/scripts/lsan.supp"
cd "$dir"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS="suppressions=$supp" \
  ctest --output-on-failure -j "$jobs"
