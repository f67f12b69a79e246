#!/usr/bin/env python3
"""Checks 97-2003 workbooks saved as xlsx by Tallymor against LibreOffice's evaluation.

Usage: legacy_lo.py DIR

For every NAME.xls in DIR with a NAME.xlsx beside it (the workbook Tallymor saved from it),
LibreOffice opens both, recalculates them, and every formula cell of the first sheet is
compared with the result the .xls file caches. A cell LibreOffice computes
to the cached result from the .xls but not from the .xlsx is a formula whose meaning the
save changed: the script fails on it. Cells where LibreOffice's own evaluation of the .xls
differs from the cached result are listed apart, as LibreOffice's difference.
Needs LibreOffice (soffice), python3-uno and xlrd (for its compound-file reader); not run by CI.
"""
import os
import signal
import subprocess
import sys
import tempfile
import time


def start_office():
    import uno
    profile = tempfile.mkdtemp(prefix="tallymor-lo-")
    pipe = "tallymor_legacy_%d" % os.getpid()
    proc = subprocess.Popen(
        ["soffice", "--headless", "--norestore", "--nologo", "-env:UserInstallation=file://" + profile,
         "--accept=pipe,name=%s;urp;" % pipe],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    local = uno.getComponentContext()
    resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
    for _ in range(600):  # a loaded machine starts it slowly
        try:
            ctx = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
            break
        except Exception:  # noqa: BLE001 - not listening yet
            time.sleep(0.3)
    else:
        stop_office(proc)
        raise RuntimeError("LibreOffice did not start")
    desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
    return proc, desktop


def stop_office(proc):
    """Ends the launcher and the office it started (its own process group)."""
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    proc.wait(timeout=60)


def office_results(desktop, path):
    """(row, col) -> result of every formula cell of the first sheet, recalculated."""
    import uno
    from com.sun.star.beans import PropertyValue
    hidden = PropertyValue()
    hidden.Name, hidden.Value = "Hidden", True
    doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(os.path.abspath(path)), "_blank", 0, (hidden,))
    try:
        doc.calculateAll()
        sheet = doc.Sheets.getByIndex(0)
        cursor = sheet.createCursor()
        cursor.gotoEndOfUsedArea(False)
        out = {}
        for r in range(cursor.RangeAddress.EndRow + 1):
            for c in range(cursor.RangeAddress.EndColumn + 1):
                cell = sheet.getCellByPosition(c, r)
                if not cell.getFormula().lstrip("{").startswith("="):  # array formulas come in braces
                    continue
                if cell.getError():
                    out[(r, c)] = "#ERR"
                elif cell.FormulaResultType2 == 2:  # text
                    out[(r, c)] = cell.getString()
                else:
                    out[(r, c)] = cell.getValue()
        return out
    finally:
        doc.close(True)


def cached_results(path):
    """(row, col) -> the result each FORMULA record of the first worksheet caches."""
    import struct
    from xlrd import compdoc
    with open(path, "rb") as f:
        doc = compdoc.CompDoc(f.read())
    stream = doc.get_named_stream("Workbook") or doc.get_named_stream("Book")
    out, pos, depth, sheets, text_for = {}, 0, 0, 0, None
    while pos + 4 <= len(stream):
        kind, size = struct.unpack("<HH", stream[pos:pos + 4])
        body = stream[pos + 4:pos + 4 + size]
        pos += 4 + size
        if kind == 0x0809:  # BOF
            depth += 1
            if depth == 1 and struct.unpack("<H", body[2:4])[0] == 0x0010:
                sheets += 1
            continue
        if kind == 0x000A:  # EOF
            depth -= 1
            if sheets == 1 and depth == 0:
                break
            continue
        if sheets != 1 or depth != 1:
            continue
        if kind == 0x0006:  # FORMULA
            row, col = struct.unpack("<HH", body[:4])
            result = body[6:14]
            text_for = None
            if result[6:8] != b"\xff\xff":
                out[(row, col)] = struct.unpack("<d", result)[0]
            elif result[0] == 0:
                text_for = (row, col)
            elif result[0] == 1:
                out[(row, col)] = float(result[2] != 0)
            elif result[0] == 2:
                out[(row, col)] = "#ERR"
            else:
                out[(row, col)] = ""
        elif kind == 0x0207 and text_for:  # STRING
            count, flags = struct.unpack("<HB", body[:3])
            raw = body[3:]
            out[text_for] = raw[:2 * count].decode("utf-16-le") if flags & 1 else raw[:count].decode("latin-1")
            text_for = None
    return out


def same(a, b):
    if isinstance(a, float) and isinstance(b, float):
        return abs(a - b) <= 1e-9 * max(1.0, abs(b))
    return a == b


def name(r, c):
    col = ""
    c += 1
    while c:
        c, m = divmod(c - 1, 26)
        col = chr(65 + m) + col
    return f"{col}{r + 1}"


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    folder = sys.argv[1]
    pairs = [f[:-4] for f in sorted(os.listdir(folder))
             if f.endswith(".xls") and os.path.exists(os.path.join(folder, f[:-4] + ".xlsx"))]
    if not pairs:
        print("no NAME.xls with NAME.xlsx in", folder)
        return 1
    proc, desktop = start_office()
    failed = 0
    try:
        for stem in pairs:
            xls, xlsx = (os.path.join(folder, stem + ext) for ext in (".xls", ".xlsx"))
            cached = cached_results(xls)
            from_xls = office_results(desktop, xls)
            from_xlsx = office_results(desktop, xlsx)
            ours, theirs = [], []
            for at, got in sorted(from_xlsx.items()):
                want = cached.get(at)
                if same(got, want):
                    continue
                if same(from_xls.get(at), want):
                    ours.append(f"{name(*at)}: {got!r} from the saved workbook, {want!r} cached")
                else:
                    theirs.append(f"{name(*at)}: {got!r}, {want!r} cached, {from_xls.get(at)!r} from the .xls")
            print(f"{stem}: {len(from_xlsx)} formulas, {len(from_xlsx) - len(ours) - len(theirs)} equal, "
                  f"{len(ours)} changed by the save, {len(theirs)} computed otherwise by LibreOffice")
            for line in ours:
                print("  changed: " + line)
            for line in theirs:
                print("  LibreOffice: " + line)
            failed += bool(ours)
    finally:
        try:
            desktop.terminate()
        except Exception:  # noqa: BLE001 - the bridge closes as it ends
            pass
        stop_office(proc)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
