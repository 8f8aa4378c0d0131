#!/usr/bin/env python3
"""Writes the fuzzers' seed corpus (fuzz/corpus/<fuzzer>/): small inputs in
each fuzzer's input format that reach its main paths, so that fuzzing starts
from valid grids, descriptions, conversions and settings sequences."""
import math
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def u16(v):
    return struct.pack('<H', v)


def f64(v):
    return struct.pack('<d', v)


def prefix(c, r, lon0, dlon, lat0, dlat, fill=0):
    p = 4 * c + 8
    b = bytearray([fill]) * max(p, 96)
    b[0:5] = b'GEOID'
    b[64:96] = struct.pack('<ii4sffff4s', c, r, b'\0' * 4, lon0, dlon, lat0, dlat, b'\0' * 4)
    return b, p


def zoned(c, r, lon0, dlon, lat0, dlat, bases, cell):
    b, p = prefix(c, r, lon0, dlon, lat0, dlat)
    del b[p:]
    b += struct.pack('<i', len(bases)) + b''.join(struct.pack('<f', x) for x in bases)
    b += struct.pack('<i', 0)
    for row in range(r):
        for col in range(c + 1):
            b += struct.pack('<h', cell(col, row))
    return bytes(b)


def floats(c, r, lon0, dlon, lat0, dlat, height):
    b, p = prefix(c, r, lon0, dlon, lat0, dlat, fill=7)
    del b[p:]
    for row in range(r):
        for col in range(c + 1):
            b += struct.pack('<f', height(min(col, c - 1), row))
    return bytes(b)


def write(fuzzer, name, data):
    d = os.path.join(HERE, 'corpus', fuzzer)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), 'wb') as f:
        f.write(data)


# Grid directory: file count, then per file a name index, u16 length, bytes;
# then operations.
G03U, G99U, AREA, PM1 = 0, 1, 8, 11


def gridfile(index, data):
    return bytes([index]) + u16(len(data)) + data


def lookups():
    ops = b''
    for code in (0x00, 0x01, 0x03, 0x12, 0x13, 0x25, 0x36):
        ops += bytes([2, 0, code, code])
    ops += bytes([1, 0, 6]) + bytes([1, 2, 3]) + bytes([1, 12, 13])
    ops += bytes([0]) + f64(-79.5) + f64(31.25)
    return ops


def seeds_grid_directory():
    wavy = zoned(24, 10, -80.0, 0.5, 30.0, 0.5, [1.0, 2.0, 3.0, 4.0],
                 lambda col, row: 32767 if (col, row) == (5, 5) else (col * 97 + row * 31) % 2000 - 1000)
    write('grid_directory_fuzzer', 'empty', bytes([0]) + bytes([1, 0, 0]))
    write('grid_directory_fuzzer', 'one_grid',
          bytes([1]) + gridfile(G03U, wavy) + lookups() + bytes([6, 0, 8]))
    across = zoned(24, 6, 170.0, 1.0, -10.0, 1.0, [-5.0], lambda col, row: col * 10)
    small = zoned(3, 3, 0.0, 1.0, 0.0, 1.0, [7.0], lambda col, row: 0)
    pm1 = b'G03U0001.G1>first grid\narea.g1 > across the meridian\r\nbuilt_in geo>model\n'
    write('grid_directory_fuzzer', 'three_grids_and_descriptions',
          bytes([4]) + gridfile(G03U, wavy) + gridfile(G99U, wavy) + gridfile(AREA, across) +
          gridfile(PM1, pm1) + lookups() + bytes([2, 2, 0x00, 0x10, 0]) + f64(-175.0) + f64(-7.5) +
          bytes([6, 1, 3]) + bytes([4, 0, 0]) + u16(300) + lookups() + bytes([5, 0]) + lookups() +
          bytes([4, 2, 2]) + lookups() + bytes([5, 1, 6, 0, 0]))
    write('grid_directory_fuzzer', 'overlapping_header',
          bytes([2]) + gridfile(AREA, small) + bytes([0xC4]) + b'x.g1\0' + u16(len(wavy)) + wavy +
          lookups())


def seeds_descriptions():
    write('descriptions_fuzzer', 'lines', b'G03U1234.G1>a grid\narea.g1 > with a blank\n'
          b'g03u1234.g1>the later line wins   \nbuilt_in geo>the model\n')
    write('descriptions_fuzzer', 'crlf_and_end_marker',
          b'area.g1>one\r\nx>y>two arrows\r\nABCDEFGHIJKL>twelve\r\n\x1aG03U1234.G1>after\n')
    write('descriptions_fuzzer', 'long_and_odd',
          b'ABCDEFGHIJKLM>too long a name\narea.g1>' + b'd' * 120 + b'\n' +
          b'G03U1234.G1>zero\0inside\nno arrow here\n>empty name\narea.g1>last line, no end')


# Compressor: source length and bytes, then operations.
def count(n):
    return bytes([2 * (n + 1)])


def seeds_compressor():
    smooth = floats(24, 10, 0.0, 1.0, 0.0, 1.0, lambda c, r: 10.0 + 0.1 * c + 0.05 * r)
    steep = floats(24, 10, 0.0, 1.0, 0.0, 1.0, lambda c, r: 3.0 * math.sin(c) * r)
    write('compressor_fuzzer', 'convert_n2', u16(len(smooth)) + smooth + bytes([12, 1]))
    write('compressor_fuzzer', 'convert_failing_blocks',
          u16(len(steep)) + steep + bytes([12, 0, 12, 3, 12, 11]))
    calls = (bytes([0, 0]) + bytes([3, 1]) + bytes([2, 0]) + bytes([4]) + count(2) +
             bytes([5]) + count(2) + count(0) + bytes([6, 1]) + bytes([7]) + count(4) + count(2) +
             bytes([8]) + count(0) + count(2) + bytes([8]) + count(1) + count(2) + bytes([9, 1]) +
             bytes([10]) + count(0) + count(0) + bytes([10]) + count(8) + count(0) +
             bytes([11, 1]) + bytes([1, 1]))
    write('compressor_fuzzer', 'calls_one_by_one', u16(len(smooth)) + smooth + calls)
    full = (bytes([0, 0, 4]) + count(2) + bytes([6, 4, 7]) + count(4) + count(2) + bytes([8]) +
            count(0) + count(2) + bytes([9, 1, 10]) + count(0) + count(0) + bytes([11, 1]) +
            bytes([6, 0, 0, 0, 6, 2, 6, 3, 1, 0]))
    write('compressor_fuzzer', 'full_device_and_bad_outputs', u16(len(smooth)) + smooth + full)


def seeds_settings():
    record = bytes(range(52))
    write('settings_fuzzer', 'fresh', bytes([0, 3, 1]) + record + bytes([3, 0, 3]))
    write('settings_fuzzer', 'short_long_and_gone',
          bytes([4, 2, 1, 10]) + b'0123456789' + bytes([0, 3, 1]) + record +
          bytes([4, 2, 1, 60]) + bytes(range(100, 160)) + bytes([0, 1]) + record +
          bytes([4, 2, 0, 1]) + record + bytes([0]))
    write('settings_fuzzer', 'case_and_directory',
          bytes([4, 0, 1, 52]) + record + bytes([0, 1]) + bytes(52) + bytes([4, 1, 2]) +
          bytes([0, 4, 0, 2, 0, 2, 3]))


if __name__ == '__main__':
    seeds_grid_directory()
    seeds_descriptions()
    seeds_compressor()
    seeds_settings()
    sys.exit(0)
