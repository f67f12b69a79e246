#!/usr/bin/env bash
# Compiles every library source and every fuzz target with clang-16, one file at a time
# and without code generation: catches what the unity g++ build hides (missing includes,
# clang-only errors) and keeps the fuzz targets compiling, without running them.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-clang-check
CXX=clang++-16 cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DTALLYMOR_TESTS=OFF -DTALLYMOR_FUZZ=ON -DTALLYMOR_UNITY=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
python3 - "$dir/compile_commands.json" "$(nproc)" <<'PY'
import json, shlex, subprocess, sys
from concurrent.futures import ThreadPoolExecutor
entries = json.load(open(sys.argv[1]))
def check(e):
    args = shlex.split(e["command"])
    # Drop the output and debug info; only the front end runs.
    out, skip = [], False
    for a in args:
        if skip: skip = False; continue
        if a == "-o": skip = True; continue
        if a in ("-g", "-c"): continue
        out.append(a)
    r = subprocess.run(out + ["-fsyntax-only"], cwd=e["directory"], capture_output=True, text=True)
    return e["file"], r.returncode, r.stderr
failed = 0
with ThreadPoolExecutor(int(sys.argv[2])) as pool:
    for f, rc, err in pool.map(check, entries):
        if rc != 0:
            print(err, end="")
            failed += 1
if failed:
    print(f"clang check: {failed} of {len(entries)} files do not compile")
else:
    print(f"clang check: all {len(entries)} files compile")
sys.exit(1 if failed else 0)
PY
