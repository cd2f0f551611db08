#!/usr/bin/python3
"""Runs the independent dBase programs against tables for the engine's tests.

  peer.py read dbfread|dbf|ogr TABLE [--encoding E] [--logical A,B] > table.csv
      the table's live records as CSV (a header line of column names)
  peer.py write dbf|ogr TABLE EXPECTED.csv [--encoding E]
      makes a table with a peer and writes the values it holds as CSV (GDAL
      writes its character columns in E, CP866 when not given, and names E
      in a .cpg file beside the table)
  peer.py make vfp|foxpro TABLE
      makes a Visual FoxPro or FoxPro 2 table with its .fpt memo file through
      python3-dbf (each type it writes for that form)
  peer.py compare EXPECTED.csv ACTUAL.csv [--columns A,B]
      compares cell by cell (numbers as numbers, dates and booleans by value);
      exit code 1 and the differences on standard error when they differ

Run with /usr/bin/python3: Debian's python3-dbfread and python3-dbf live there.
"""

import csv
import datetime
import io
import math
import subprocess
import sys


def out_csv(rows, stream=sys.stdout):
    writer = csv.writer(stream, lineterminator="\r\n")
    for row in rows:
        writer.writerow(row)


def text(value):
    if value is None:
        return ""
    if isinstance(value, bool):
        return "True" if value else "False"
    if isinstance(value, float):
        return repr(value)
    if isinstance(value, datetime.datetime):
        return value.isoformat(sep=" ")
    if isinstance(value, datetime.date):
        return value.isoformat()
    if isinstance(value, (bytes, bytearray)):
        return bytes(value).decode("latin-1")
    return str(value)


def option(args, name, default=None):
    if name in args:
        return args[args.index(name) + 1]
    return default


def read_dbfread(path, encoding):
    import dbfread
    kwargs = dict(ignore_missing_memofile=True, char_decode_errors="strict", recfactory=list)
    if encoding:
        kwargs["encoding"] = encoding
    table = dbfread.DBF(path, **kwargs)
    rows = [table.field_names]
    for record in table:
        rows.append([text(value) for _, value in record])
    return rows


def read_dbf(path, encoding):
    import dbf
    table = dbf.Table(path, codepage=encoding) if encoding else dbf.Table(path)
    table.open(dbf.READ_ONLY)
    names = [n.upper() for n in table.field_names]
    rows = [names]
    for record in table:
        if dbf.is_deleted(record):
            continue
        row = []
        for i in range(len(names)):
            value = record[i]
            if isinstance(value, str):
                value = value.strip()
                value = value if value else None
            if value is not None and type(value).__name__ in ("Date", "DateTime"):
                value = value._date if hasattr(value, "_date") else value
                value = None if value is None else datetime.date(value.year, value.month, value.day)
            row.append(text(value))
        rows.append(row)
    table.close()
    return rows


def read_ogr(path, encoding, logical):
    args = ["ogrinfo", "-al", "-q", "-ro"]
    if encoding:
        args += ["-oo", "ENCODING=" + encoding]
    out = subprocess.run(args + [path], check=True, capture_output=True).stdout.decode("utf-8")
    names, records, current = [], [], None
    for line in out.splitlines():
        if line.startswith("OGRFeature("):
            current = {}
            records.append(current)
            continue
        if current is None or not line.startswith("  ") or " = " not in line:
            continue
        head, value = line.strip().split(" = ", 1)
        name, kind = head.rsplit(" (", 1)
        kind = kind.rstrip(")")
        if name not in names:
            names.append(name)
        if value == "(null)":
            value = ""
        elif kind == "Date":
            value = value.replace("/", "-")
        elif name in logical:
            value = {"T": "True", "t": "True", "Y": "True", "y": "True",
                     "F": "False", "f": "False", "N": "False", "n": "False"}.get(value, "")
        current[name] = value
    rows = [names]
    for record in records:
        rows.append([record.get(n, "") for n in names])
    return rows


def write_dbf(path, expected):
    import dbf
    table = dbf.Table(path, "NAME C(20); QTY N(10,0); PRICE N(12,3); BORN D; OK L; NOTE M",
                      dbf_type="db3", codepage="cp866")
    table.open(dbf.READ_WRITE)
    rows = [
        ("Alice", 3, 12.75, datetime.date(1987, 3, 1), True, "first memo"),
        ("Борис", -42, -0.5, datetime.date(2000, 2, 29), False, "a longer memo " * 60),
        ("", None, None, None, None, ""),
        ("deleted row", 1, 1.0, None, True, "gone"),
        ("Zoe, with comma", 123456789, 1234567.125, datetime.date(1999, 12, 31), None, "line1\r\nline2"),
    ]
    for row in rows:
        table.append(row)
    dbf.delete(table[3])
    table.close()
    out = [["NAME", "QTY", "PRICE", "BORN", "OK", "NOTE"]]
    for i, (name, qty, price, born, ok, note) in enumerate(rows):
        if i == 3:
            continue
        out.append([name, text(qty), text(price), text(born), text(ok), note])
    with open(expected, "w", newline="", encoding="utf-8") as f:
        out_csv(out, f)


