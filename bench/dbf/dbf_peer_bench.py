#!/usr/bin/python3
"""python3-dbf doing the benchmark's work: write N records of C(30), N(19), N(19,8), D, L (its dBase III tables allow no wider numbers and no F)
and read them all back by field text. Prints 'write SECONDS' and 'read SECONDS'."""
import datetime
import sys
import time

import dbf


def main(path, count):
    table = dbf.Table(path, "NAME C(30); QTY N(19,0); PRICE N(19,8); DAY D; OK L", dbf_type="db3")
    table.open(dbf.READ_WRITE)
    start = time.perf_counter()
    base = datetime.date(2000, 1, 1)
    for i in range(count):
        table.append(("name %d" % i, i, i * 0.25, base + datetime.timedelta(days=i % 9000), i % 2 == 0))
    table.close()
    print("write %.6f" % (time.perf_counter() - start))
    table = dbf.Table(path)
    table.open(dbf.READ_ONLY)
    start = time.perf_counter()
    total = 0
    for record in table:
        for i in range(5):
            total += len(str(record[i]))
    table.close()
    print("read %.6f" % (time.perf_counter() - start))


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]))
