"""The Python host of the bindings' test: the calls and the lines of host.c,
through bindings/python/hovra32.py (on PYTHONPATH), which loads the library
by its default name.

    host.py layouts | host.py SOURCE OUTPUT MISSING
"""

import ctypes
import os
import struct
import sys

import hovra32

NAN = float("nan")
POSITIONS = [
    (-75.25, 40.125), (-80.0, 39.5), (-69.5, 40.5), (-72.3125, 40.0), (12.375, 50.4375),
    (10.0, 50.0), (15.75, 50.75), (13.125, 50.625), (0.0, 0.0), (-180.0, 0.0),
    (190.0, 45.0), (360.0, -90.0), (-360.0, 90.0), (179.875, -89.875), (360.5, 0.0),
    (0.0, 90.5), (0.0, -90.5), (NAN, 0.0), (0.0, NAN),
]


def line(text):
    sys.stdout.write(text + "\n")


def float_bits(value):
    return "%08X" % struct.unpack("<I", struct.pack("<f", value))[0]


def double_bits(value):
    return "%016X" % struct.unpack("<Q", struct.pack("<d", value))[0]


def hex_bytes(field):
    return bytes(field).hex().upper()


def print_record_layouts():
    for record in (hovra32.GridHeader, hovra32.GridFileRecord, hovra32.ConfigEntry,
                   hovra32.ConfigStru):
        line("layout %s %d" % (record.__name__, ctypes.sizeof(record)))
        for name, _ in record._fields_:
            line("layout %s.%s %d" % (record.__name__, name, getattr(record, name).offset))


def record_text(r):
    h = r.header
    return ("name=%s used=%d kind=%d columns=%d rows=%d reserved1=%s lonOrigin=%s "
            "lonSpacing=%s latOrigin=%s latSpacing=%s reserved2=%s lonExtent=%s latExtent=%s "
            "zones=%d description=%s"
            % (hovra32.text(r.name), r.used, r.kind, h.columnCount, h.rowCount,
               hex_bytes(h.reserved1), float_bits(h.lonOrigin), float_bits(h.lonSpacing),
               float_bits(h.latOrigin), float_bits(h.latSpacing), hex_bytes(h.reserved2),
               float_bits(r.lonExtent), float_bits(r.latExtent), r.zoneCount,
               hovra32.text(r.description)))


def print_table(lib, label):
    record = hovra32.GridFileRecord()
    line("table " + label)
    for slot in range(hovra32.TABLE_SLOTS):
        if lib.GetGridFileTbl(slot, ctypes.byref(record)) == 1:
            line("slot %d %s" % (slot, record_text(record)))
    line("GetGridFileTbl 100 %d" % lib.GetGridFileTbl(100, ctypes.byref(record)))
    line("GetGridFileTbl -1 %d" % lib.GetGridFileTbl(-1, ctypes.byref(record)))


def print_lookups(lib, label):
    line("lookups " + label)
    for i, (lon, lat) in enumerate(POSITIONS):
        height, kind = ctypes.c_double(1.5), ctypes.c_ubyte(255)
        slot = lib.GetDirGeoHt(lon, lat, ctypes.byref(height), ctypes.byref(kind))
        line("lookup %d slot=%d height=%s kind=%d"
             % (i, slot, double_bits(height.value), kind.value))


def print_used(lib, label):
    record = hovra32.GridFileRecord()
    name = ctypes.create_string_buffer(13)
    line("used " + label)
    for slot in range(hovra32.TABLE_SLOTS):
        ctypes.memset(name, 0, 13)
        if lib.GetUsedFiles(slot, name, ctypes.byref(record)) != 1:
            continue
        line("used slot=%d name=%s record=%s used=%d kind=%d"
             % (slot, hovra32.text(name.raw), hovra32.text(record.name), record.used,
                record.kind))
    line("GetUsedFiles 100 %d" % lib.GetUsedFiles(100, name, ctypes.byref(record)))


def print_settings(lib, label):
    record = hovra32.ConfigStru()
    lib.GetConfigStru(ctypes.byref(record))
    line("settings %s lead=%d" % (label, record.lead))
    for i, e in enumerate(record.entries):
        line("entry %d number=%d flags=%s separator=%d lineEnd=%s pattern=%s"
             % (i, e.number, hex_bytes(e.flags), e.separator[0],
                hex_bytes(hovra32.field_bytes(e, "lineEnd")),
                hex_bytes(hovra32.field_bytes(e, "pattern"))))


