#!/usr/bin/env python3
"""Writes the scanner benchmark inputs.

    python3 bench/gen_scan.py OUTDIR [MEGABYTES]

OUTDIR/scan_literals.ps: lines of "/a 1 2.5 (s) pop pop pop pop", nothing but
literals and the inlined pop, so running it costs little beyond scanning.
OUTDIR/scan_mixed.ps: typical program text: comments, procedure definitions,
nested and packed procedures, strings with escapes, hexadecimal strings,
radix numbers, reals with exponents and arrays.

Each file is about MEGABYTES (default 8) long. Time `yv -q FILE` against
`yv -q` on an empty file and divide the file size by the difference.
"""
import os
import sys

LITERAL_LINE = "/a 1 2.5 (s) pop pop pop pop\n"

MIXED_BLOCK = """\
%!PS-Adobe-3.0 fragment: the scanner benchmark's typical text
/box { % x y w h -> path, one procedure per line
  4 dict begin /h exch def /w exch def /y exch def /x exch def
  [x y w h] pop end } def
/label (A label with \\(escaped\\) parentheses,\\n a newline \\101\\102\\103 and octal) def
/hexdata <48656c6c6f2c20776f726c64 0a 00ff7f80> def
true setpacking
/packed { 1 2 add pop 16#7FFF 8#777 2#1010 36#ZZ pop pop pop pop } def
false setpacking
/reals [ 0.5 -1.25 3.14159 2.5e3 -6.02E-23 1. .75 100000000000 ] def
/nested { { { /deep 1 def } pop } pop } def
/longname_that_is_somewhat_longer_than_usual 12345 def
label pop hexdata pop reals pop
"""


def write(path, unit, megabytes):
    count = max(1, int(megabytes * 1024 * 1024) // len(unit))
    with open(path, "w") as f:
        for _ in range(count):
            f.write(unit)
    return count * len(unit)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    megabytes = float(sys.argv[2]) if len(sys.argv) > 2 else 8.0
    os.makedirs(out, exist_ok=True)
    for name, unit in (("scan_literals.ps", LITERAL_LINE), ("scan_mixed.ps", MIXED_BLOCK)):
        size = write(os.path.join(out, name), unit, megabytes)
        print(f"{os.path.join(out, name)}: {size} bytes")


if __name__ == "__main__":
    main()
