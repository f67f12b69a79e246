#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them (all, or those matching $1).
#   scripts/bench.sh --report   one line per figure of the performance targets: the
#                               measured value next to its target, with the machine's load.
# BENCH_DIR names the build directory (build-bench by default); BENCH_JOBS its -j.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${BENCH_DIR:-build-bench}
jobs=${BENCH_JOBS:-$(nproc)}

configure() {
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALLYMOR_TESTS=OFF -DTALLYMOR_BENCH=ON >/dev/null
}

if [[ "${1:-}" == "--report" ]]; then
  # figure | benchmark | filter | run picked (a pattern; empty: the filter) | field (real_time,
  # cpu_time or a counter) | unit | target | "1" to run on one core (taskset -c 0)
  figures=$(cat <<'LIST'
W2 cell.set A1 (99,999 dependants) through Session::run|engine_workload_bench|^BM_W2EditThroughSession/100/|_median$|real_time|ms|<= 5
W2 full recalculation from fresh|calc_workload_bench|^BM_W2FullRecalcFresh||real_time|ms|<= 40
W3s full recalculation (20,000 formulas)|calc_lookup_bench|^BM_W3FullRecalcFresh/1000/10000||real_time|ms|<= 8
W3 full recalculation (200,000 formulas)|calc_lookup_bench|^BM_W3FullRecalcFresh/10000/100000||real_time|ms|<= 60 (8 cores)
W3 full recalculation (200,000 formulas), one core|calc_lookup_bench|^BM_W3FullRecalcFresh/10000/100000||real_time|ms|<= 180 (1 core)|1
W3 file.open (xlsx) incl. first calculation|engine_open_calc_bench|^BM_FileOpenW3/10000/100000||real_time|ms|<= 400
W3 file.open (xlsx) incl. first calculation, one core|engine_open_calc_bench|^BM_FileOpenW3/10000/100000||real_time|ms|(1-core figure)|1
Filled-down formula memory incl. graph|calc_workload_bench|^BM_FilledDownFormulaMemory||bytes_per_formula|B|<= 64
range.fill A1:A1000000 "=ROW()*2" memory|engine_formula_memory_bench|^BM_FormulaMemory||bytes_per_formula|B|<= 64
Typed =A{n}*2+B{n} memory incl. graph, through the session|engine_formula_memory_bench|^BM_TypedFormulaMemory||bytes_per_formula|B|(for comparison)
xlsx W1 (100,000 x 10) open|xlsx_bench|^BM_ReadW1||real_time|ms|<= 150
xlsx W1 (100,000 x 10) save|xlsx_write_bench|^BM_SaveW1||real_time|ms|<= 150
xlsx W1 numeric cell memory, opened|xlsx_bench|^BM_NumericCellMemoryW1||bytes_per_cell|B|<= 20
xlsx 1,000,000 x 10 shared strings open|xlsx_bench|^BM_ReadMillionRowsSharedStrings||real_time|ms|<= 1500
Delimited text open, 1,000,000 x 10 typed (100 MB)|engine_file_bench|^BM_OpenDelimited||real_time|ms|<= 500
Delimited text export, 10,000,000 cells|engine_file_bench|^BM_ExportCsv||real_time|ms|<= 500
Delimited text read alone, one thread|xlsx_csv_bench|^BM_ReadCsvMillionRows/1/||real_time|ms|(1-core figure)
Delimited text read alone, every core|xlsx_csv_bench|^BM_ReadCsvMillionRows/0/||real_time|ms|<= 500
Delimited text write alone, one thread|xlsx_csv_bench|^BM_WriteCsvTenMillionCells/1/||real_time|ms|(1-core figure)
Delimited text write alone, every core|xlsx_csv_bench|^BM_WriteCsvTenMillionCells/0/||real_time|ms|<= 500
Sort 1,000,000 rows by two keys|engine_data_bench|^BM_SortMillionByTwoKeys||real_time|ms|<= 500
AutoFill 5,000,000 cells|engine_fill_bench|^BM_AutoFill5M/||real_time|ms|<= 500
Remove duplicates over 3 keys, 1,000,000 rows|engine_datatools_bench|^BM_RemoveDuplicatesMillionThreeKeys||real_time|ms|<= 500
Text to columns into 5 fields, 1,000,000 rows|engine_datatools_bench|^BM_TextToColumnsMillionFiveFields||real_time|ms|<= 750
Subtotals over 100,000 rows in 1,000 groups|engine_datatools_bench|^BM_SubtotalHundredThousandRows||real_time|ms|<= 500
Copy + paste of 100,000 x 10 formulas|engine_edit_bench|^BM_CopyPasteFormulaBlock/100000||real_time|ms|<= 500
draw.stroke of 20,000 points through Session::run|engine_objects_import_bench|^BM_Stroke20kPoints||real_time|ms|<= 5
insert.picture of a 61 MiB PNG (base64) through Session::run|engine_objects_bench|^BM_InsertPicture64MiB||real_time|ms|<= 400
slicer.toggle over 1,000,000 rows|engine_objects_bench|^BM_SlicerToggle||real_time|ms|<= 300
PivotTable 1,000,000 x 5 create through Session::run|engine_pivot_bench|^BM_PivotCreateCommand||real_time|ms|<= 450
PivotTable 1,000,000 x 5 refresh through Session::run|engine_pivot_bench|^BM_PivotRefreshFiveFields||real_time|ms|<= 300
Pivot collapse of 100,000 labels|engine_pivot_bench|^BM_PivotCollapseAll||real_time|ms|<= the refresh below
Pivot refresh of that report (every label collapsed)|engine_pivot_bench|^BM_PivotRefreshSameReport||real_time|ms|(for comparison)
automate.runScript of 100,000 cell.set steps|engine_extra_bench|^BM_RunScript100kCellSets||real_time|ms|<= 2000
Fresh process: xlsx W1 open|engine_fresh_bench|^BM_FreshOpenSaveW1||real_time|ms|<= 150
Fresh process: xlsx W1 save|engine_fresh_bench|^BM_FreshOpenSaveW1||then_ms|ms|<= 150
Fresh process: xlsx 1,000,000 x 10 shared strings open|engine_fresh_bench|^BM_FreshOpenSharedStrings||real_time|ms|<= 1500
Fresh process: delimited text open, 105 MB|engine_fresh_bench|^BM_FreshOpenDelimited||real_time|ms|<= 1000
Fresh process: sort 1,000,000 x 5 by two keys|engine_fresh_bench|^BM_FreshSortMillionByTwoKeys||then_ms|ms|<= 500
LIST
)
  configure
  targets=$(cut -d'|' -f2 <<<"$figures" | sort -u | tr '\n' ' ')
  # shellcheck disable=SC2086
  cmake --build "$dir" -j "$jobs" --target $targets >/dev/null
  echo "load: $(uptime | sed 's/.*load average: //') on $(nproc) cores"
  while IFS='|' read -r name bench filter pick field unit target one_core; do
    run=("$dir/bench/$bench")
    [[ "$one_core" == "1" ]] && run=(taskset -c 0 "${run[@]}")
    json=$("${run[@]}" --benchmark_filter="$filter" --benchmark_format=json 2>/dev/null || true)
    value=$(BENCH_JSON="$json" python3 -c '
import json, os, re, sys
field, pattern = sys.argv[1], sys.argv[2]
try:
    runs = json.loads(os.environ["BENCH_JSON"])["benchmarks"]
except Exception:
    print("failed"); sys.exit()
runs = [r for r in runs if re.search(pattern, r["name"])]
if not runs:
    print("no run"); sys.exit()
r = runs[0]
v = r.get(field)
if v is None:
    print("no " + field); sys.exit()
if field.endswith("_time") and r.get("time_unit") == "us":
    v /= 1000.0
print(f"{v:.1f}")
' "$field" "${pick:-$filter}")
    printf '%-58s %12s %-3s target %s\n' "$name" "$value" "$unit" "$target"
  done <<<"$figures"
  exit 0
fi

bash scripts/setup.sh
configure
cmake --build "$dir" -j "$jobs"
for b in "$dir"/bench/*_bench; do
  echo "== $(basename "$b")"
  "$b" ${1:+--benchmark_filter="$1"}
done
