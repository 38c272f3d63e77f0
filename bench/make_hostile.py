#!/usr/bin/env python3
"""Generator of the pathological benchmark files: inputs built to stress the reader's memory
and time rather than to look like business data. The same arguments always give the same
bytes.

Usage:
  make_hostile.py OUT quoted-field BYTES        one quoted value of BYTES characters
  make_hostile.py OUT empty-lines COUNT         COUNT line feeds and nothing else
  make_hostile.py OUT wide-row COLUMNS          one row of COLUMNS one-character values
  make_hostile.py OUT delimiters BYTES [LINES]  only commas, in LINES lines (default 1)
  make_hostile.py OUT findings BYTES [COLUMNS]  about BYTES of rows of COLUMNS values (default
                                                200) with several findings in every value
  make_hostile.py OUT lost-zeros BYTES          about BYTES of postal codes of which only the
                                                first kept its leading 0: X002 in every row
                                                after it
"""
import sys

CHUNK = 1 << 20


def write_repeated(out, unit, count):
    block = unit * max(1, CHUNK // len(unit))
    per_block = len(block) // len(unit)
    while count >= per_block:
        out.write(block)
        count -= per_block
    out.write(unit * count)


def main(argv):
    if len(argv) < 4:
        sys.exit(__doc__)
    path, kind, size = argv[1], argv[2], int(argv[3])
    with open(path, "wb") as out:
        if kind == "quoted-field":
            out.write(b'"')
            write_repeated(out, b"a", size)
            out.write(b'"\n')
        elif kind == "empty-lines":
            write_repeated(out, b"\n", size)
        elif kind == "wide-row":
            write_repeated(out, b"a,", size - 1)
            out.write(b"a\n")
        elif kind == "delimiters":
            lines = int(argv[4]) if len(argv) > 4 else 1
            per_line = size // lines - 1 if lines > 1 else size
            for _ in range(lines):
                write_repeated(out, b",", per_line)
                if lines > 1:
                    out.write(b"\n")
        elif kind == "findings":
            # Half-width katakana, full-width and ASCII digits mixed, and "??" in every value
            # (C002, C003, C006), and a trailing space in the last (C007): each value gives
            # three problem rows, each repeating the row's text.
            columns = int(argv[4]) if len(argv) > 4 else 200
            value = "ｱ１1??".encode("utf-8")
            row = b",".join([value] * columns) + b" \n"
            write_repeated(out, row, max(1, size // len(row)))
        elif kind == "lost-zeros":
            # Seven bytes a row, the shortest row of a real postal code: the rows cost the
            # most next to the text.
            out.write("郵便番号\n0600001\n".encode("utf-8"))
            cycle = b"".join(b"%d\n" % code for code in range(100000, 1000000))
            rows = max(1, size // 7)
            whole, rest = divmod(rows, 900000)
            for _ in range(whole):
                out.write(cycle)
            out.write(cycle[:rest * 7])
        else:
            sys.exit("unknown kind: " + kind)


if __name__ == "__main__":
    main(sys.argv)
