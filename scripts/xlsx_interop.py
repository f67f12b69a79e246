#!/usr/bin/env python3
"""Checks workbooks written by Tallymor against other readers.

Usage: xlsx_interop.py DIR [--full]

DIR holds *.xlsx files and, next to each, NAME.expect.json:
  {"Sheet": {"A1": 1.5, "B1": "text", "C1": true, "D1": "#DIV/0!",
             "E1": {"f": "=SUM(A1:A3)", "v": 6},
             "#cf": [["A1:A9", "cellIs"]]},
   "#drawings": {"xl/drawings/drawing1.xml": 2}}
"#cf" lists the conditional formats (range, rule type) openpyxl must find on the sheet;
"#drawings" the number of pictures openpyxl's DrawingML reader must find in each drawing part.
Every XML part must pass `xmllint --noout`; openpyxl must read the same values and formulas
(formulas as written, cached values with data_only). With --full, LibreOffice
(`soffice --headless --convert-to csv`) and Gnumeric (`ssconvert`) must convert the first
sheet to the same values; a tool that is not installed is reported and skipped.
Exit status 0 when everything matched.
"""
import csv
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import warnings
import zipfile


def xmllint(path):
    bad = []
    with zipfile.ZipFile(path) as z:
        for name in z.namelist():
            if not (name.endswith(".xml") or name.endswith(".rels") or name.endswith(".vml")):
                continue
            data = z.read(name)
            r = subprocess.run(["xmllint", "--noout", "-"], input=data, capture_output=True)
            if r.returncode != 0:
                bad.append(f"{name}: {r.stderr.decode(errors='replace').strip()[:300]}")
    return bad


def same(got, want):
    if isinstance(want, bool) or isinstance(got, bool):
        return got is want or got == want and type(got) is type(want)
    if isinstance(want, (int, float)) and isinstance(got, (int, float)):
        return abs(got - want) <= 1e-9 * max(1.0, abs(want))
    if want is None:
        return got is None or got == ""
    return got == want


def check_drawings(path, want):
    """Drawing parts as openpyxl's DrawingML reader sees them: the number of pictures."""
    from openpyxl.drawing.spreadsheet_drawing import SpreadsheetDrawing
    from openpyxl.xml.functions import fromstring
    errors = []
    with zipfile.ZipFile(path) as z:
        for name, pictures in want.items():
            try:
                drawing = SpreadsheetDrawing.from_tree(fromstring(z.read(name)))
            except Exception as e:  # noqa: BLE001 - any failure is a finding
                errors.append(f"{name}: {e!r}")
                continue
            if len(drawing._blip_rels) != pictures:
                errors.append(f"{name}: {len(drawing._blip_rels)} pictures, want {pictures}")
    return errors


def check_openpyxl(path, expect):
    import openpyxl
    errors = []
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        formulas = openpyxl.load_workbook(path)
        values = openpyxl.load_workbook(path, data_only=True)
    for w in caught:
        text = str(w.message)
        if "DrawingML" in text or "cannot be read" in text:
            errors.append(f"warning: {text}")
    for sheet, cells in expect.items():
        if sheet == "#drawings":
            errors += check_drawings(path, cells)
            continue
        if sheet not in formulas.sheetnames:
            errors.append(f"sheet {sheet!r} missing")
            continue
        fs, vs = formulas[sheet], values[sheet]
        for ref, want in cells.items():
            if ref == "#cf":
                got = [[str(cf.sqref), rule.type] for cf in fs.conditional_formatting for rule in cf.rules]
                if sorted(got) != sorted(want):
                    errors.append(f"{sheet}: conditional formats {got!r}, want {want!r}")
                continue
            if isinstance(want, dict):
                f = fs[ref].value
                f = getattr(f, "text", f)  # array formulas come as objects
                if f != want["f"]:
                    errors.append(f"{sheet}!{ref}: formula {f!r}, want {want['f']!r}")
                if "v" in want and not same(vs[ref].value, want["v"]):
                    errors.append(f"{sheet}!{ref}: cached {vs[ref].value!r}, want {want['v']!r}")
            elif not same(fs[ref].value, want):
                errors.append(f"{sheet}!{ref}: {fs[ref].value!r}, want {want!r}")
    return errors


def col_index(ref):
    n, i = 0, 0
    while i < len(ref) and ref[i].isalpha():
        n = n * 26 + ord(ref[i].upper()) - 64
        i += 1
    return int(ref[i:]) - 1, n - 1


def csv_text(want):
    if isinstance(want, dict):
        want = want.get("v")
    if isinstance(want, bool):
        return "TRUE" if want else "FALSE"
    if isinstance(want, float) and want.is_integer():
        return str(int(want))
    return "" if want is None else str(want)


def check_csv(rows, cells):
    errors = []
    for ref, want in cells.items():
        if ref.startswith("#"):
            continue
        r, c = col_index(ref)
        got = rows[r][c] if r < len(rows) and c < len(rows[r]) else ""
        text = csv_text(want)
        try:
            if abs(float(got) - float(text)) <= 1e-9 * max(1.0, abs(float(text))):
                continue
        except ValueError:
            pass
        if got.upper() != text.upper():
            errors.append(f"{ref}: {got!r}, want {text!r}")
    return errors


def convert(tool, path, out_dir):
    if tool == "soffice":
        cmd = ["soffice", "--headless", "--convert-to", "csv", "--outdir", out_dir, path]
        out = os.path.join(out_dir, os.path.splitext(os.path.basename(path))[0] + ".csv")
    else:
        out = os.path.join(out_dir, os.path.basename(path) + ".csv")
        cmd = ["ssconvert", path, out]
    r = subprocess.run(cmd, capture_output=True, timeout=120)
    if r.returncode != 0 or not os.path.exists(out):
        return None, r.stderr.decode(errors="replace")[:300]
    with open(out, newline="", encoding="utf-8", errors="replace") as f:
        return list(csv.reader(f)), r.stderr.decode(errors="replace")


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    full = "--full" in sys.argv
    if len(args) != 1:
        print(__doc__)
        return 2
    folder = args[0]
    files = sorted(f for f in os.listdir(folder) if f.endswith(".xlsx") or f.endswith(".xlsm"))
    failed = 0
    parts = 0
    start = time.time()
    tools = [t for t in ("soffice", "ssconvert") if full and shutil.which(t)]
    if full:
        for t in ("soffice", "ssconvert"):
            if t not in tools:
                print(f"note: {t} is not installed; skipped")
    for name in files:
        path = os.path.join(folder, name)
        with open(os.path.join(folder, os.path.splitext(name)[0] + ".expect.json")) as f:
            expect = json.load(f)
        with zipfile.ZipFile(path) as z:
            parts += len(z.namelist())
        errors = [f"xmllint {e}" for e in xmllint(path)]
        errors += [f"openpyxl {e}" for e in check_openpyxl(path, expect)]
        first = next(iter(expect))
        for tool in tools:
            with tempfile.TemporaryDirectory() as tmp:
                rows, err = convert(tool, path, tmp)
                if rows is None:
                    errors.append(f"{tool} failed: {err}")
                    continue
                if "repair" in err.lower():
                    errors.append(f"{tool} repaired the file: {err}")
                errors += [f"{tool} {e}" for e in check_csv(rows, expect[first])]
        status = "ok" if not errors else "FAILED"
        print(f"{name}: {status}")
        for e in errors:
            print("  " + e)
        failed += bool(errors)
    print(f"{len(files)} files, {parts} parts, {failed} failed, {time.time() - start:.2f} s")
    return 1 if failed or not files else 0


if __name__ == "__main__":
    sys.exit(main())
