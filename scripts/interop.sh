#!/usr/bin/env bash
# Interoperability checks outside CI: the tests that convert our files with LibreOffice
# (among them a saved PivotTable laid out by LibreOffice as the original was, in the
# xlsx pivot interop tests, and a 5,000 x 10 sheet's PDF held to 1.5 times the size of
# LibreOffice's), then every written workbook through openpyxl, LibreOffice
# and Gnumeric, and the 97-2003 workbooks saved as xlsx recalculated by LibreOffice.
# Run after ./test.sh (it uses build/).
set -euo pipefail
cd "$(dirname "$0")/.."
keep=$(mktemp -d)
trap 'rm -rf "$keep"' EXIT
# One converter at a time: LibreOffice instances sharing a profile refuse each other.
TALLYMOR_SOFFICE=1 TALLYMOR_INTEROP_DIR="$keep" ctest --test-dir build --output-on-failure -j1 -R '^(engine|xlsx)\.'
python3 scripts/xlsx_interop.py "$keep" --full
# 97-2003 workbooks saved as xlsx, recalculated by LibreOffice against their cached results.
/usr/bin/python3 scripts/legacy_lo.py "$keep"