def settings(lib):
    line("Config_init %d" % lib.Config_init())
    print_settings(lib, "read")
    original = hovra32.ConfigStru()
    lib.GetConfigStru(ctypes.byref(original))
    changed = hovra32.ConfigStru.from_buffer_copy(original)
    changed.lead = 7
    changed.entries[0].number = -2
    changed.entries[1].flags[:] = [1, 2, 255]
    changed.entries[1].separator = b";"
    hovra32.set_field_bytes(changed.entries[2], "lineEnd", b"\n\0\0\0\0")
    hovra32.set_field_bytes(changed.entries[2], "pattern", b"*.abc\0")
    line("update_convfig %d" % lib.update_convfig(ctypes.byref(changed)))
    print_settings(lib, "changed")
    line("Config_init %d" % lib.Config_init())
    print_settings(lib, "reloaded")
    line("update_convfig %d" % lib.update_convfig(ctypes.byref(original)))
    line("Config_init %d" % lib.Config_init())
    print_settings(lib, "restored")


def handle_text(handle):
    return "negative" if handle < 0 else "handle"


def compress(lib, source, output, missing):
    source, output, missing = os.fsencode(source), os.fsencode(output), os.fsencode(missing)
    rows, cols = ctypes.c_int32(-1), ctypes.c_int32(-1)
    line("GetUnitCnt missing %d" % lib.GetUnitCnt(missing))
    line("EnableTrnFile missing " + handle_text(lib.EnableTrnFile(missing)))
    line("GetUnitCnt source %d" % lib.GetUnitCnt(source))
    src = lib.EnableTrnFile(source)
    line("EnableTrnFile source " + handle_text(src))
    lib.GetIntvl(ctypes.byref(rows), ctypes.byref(cols))
    line("GetIntvl rows=%d cols=%d" % (rows.value, cols.value))
    n, ok = 0, False
    while n < 4 and not ok:
        n += 1
        lib.SetIntvl(n)
        checks = [lib.CheckZone(n, zone) for zone in range(n * n)]
        ok = all(passed == 1 for passed in checks)
        line("SetIntvl %d CheckZone %s" % (n, " ".join(str(c) for c in checks)))
    line("n %d" % (n if ok else 0))
    if not ok:
        return
    out = lib.NewAGridFile(output)
    line("NewAGridFile " + handle_text(out))
    lib.SecondPhaseWrite(n * n, n, ctypes.byref(rows), ctypes.byref(cols))
    line("SecondPhaseWrite rows=%d cols=%d" % (rows.value, cols.value))
    line("WriteZoneTable " + " ".join(str(lib.WriteZoneTable(zone, n)) for zone in range(n * n)))
    third = lib.ThirdPhaseWrite(ctypes.byref(rows), ctypes.byref(cols))
    line("ThirdPhaseWrite %d rows=%d cols=%d" % (third, rows.value, cols.value))
    cells = [lib.ProcessIntTable(col, row) for row in range(rows.value)
             for col in range(cols.value + 1)]
    line("ProcessIntTable " + " ".join(str(c) for c in cells))
    line("CloseAGridFile %d" % lib.CloseAGridFile(out))
    line("CloseAGridFile again %d" % lib.CloseAGridFile(out))
    line("DisableTrnFile %d" % lib.DisableTrnFile(src))
    line("DisableTrnFile again %d" % lib.DisableTrnFile(src))


def main():
    print_record_layouts()
    if sys.argv[1:] == ["layouts"]:
        return 0
    if len(sys.argv) != 4:
        sys.stderr.write("usage: host.py layouts | host.py SOURCE OUTPUT MISSING\n")
        return 2
    lib = hovra32.load()
    line("hovra_init %d" % lib.hovra_init())
    lib.hovra_init_new()
    print_table(lib, "initial")
    lib.ClearUsedFiles()
    print_lookups(lib, "initial")
    print_used(lib, "initial")
    lib.ClearUsedFiles()
    print_used(lib, "cleared")
    settings(lib)
    compress(lib, *sys.argv[1:4])
    lib.hovra_init_new()
    print_table(lib, "compressed")
    print_lookups(lib, "compressed")
    print_used(lib, "compressed")
    line("hovra_init %d" % lib.hovra_init())
    line("GetGridFileTbl 0 %d" % lib.GetGridFileTbl(0, ctypes.byref(hovra32.GridFileRecord())))
    return 0


if __name__ == "__main__":
    sys.exit(main())
