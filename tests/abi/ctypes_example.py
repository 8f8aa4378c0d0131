"""Runs the ctypes example of docs/library.md against the built shared library.

    python3 tests/abi/ctypes_example.py docs/library.md include/hovra32.h build/libhovra32.so

The example (the Python block after the line "<!-- ctypes example -->") is
executed as written, with the library copied into a temporary directory that
holds one small grid file, so that its lookup is answered by that grid. Then
its structures are checked field by field against the offset tables of
hovra32.h and against what the library writes into them.
"""

import ctypes
import os
import re
import shutil
import struct
import sys
import tempfile

MARKER = "<!-- ctypes example -->"


def example_source(page):
    """The first ```python block after MARKER in PAGE."""
    with open(page, encoding="utf-8") as f:
        text = f.read()
    found = re.search(re.escape(MARKER) + r"\s*```python\n(.*?)```", text, re.S)
    if not found:
        sys.exit("%s: no ```python block after %s" % (page, MARKER))
    return found.group(1)


def header_tables(header):
    """The "offset size field" tables of HEADER's comments, in order: lists of
    (offset, size, field)."""
    tables = []
    with open(header, encoding="utf-8") as f:
        for line in f:
            if re.match(r"\s*\*\s+offset\s+size\s+field", line):
                tables.append([])
                continue
            row = re.match(r"\s*\*\s+(\d+)\s+(\d+)\s+(\w+(?:\[\d\])?)\s", line)
            if row and tables:
                tables[-1].append((int(row.group(1)), int(row.group(2)), row.group(3)))
            elif tables and tables[-1] and not line.strip(" *\n"):
                tables[-1].append(None)  # a blank comment line ends a table
    return [[r for r in t[:t.index(None)] if r] if None in t else t for t in tables]


def check_layout(structure, table, failures):
    """Every row of TABLE against STRUCTURE's field of that name (entries[i]
    against the i-th element of the array `entries`), and the total size."""
    for offset, size, name in table:
        base, _, index = name.partition("[")
        field = getattr(structure, base)
        if index:
            element = field.size // 3
            got = (field.offset + int(index[:-1]) * element, element)
        else:
            got = (field.offset, field.size)
        if got != (offset, size):
            failures.append("%s.%s: offset %d size %d, header says %d and %d"
                            % (structure.__name__, name, got[0], got[1], offset, size))
    last = table[-1]
    if ctypes.sizeof(structure) != last[0] + last[1]:
        failures.append("%s: %d bytes, header says %d"
                        % (structure.__name__, ctypes.sizeof(structure), last[0] + last[1]))


def grid_file(path):
    """A zoned grid of 22 x 3 nodes from -80/39.5 every 0.5 degrees, one zone
    of base 10 m, every cell 1234 (10.1234 m)."""
    columns, rows = 22, 3
    head = bytearray(4 * columns + 8)
    head[0:5] = b"GEOID"
    struct.pack_into("<iiiffffi", head, 64, columns, rows, 0, -80.0, 0.5, 39.5, 0.5, 0)
    body = struct.pack("<if", 1, 10.0) + struct.pack("<i", 0)
    body += struct.pack("<%dh" % ((columns + 1) * rows), *([1234] * ((columns + 1) * rows)))
    with open(path, "wb") as f:
        f.write(bytes(head) + body)


def main():
    page, header, library = sys.argv[1:4]
    failures = []
    with tempfile.TemporaryDirectory() as directory:
        copy = os.path.join(directory, os.path.basename(library))
        shutil.copyfile(library, copy)
        grid_file(os.path.join(directory, "G03U0001.G1"))

        sys.argv = ["example", copy]
        example = {"__name__": "__main__"}
        exec(compile(example_source(page), page + " (ctypes example)", "exec"), example)

        tables = header_tables(header)
        if len(tables) != 4:
            sys.exit("%s: %d offset tables, expected GridHeader, GridFileRecord, ConfigStru "
                     "and ConfigEntry" % (header, len(tables)))
        for name, table in zip(("GridHeader", "GridFileRecord", "ConfigStru", "ConfigEntry"),
                               tables):
            check_layout(example[name], table, failures)

        slot, height, kind, record = (example["slot"], example["height"].value,
                                      example["kind"].value, example["record"])
        if (slot, kind, record.name) != (0, 2, b"G03U0001.G1") or abs(height - 10.1234) > 1e-4:
            failures.append("lookup: slot %d kind %d %r height %r, expected slot 0 kind 2 "
                            "G03U0001.G1 10.1234" % (slot, kind, record.name, height))
        h = record.header
        got = (h.columnCount, h.rowCount, h.lonOrigin, h.lonSpacing, h.latOrigin, h.latSpacing,
               record.lonExtent, record.latExtent, record.zoneCount, record.used)
        if got != (22, 3, -80.0, 0.5, 39.5, 0.5, 10.5, 1.0, 1, 1):
            failures.append("GetGridFileTbl(0): %r" % (got,))

        hovra = example["hovra"]
        built_in = example["GridFileRecord"]()
        if (hovra.GetGridFileTbl(1, ctypes.byref(built_in)) != 1
                or (built_in.name, built_in.kind, built_in.header.columnCount,
                    built_in.header.rowCount) != (b"built_in geo", 3, 721, 361)):
            failures.append("GetGridFileTbl(1): not the built-in record")

        config = example["ConfigStru"]()
        hovra.Config_init.restype = ctypes.c_int32
        hovra.GetConfigStru.argtypes = [ctypes.POINTER(example["ConfigStru"])]
        if hovra.Config_init() != 0:
            failures.append("Config_init failed")
        hovra.GetConfigStru(ctypes.byref(config))
        entries = [(e.number, bytes(e.flags), e.separator, e.lineEnd, e.pattern)
                   for e in config.entries]
        expected = [(31, b"\0\0\0", b",", b"\\r\\n", b"*.tp%d" % i) for i in (1, 2, 3)]
        if config.lead != 0 or entries != expected:
            failures.append("GetConfigStru: lead %d, entries %r" % (config.lead, entries))
    for failure in failures:
        print("FAIL", failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