def write_ogr(path, expected, encoding):
    source = path + ".source.csv"
    with open(source, "w", newline="", encoding="utf-8") as f:
        out_csv([["NAME", "QTY", "PRICE", "BORN"],
                 ["Alice", "3", "12.75", "1987/03/01"],
                 ["Кирилл Ёлкин", "-42", "-0.5", "2000/02/29"],
                 ["", "", "", ""],
                 ["last, with comma", "123456789", "1234567.125", "1999/12/31"]], f)
    with open(path + ".source.csvt", "w") as f:
        f.write('"String(30)","Integer(10)","Real(20.6)","Date"\n')
    subprocess.run(["ogr2ogr", "-f", "ESRI Shapefile", "-lco", "ENCODING=" + encoding, path, source],
                   check=True, capture_output=True)
    with open(expected, "w", newline="", encoding="utf-8") as f:
        out_csv([["NAME", "QTY", "PRICE", "BORN"],
                 ["Alice", "3", "12.75", "1987-03-01"],
                 ["Кирилл Ёлкин", "-42", "-0.5", "2000-02-29"],
                 ["", "", "", ""],
                 ["last, with comma", "123456789", "1234567.125", "1999-12-31"]], f)


def make_foxpro(kind, path):
    import dbf
    if kind == "vfp":
        table = dbf.Table(path, "NAME C(12); QTY I; STAMP T; AMOUNT Y; RATIO B; NOTE M; OK L; BORN D; "
                          "PRICE N(9,2); WEIGHT F(12,4); PIC G; NICK C(6) NULL",
                          dbf_type="vfp", codepage="cp1252")
        rows = [
            ("Alice", 3, datetime.datetime(2020, 5, 6, 7, 8, 9), 12.5, 1.5, "first memo", True,
             datetime.date(1987, 3, 1), 12.75, 1.125, b"picture bytes", "al"),
            ("Bj\u00f6rn", -2147483647, datetime.datetime(1899, 12, 30, 23, 59, 59), -922337203685.4775,
             -2.25e10, "a longer memo " * 40, False, datetime.date(2000, 2, 29), -0.5, -1234.5678, None, None),
            ("", 0, None, 0, 0.0, "", None, None, None, None, None, None),
        ]
    else:
        table = dbf.Table(path, "NAME C(12); NOTE M; PRICE N(9,2); BORN D; OK L; WEIGHT F(12,4)",
                          dbf_type="fp", codepage="cp437")
        rows = [
            ("Carl", "fox memo " * 100, 1.5, datetime.date(2001, 1, 2), True, 3.25),
            ("D\u00e9sir\u00e9e", "line1\r\nline2", -7.25, datetime.date(1999, 12, 31), False, -0.125),
            ("", "", None, None, None, None),
        ]
    table.open(dbf.READ_WRITE)
    for row in rows:
        table.append(row)
    table.close()


def load(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.reader(f))


def same(a, b):
    if a == b:
        return True
    try:
        x, y = float(a), float(b)
        return x == y or (math.isfinite(x) and abs(x - y) <= 1e-9 * max(1.0, abs(x)))
    except ValueError:
        # Character columns are read without the blanks around them.
        return a.strip() == b.strip()


def compare(expected_path, actual_path, columns):
    expected, actual = load(expected_path), load(actual_path)
    errors = []
    if not expected or not actual:
        errors.append("empty input")
    else:
        eh = [h.upper() for h in expected[0]]
        ah = [h.upper() for h in actual[0]]
        if columns:
            wanted = [(c.upper(), eh.index(c.upper()) if c.upper() in eh else -1,
                       ah.index(c.upper()) if c.upper() in ah else -1) for c in columns]
        elif eh == ah:
            wanted = [(c, i, i) for i, c in enumerate(eh)]  # by position: names may repeat
        else:
            wanted = [(c, -1, -1) for c in eh]
            errors.append("columns differ: expected %s, actual %s" % (eh, ah))
        for c, ei, ai in wanted:
            if ei < 0 or ai < 0:
                errors.append("column %s missing (expected %s, actual %s)" % (c, eh, ah))
        if len(expected) != len(actual):
            errors.append("%d records expected, %d found" % (len(expected) - 1, len(actual) - 1))
        if not errors:
            for r, (er, ar) in enumerate(zip(expected[1:], actual[1:]), start=1):
                for c, ei, ai in wanted:
                    ev, av = er[ei], ar[ai]
                    if not same(ev, av):
                        errors.append("record %d column %s: expected %r, found %r" % (r, c, ev, av))
    for e in errors[:40]:
        print(e, file=sys.stderr)
    return 1 if errors else 0


def main(argv):
    command = argv[1]
    if command == "read":
        reader, path = argv[2], argv[3]
        encoding = option(argv, "--encoding")
        logical = set((option(argv, "--logical", "") or "").split(","))
        if reader == "dbfread":
            rows = read_dbfread(path, encoding)
        elif reader == "dbf":
            rows = read_dbf(path, encoding)
        else:
            rows = read_ogr(path, encoding, logical)
        out = io.TextIOWrapper(sys.stdout.buffer, encoding="utf-8", newline="")
        out_csv(rows, out)
        out.flush()
        return 0
    if command == "write":
        if argv[2] == "dbf":
            write_dbf(argv[3], argv[4])
        else:
            write_ogr(argv[3], argv[4], option(argv, "--encoding", "CP866"))
        return 0
    if command == "make":
        make_foxpro(argv[2], argv[3])
        return 0
    if command == "compare":
        columns = option(argv, "--columns")
        return compare(argv[2], argv[3], columns.split(",") if columns else None)
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
