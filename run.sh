#!/usr/bin/env bash
# Sets everything up, builds a Release binary and starts Tallymor.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/setup.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALLYMOR_TESTS=OFF >/dev/null
cmake --build build-release -j "$(nproc)" --target tallymor
exec ./build-release/apps/tallymor/tallymor "$@"
