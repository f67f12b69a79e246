#!/usr/bin/env bash
# Compiles every library and every fuzz target with clang-16 without code generation:
# catches clang-only errors and keeps the fuzz targets compiling, without running them.
# Each target is parsed as one translation unit (a unity file of all its sources), so the
# common headers are parsed once a target rather than once a file: a small machine
# checks the whole tree in minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-clang-check
CXX=clang++-16 cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DTALLYMOR_TESTS=OFF -DTALLYMOR_FUZZ=ON -DTALLYMOR_UNITY=ON -DTALLYMOR_UNITY_BATCH=0 -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
python3 - "$dir/compile_commands.json" "$(nproc)" <<'PY'
import json, shlex, subprocess, sys
from concurrent.futures import ThreadPoolExecutor
entries = json.load(open(sys.argv[1]))
# Largest first (a unity file has a line per source), so no big target starts last.
def size(e):
    try: return sum(1 for _ in open(e["file"]))
    except OSError: return 0
entries.sort(key=size, reverse=True)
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
    print(f"clang check: {failed} of {len(entries)} translation units do not compile")
else:
    print(f"clang check: all {len(entries)} translation units compile")
sys.exit(1 if failed else 0)
PY
