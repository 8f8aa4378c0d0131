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


def seeds_batch_lines():
    write('batch_line_fuzzer', 'forms',
          b'10 45\n-75.5,40.25,100 # a comment  \n+1e2\t4.5e1\n-0 -90 1e8\n# only a comment\n'
          b'\n  \r\n179.999999999999 89.99999999999999 -12.5e-3\r\n1,2 3\n360.0000001 0\n'
          b'inf 0\nnan 1\n10 45 1 2\n10\n10x 45\n1e400 0\n1e-400 0 ,\n+-1 2\n.5 5.\n')
    write('batch_line_fuzzer', 'numbers', f64(-75.25) + f64(1e300) + f64(5e-324) + f64(360.0))
    write('batch_line_fuzzer', 'notations',
          '13,3777;52,5163\n13,5;52,5;-1,25\n\u221275.25 40.125 \u22123\n'
          '40\u00ba26\'46"N 79\u00ba58\'56"W\n40d26\'46\'\'N 79d58\'56\'\'W\n'
          '40\u00b0 26\' 47" N;79\u00b0 58\' 56" W\n40d26\'46"N,79d58\'56"W\n40.5 N;79.25 W\n'
          'C,10,45,\n1,2,\n1,2,,\n'.encode() + b'40\xb026\'46"N 79\xb058\'56"W\n')


# Engine differential: file count, per file a name, geometry selectors, zone
# bases, a cut length and a cell pattern; then positions.
def diff_grid(name, columns, rows, lon0, dlon, lat0, dlat, bases, cut=0, pattern=b''):
    b = bytes([name, columns - 1, rows - 1, lon0, dlon, lat0, dlat, len(bases)]) + bytes(bases)
    return b + u16(cut) + u16(len(pattern)) + pattern


def seeds_engine_differential():
    node = bytes([2, 0, 3, 0, 5])           # a node of grid 0
    inside = bytes([6, 1, 0x40, 0x01, 1, 0x80, 0x00])  # fractions of cells
    edges = bytes([10, 2, 6, 0x13])          # far edges and the doubles beside them
    raw = bytes([0]) + f64(-75.5) + f64(40.25)
    special = bytes([1, 7, 5, 1, 0, 14])
    positions = (node + inside + edges + raw + special) * 6
    one = diff_grid(0, 24, 10, 70, 15, 180, 15, [120, 121, 119, 130],
                    pattern=bytes(range(0, 200, 3)))
    write('engine_differential_fuzzer', 'one_grid', bytes([0]) + one + positions)
    gaps = diff_grid(2, 30, 12, 119, 31, 120, 31, [120], pattern=b'\xff\x7f\x10\x00\x20\x00')
    across = diff_grid(5, 40, 8, 233, 63, 100, 63, [121, 122], cut=500)
    write('engine_differential_fuzzer', 'overlapping_missing_and_short',
          bytes([2]) + one + gaps + across + positions + bytes([7, 1, 0, 0, 11, 3, 3]))
    write('engine_differential_fuzzer', 'tiny_grids',
          bytes([1]) + diff_grid(1, 1, 1, 120, 31, 120, 31, [120]) +
          diff_grid(3, 3, 2, 0, 255, 0, 0, [120]) + positions)


# Raster import: format (0 GeoTIFF, 1 AAIGrid, 2 ISG, 3 NGS .bin, 4 BYN,
# 5 GTX), options (bit 0 region, bit 1 fill), region and fill, the file.
def import_seed(name, fmt, data, region=None, fill=None):
    options = (1 if region else 0) | (2 if fill is not None else 0)
    b = bytes([fmt, options])
    if region:
        b += b''.join(f64(v) for v in region)
    if fill is not None:
        b += struct.pack('<f', fill)
    write('raster_import_fuzzer', name, b + data)


def heights(c, r):
    return [[10.0 + 0.5 * col - 0.25 * row for col in range(c)] for row in range(r)]


