#!/usr/bin/env python3
"""Writes the seeds of the dBase fuzz target (corpus/dbf/) in its input layout
(DbfInput.h): a flags byte, the table's and the memo's lengths (32-bit
little-endian), the table, the memo, the index.

The tables come from the project's real-file fixtures (tests/fixtures/dbf),
cut to a few records so that each seed stays a few KB; the index files are
built here in the engine's index layout (dbf_units/UDbfIndex.h) over one
character column, as a single leaf and as a root over two leaves.

Run from anywhere: python3 fuzz/make_dbf_seeds.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "tests", "fixtures", "dbf")
OUT = os.path.join(HERE, "corpus", "dbf")

MEMO, INDEX, DELETED, WRITE = 0x01, 0x02, 0x04, 0x08


def read(name):
    with open(os.path.join(FIXTURES, name), "rb") as f:
        return f.read()


def columns(table):
    header_length = struct.unpack_from("<H", table, 8)[0]
    descriptor = 48 if table[0] == 0x8C else 32
    first = 68 if table[0] == 0x8C else 32
    result, offset, at = [], 1, first
    while at + descriptor <= header_length and table[at] != 0x0D:
        name = table[at:at + 11].split(b"\0")[0].decode("latin-1")
        kind = chr(table[at + 11])
        width = table[at + 16] if descriptor == 32 else table[at + 32 + 0]
        result.append((name, kind, offset, width))
        offset += width
        at += descriptor
    return result


def cut_table(table, records):
    count, header_length, record_size = struct.unpack_from("<IHH", table, 4)
    records = min(records, count)
    body = table[header_length:header_length + records * record_size]
    head = bytearray(table[:header_length])
    struct.pack_into("<I", head, 4, records)
    return bytes(head) + body + b"\x1a"


def record(table, n):
    header_length, record_size = struct.unpack_from("<HH", table, 8)
    at = header_length + n * record_size
    return table[at:at + record_size]


def index_header(root, last, width, name):
    header = bytearray(512)
    struct.pack_into("<IIBBHHHHHI", header, 0, root, last, 0, ord("C"), 0x5800, width,
                     504 // (width + 8), 0, width + 8, 0)
    encoded = name.upper().encode("latin-1")
    header[24:24 + len(encoded)] = encoded
    return header


def page(entries, width):
    image = bytearray(512)
    keyed = [e for e in entries if e[2] is not None]
    struct.pack_into("<I", image, 0, len(keyed))
    at = 4
    for child, recno, key in entries:
        struct.pack_into("<II", image, at, child, recno)
        if key is not None:
            image[at + 8:at + 8 + width] = key.ljust(width, b" ")[:width]
        at += width + 8
    return image


def index_for(table, column, split):
    """An index over `column` of every record of `table`; with `split`, two
    leaves under a root, else one leaf."""
    name, _, offset, width = next(c for c in columns(table) if c[0].upper() == column)
    count = struct.unpack_from("<I", table, 4)[0]
    keys = sorted(((record(table, n)[offset:offset + width].split(b"\0")[0].ljust(width, b" ").upper(), n + 1)
                   for n in range(count)))
    keys = [(k, n) for k, n in keys]
    if not split or len(keys) < 2:
        leaf = page([(0, n, k) for k, n in keys], width)
        return bytes(index_header(1, 1, width, name) + leaf)
    half = len(keys) // 2
    left = page([(0, n, k) for k, n in keys[:half]], width)
    right = page([(0, n, k) for k, n in keys[half:]], width)
    root = page([(2, 0, keys[half - 1][0]), (3, 0, None)], width)
    return bytes(index_header(1, 3, width, name) + root + left + right)


def seed(flags, table, memo=b"", index=b""):
    return bytes([flags]) + struct.pack("<II", len(table), len(memo)) + table + memo + index


def memo_prefix(table, memo, block_size):
    """The memo file up to a few blocks past the last block the table's memo
    columns name."""
    last = 0
    count, header_length, record_size = struct.unpack_from("<IHH", table, 4)
    for name, kind, offset, width in columns(table):
        if kind not in "MBG":
            continue
        for n in range(count):
            text = record(table, n)[offset:offset + width].strip(b" \0")
            if text.isdigit():
                last = max(last, int(text))
    return memo[:(last + 3) * block_size]


def main():
    os.makedirs(OUT, exist_ok=True)
    people = read("people.dbf")
    dbase8b = cut_table(read("dbase_8b.dbf"), 4)
    dbase83 = cut_table(read("dbase_83.dbf"), 2)
    seeds = {
        "people": seed(0, people),
        "people-index": seed(INDEX, people, index=index_for(people, "NAME", False)),
        "people-index-write": seed(INDEX | WRITE, people, index=index_for(people, "NAME", True)),
        "dbase4-memo": seed(MEMO, dbase8b, memo_prefix(dbase8b, read("dbase_8b.dbt"), 512)),
        "dbase4-memo-index-write": seed(MEMO | INDEX | WRITE, dbase8b,
                                        memo_prefix(dbase8b, read("dbase_8b.dbt"), 512),
                                        index_for(dbase8b, "CHARACTER", True)),
        "dbase3-memo": seed(MEMO, dbase83, memo_prefix(dbase83, read("dbase_83.dbt"), 512)),
        "dbase7": seed(0, cut_table(read("dbase_8c.dbf"), 3)),
        "cp1251": seed(0, read("cp1251.dbf")),
        "mazovia": seed(0, read("mazovia.dbf")),
        "null-padded-numeric": seed(0, read("contain_null_padded_numeric.dbf")),
        "deleted-shown": seed(DELETED, cut_table(read("pyacfl.dbf"), 8)),
    }
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
