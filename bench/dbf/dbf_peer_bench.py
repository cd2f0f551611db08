#!/usr/bin/python3
"""The Python peers of the dBase benchmark, each timed inside the interpreter:

  dbf-write PATH N   python3-dbf writes N records of C(30), N(19), N(19,8), D, L
                     (its dBase III tables allow no wider numbers and no F)
  dbf-read PATH      python3-dbf reads every value of PATH by its text
  dbfread PATH       python3-dbfread reads every value of PATH by its text

Prints 'write SECONDS' or 'read SECONDS RECORDS'."""
import datetime
import sys
import time


def dbf_write(path, count):
    import dbf
    table = dbf.Table(path, "NAME C(30); QTY N(19,0); PRICE N(19,8); DAY D; OK L", dbf_type="db3")
    table.open(dbf.READ_WRITE)
    start = time.perf_counter()
    base = datetime.date(2000, 1, 1)
    for i in range(count):
        table.append(("name %d" % i, i, i * 0.25, base + datetime.timedelta(days=i % 9000), i % 2 == 0))
    table.close()
    print("write %.6f" % (time.perf_counter() - start))


def dbf_read(path):
    import dbf
    table = dbf.Table(path)
    table.open(dbf.READ_ONLY)
    start = time.perf_counter()
    total = 0
    seen = 0
    for record in table:
        seen += 1
        for value in record:
            total += len(str(value))
    table.close()
    print("read %.6f %d" % (time.perf_counter() - start, seen))


def dbfread_read(path):
    import dbfread
    start = time.perf_counter()
    total = 0
    seen = 0
    for record in dbfread.DBF(path, load=False):
        seen += 1
        for value in record.values():
            total += len(str(value))
    print("read %.6f %d" % (time.perf_counter() - start, seen))


if __name__ == "__main__":
    if sys.argv[1] == "dbf-write":
        dbf_write(sys.argv[2], int(sys.argv[3]))
    elif sys.argv[1] == "dbf-read":
        dbf_read(sys.argv[2])
    else:
        dbfread_read(sys.argv[2])
