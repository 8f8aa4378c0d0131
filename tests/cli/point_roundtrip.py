#!/usr/bin/env python3
"""Point tables through `hovra height` and back into Python's csv module.

Each table is written here in a dialect (its separator, quoting, line ends,
a byte-order mark, decimal commas), run through the program, and the output
read back with csv in the same dialect: the header is the input's with the
added fields, every row holds the input's fields in place, then N (the
single-position answer at the row's place), H when there is a height, and
the grid; the line ends and the byte-order mark are the input's, and a
comment stays a comment after the row.

    point_roundtrip.py HOVRA
"""
import csv
import io
import subprocess
import sys
import tempfile

BOM = b"\xef\xbb\xbf"


def run(hovra, args, stdin=b""):
    result = subprocess.run([hovra, "height", "--quiet", "--decimals", "exact", *args],
                            input=stdin, capture_output=True)
    if result.returncode != 0:
        sys.exit(f"hovra height {' '.join(args)}: exit {result.returncode}\n"
                 f"{result.stderr.decode(errors='replace')}")
    return result.stdout


def single_answer(hovra, grids, lon, lat):
    """N and the grid that `hovra height LON LAT` gives."""
    fields = run(hovra, ["--dir", grids, str(lon), str(lat)]).decode().rstrip("\n").split("\t")
    return float(fields[2]), fields[3]


# name, separator, line end, byte-order mark, decimal commas, header,
# rows of (fields, lon, lat, h or None), a comment on the last row
CASES = [
    ("semicolons, CRLF and a byte-order mark", ";", "\r\n", True, False,
     ["Point ID", "Latitude", "Longitude", "h"],
     [(["P; 1", "52.5163", "13.3777", "100"], 13.3777, 52.5163, 100.0),
      (['the "pier"', "-33.9", "151.2", "12.5"], 151.2, -33.9, 12.5)], None),
    ("commas, quotes and a comment", ",", "\n", False, False,
     ["name", "lon", "lat"],
     [(["Zermatt, VS", "7.7489", "46.0207"], 7.7489, 46.0207, None),
      (["x", "-75.25", "40.125"], -75.25, 40.125, None)], "# kept"),
    ("decimal commas in semicolons", ";", "\r\n", False, True,
     ["station", "lat", "lon", "height"],
     [(["S1", "52,5163", "13,3777", "100,5"], 13.3777, 52.5163, 100.5),
      (["S2", "-1,25", "-75,5", "-3"], -75.5, -1.25, -3.0)], None),
    ("tabs", "\t", "\n", False, False,
     ["Latitude", "Longitude", "id"],
     [(["40.125", "-75.25", "7"], -75.25, 40.125, None)], "# c"),
]


def table_bytes(separator, line_end, bom, header, rows, comment):
    out = io.StringIO()
    writer = csv.writer(out, delimiter=separator, lineterminator=line_end,
                        quoting=csv.QUOTE_MINIMAL)
    writer.writerow(header)
    for fields, *_ in rows:
        writer.writerow(fields)
    text = out.getvalue()
    if comment:
        text = text[: -len(line_end)] + " " + comment + line_end
    return (BOM if bom else b"") + text.encode()


def number(text, decimal_comma):
    return float(text.replace(",", ".") if decimal_comma else text)


def check(hovra, grids, case):
    name, separator, line_end, bom, decimal_comma, header, rows, comment = case
    problems = []
    output = run(hovra, ["--dir", grids],
                 table_bytes(separator, line_end, bom, header, rows, comment))
    if output.startswith(BOM) != bom:
        problems.append("the byte-order mark is not the input's")
    text = output[len(BOM):].decode() if bom else output.decode()
    lines = text.split("\n")[:-1]
    if any(line.endswith("\r") != (line_end == "\r\n") for line in lines):
        problems.append(f"line ends are not the input's: {lines!r}")
    if comment and not lines[-1].rstrip("\r").endswith(" " + comment):
        problems.append(f"the comment is not a comment after the row: {lines[-1]!r}")
    body = text
    if comment:
        body = body.replace(" " + comment, "")
    read = list(csv.reader(io.StringIO(body, newline=""), delimiter=separator))
    heights = rows[0][3] is not None
    added = ["N", "H", "grid"] if heights else ["N", "grid"]
    if read[0] != header + added:
        problems.append(f"header {read[0]!r}")
    for (fields, lon, lat, h), got in zip(rows, read[1:]):
        n, grid = single_answer(hovra, grids, lon, lat)
        if got[: len(fields)] != fields:
            problems.append(f"fields {got!r} against {fields!r}")
            continue
        extra = got[len(fields):]
        if number(extra[0], decimal_comma) != n:
            problems.append(f"N {extra[0]} against the single answer {n!r}")
        if heights and abs(number(extra[1], decimal_comma) - (h - n)) > 1e-9:
            problems.append(f"H {extra[1]} against {h - n!r}")
        if extra[-1] != grid:
            problems.append(f"grid {extra[-1]!r} against {grid!r}")
    if len(read) != len(rows) + 1:
        problems.append(f"{len(read)} records read for {len(rows) + 1}")
    return [f"{name}: {p}" for p in problems]


def main():
    hovra = sys.argv[1]
    with tempfile.TemporaryDirectory() as grids:
        problems = [p for case in CASES for p in check(hovra, grids, case)]
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