def gdal_file(driver, ext, c, r, west, north, step, nodata=None, integers=False):
    """A raster written by GDAL's own driver, north-up, or None without GDAL."""
    try:
        from osgeo import gdal, osr
    except ImportError:
        return None
    gdal.UseExceptions()
    path = '/vsimem/seed' + ext
    mem = gdal.GetDriverByName('MEM').Create('', c, r, 1, gdal.GDT_Int16 if integers else gdal.GDT_Float32)
    mem.SetGeoTransform([west, step, 0.0, north, 0.0, -step])
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(4326)
    mem.SetProjection(srs.ExportToWkt())
    band = mem.GetRasterBand(1)
    if nodata is not None:
        band.SetNoDataValue(nodata)
    rows = heights(c, r)
    if nodata is not None:
        rows[1][2] = nodata
    values = [v for row in rows for v in row]
    band.WriteRaster(0, 0, c, r, struct.pack('<%df' % (c * r), *values), buf_type=gdal.GDT_Float32)
    gdal.GetDriverByName(driver).CreateCopy(path, mem)
    mem = None
    f = gdal.VSIFOpenL(path, 'rb')
    gdal.VSIFSeekL(f, 0, 2)
    size = gdal.VSIFTellL(f)
    gdal.VSIFSeekL(f, 0, 0)
    data = gdal.VSIFReadL(1, size, f)
    gdal.VSIFCloseL(f)
    gdal.Unlink(path)
    return data


def seeds_raster_import():
    c, r = 24, 10
    rows = heights(c, r)
    asc = ('ncols %d\nnrows %d\nxllcorner -80\nyllcorner 30\ncellsize 0.5\nNODATA_value -9999\n'
           % (c, r)) + '\n'.join(' '.join('%g' % v for v in row) for row in rows) + '\n'
    import_seed('aaigrid', 1, asc.encode())
    import_seed('aaigrid_region_fill', 1, asc.replace('%g ' % rows[0][3], '-9999 ', 1).encode(),
                region=(-78.0, 31.0, -75.0, 33.0), fill=0.0)
    lying = asc.replace('nrows %d' % r, 'nrows %d' % (r + 2))
    import_seed('aaigrid_more_rows_claimed', 1, lying.encode())
    isg = ('begin_of_head ================================================\n'
           'model name     : seed\nunits          : meters\nlat min        =   30.000000\n'
           'lat max        =   35.000000\nlon min        =  -80.000000\n'
           'lon max        =  -68.000000\ndelta lat      =    0.500000\n'
           'delta lon      =    0.500000\nnrows          =         %d\nncols          =         %d\n'
           'nodata         =  -9999.0000\nISG format     = 1.0\n'
           'end_of_head ==================================================\n' % (r, c))
    isg += '\n'.join(' '.join('%.4f' % v for v in row) for row in rows) + '\n'
    import_seed('isg', 2, isg.encode())
    # NGS .bin: south latitude, west longitude, spacings (doubles), rows,
    # columns, kind 1 (int32), then float rows from the south.
    ngs = struct.pack('<ddddiii', 30.0, 280.0, 0.5, 0.5, r, c, 1)
    ngs += b''.join(struct.pack('<f', v) for row in reversed(rows) for v in row)
    import_seed('ngs_bin', 3, ngs)
    import_seed('ngs_bin_region', 3, ngs, region=(-79.5, 31.0, -70.0, 34.0))
    gtx = struct.pack('>ddddii', 30.0, 280.0, 0.5, 0.5, r, c)
    gtx += b''.join(struct.pack('>f', v) for row in reversed(rows) for v in row)
    import_seed('gtx', 5, gtx)
    tif = gdal_file('GTiff', '.tif', c, r, -80.25, 35.25, 0.5, nodata=-9999.0)
    if tif:
        import_seed('geotiff', 0, tif, fill=1.5)
    byn = gdal_file('BYN', '.byn', c, r, -80.25, 35.25, 0.5, integers=True)
    if byn:
        import_seed('byn', 4, byn)
    seeds_own_readers(c, r, rows)


