#!/usr/bin/env python3
"""EGM96 through the tool and back out to PROJ.

The GTX grid that PROJ ships is imported, compressed and exported again as
GTX; PROJ's cct then reads both files at every node of the exported grid.
The heights must agree to the zoned cell's 0.0001 m (plus the rounding of
the read height to float32).

    export_roundtrip.py HOVRA [GTX]

Exit status 77 (a skip for CTest) when the GTX file or cct is missing.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

SKIP = 77


def run(args, **kwargs):
    result = subprocess.run(args, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        sys.exit(f"{' '.join(args)}: exit {result.returncode}\n{result.stdout}{result.stderr}")
    return result.stdout


def half_ulp(value):
    bits = struct.unpack("<I", struct.pack("<f", abs(value)))[0]
    above = struct.unpack("<f", struct.pack("<I", bits + 1))[0]
    return (above - abs(value)) / 2


def main():
    hovra = sys.argv[1]
    gtx = sys.argv[2] if len(sys.argv) > 2 else "/usr/share/proj/egm96_15.gtx"
    if not os.path.exists(gtx) or shutil.which("cct") is None:
        print(f"skipped: needs {gtx} (proj-data) and cct (proj-bin)")
        return SKIP
    with tempfile.TemporaryDirectory() as work:
        grid = os.path.join(work, "egm96.grd")
        zoned = os.path.join(work, "G03U0001.G1")
        exported = os.path.join(work, "exported.gtx")
        run([hovra, "import", gtx, grid])
        run([hovra, "compress", grid, zoned])
        report = run([hovra, "export", zoned, exported])
        columns, rows = (int(n) for n in report.split(": ")[1].split(" nodes")[0].split(" x "))
        with open(gtx, "rb") as f:
            lat0, lon0, dlat, dlon = struct.unpack(">4d", f.read(32))
        if lon0 >= 180:
            lon0 -= 360
        nodes = "".join(f"{lon0 + c * dlon:.10g} {lat0 + r * dlat:.10g} 0\n"
                        for r in range(rows) for c in range(columns))

        def heights(path):
            out = run(["cct", "-d", "8", "+proj=vgridshift", f"+grids={path}", "+multiplier=1"],
                      input=nodes)
            return [float(line.split()[2]) for line in out.splitlines() if line.strip()]

        original, back = heights(gtx), heights(exported)
        if len(original) != rows * columns or len(back) != rows * columns:
            sys.exit(f"cct answered {len(original)} and {len(back)} of {rows * columns} nodes")
        worst = 0.0
        for index, (a, b) in enumerate(zip(original, back)):
            difference = abs(a - b)
            worst = max(worst, difference)
            if difference > 0.0001 + 1e-7 + half_ulp(b):
                r, c = divmod(index, columns)
                sys.exit(f"node {c}, {r}: cct gives {a} on the original, {b} on the export")
        print(f"{rows * columns} nodes ({columns} x {rows}); largest difference {worst:.7f} m")
    return 0


if __name__ == "__main__":
    sys.exit(main())