def isg20(c, r, rows, units='deg', cells=False, comment='', extra=''):
    """An ISG 2.0 grid at -80 ... 30 N in 0.5 degrees, its limits the nodes
    or, with `cells`, the cells' edges."""
    half = 0.25 if cells else 0.0

    def coord(v):
        if units != 'dms':
            return '%11.6f' % v
        s = round(abs(v) * 3600)
        return '%s%d\u00b0%02d\'%02d"' % ('-' if v < 0 else '', s // 3600, s // 60 % 60, s % 60)
    head = (comment + 'begin_of_head ================================================\n'
            'model name     : seed\nmodel year     : 2026\nmodel type     : gravimetric\n'
            'data type      : geoid\ndata units     : meters\ndata format    : grid\n'
            'data ordering  : N-to-S, W-to-E\nref ellipsoid  : GRS80\nref frame      : ---\n'
            'height datum   : ---\ntide system    : ---\ncoord type     : geodetic\n'
            'coord units    : %s\nmap projection : ---\nEPSG code      : 4326\n' % units)
    head += 'lat min        = %s\nlat max        = %s\n' % (coord(30.0 - half), coord(30.0 + 0.5 * (r - 1) + half))
    head += 'lon min        = %s\nlon max        = %s\n' % (coord(-80.0 - half), coord(-80.0 + 0.5 * (c - 1) + half))
    head += 'delta lat      = %s\ndelta lon      = %s\n' % (coord(0.5), coord(0.5))
    head += ('nrows          = %10d\nncols          = %10d\nnodata         = -9999.0000\n'
             'creation date  = 30/12/2026\n%sISG format     =        2.0\n'
             'end_of_head ==================================================\n' % (r, c, extra))
    return head + '\n'.join(' '.join('%.4f' % v for v in row) for row in reversed(rows)) + '\n'


def byn(c, r, rows, big_header, data_big, size=4, kind=1):
    """An NRCan .byn grid at -80 ... 30 N in 0.5 degrees (1800 arc seconds)."""
    e = '>' if big_header else '<'
    h = struct.pack(e + 'iiiihhhhdhh', 30 * 3600, (30 * 2 + r - 1) * 1800, -80 * 3600,
                    (-80 * 2 + c - 1) * 1800, 1800, 1800, 0, kind, 1000.0, size, 2)
    h += b'\0' * 4 + struct.pack(e + 'hhhhhhddhhfhh', 0, 0, 1, 0, 0 if data_big else 1, 0,
                                 62636856.88, 3.986e14, 0, 2005, 2010.0, 0, 0)
    d = '>' if data_big else '<'
    code = 'i' if size == 4 else 'h'
    scale = 1000.0 if size == 4 else 100.0
    return h + b''.join(struct.pack(d + code, round(v * scale)) for row in reversed(rows) for v in row)


def seeds_own_readers(c, r, rows):
    # ISG: both registrations, dms, long comments, a short row, a projected
    # grid and a count that contradicts the limits; under names of other
    # formats too, for the readers are chosen by content.
    import_seed('isg20_nodes', 2, isg20(c, r, rows).encode())
    import_seed('isg20_cells_dms', 2, isg20(c, r, rows, 'dms', True).encode())
    import_seed('isg20_long_comment', 1, isg20(c, r, rows, comment='#' * 3000 + '\n').encode())
    short = isg20(c, r, rows)
    import_seed('isg20_short_row', 2, (short[:short.rindex(' ')] + '\n').encode())
    import_seed('isg20_projected', 2,
                isg20(c, r, rows).replace('geodetic', 'projected').encode())
    import_seed('isg20_nrows_contradicts', 2,
                isg20(c, r, rows).replace('nrows          =         %d' % r,
                                          'nrows          =         %d' % (r + 3)).encode())
    import_seed('isg20_region', 5, isg20(c, r, rows, 'dms').encode(),
                region=(-78.0, 31.0, -75.0, 33.0))
    # NGS .bin, big-endian, west edge 350 (east edge 361.5).
    ngs = struct.pack('>ddddiii', 30.0, 350.0, 0.5, 0.5, r, c, 1)
    ngs += b''.join(struct.pack('>f', v) for row in rows for v in row)
    import_seed('ngs_bin_west_350_big', 3, ngs, region=(355.0, 31.0, 0.5, 33.0))
    # BYN: each byte order of header and data, 16-bit samples, a deflection
    # file to refuse.
    import_seed('byn_little', 4, byn(c, r, rows, False, False))
    import_seed('byn_big', 4, byn(c, r, rows, True, True))
    import_seed('byn_mixed_int16', 0, byn(c, r, rows, False, True, size=2), fill=0.5)
    import_seed('byn_deflection', 4, byn(c, r, rows, True, True, kind=2))


if __name__ == '__main__':
    seeds_grid_directory()
    seeds_descriptions()
    seeds_compressor()
    seeds_settings()
    seeds_batch_lines()
    seeds_engine_differential()
    seeds_raster_import()
    sys.exit(0)
