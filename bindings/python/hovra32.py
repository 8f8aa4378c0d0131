"""The 21 functions of hovra32 and its four records for Python's ctypes, as
include/hovra32.h declares them.

    import ctypes, hovra32
    lib = hovra32.load()                  # or hovra32.load("/opt/geoid/libhovra32.so")
    lib.hovra_init_new()
    height, kind = ctypes.c_double(), ctypes.c_ubyte()
    slot = lib.GetDirGeoHt(-75.25, 40.125, ctypes.byref(height), ctypes.byref(kind))

Copy the file next to a program, or put its directory on sys.path. load()
returns a ctypes.CDLL, which calls cdecl (ctypes.WinDLL calls stdcall and is
wrong for this library), with argtypes and restype set for every function.
The library reads its grid files and its settings file from its own
directory; see docs/library.md. The Windows DLL is 32-bit and needs a 32-bit
Python.
"""

import ctypes
import os
import sys

__all__ = ["GridHeader", "GridFileRecord", "ConfigEntry", "ConfigStru", "load", "text",
           "field_bytes", "set_field_bytes",
           "KIND_EMPTY", "KIND_GRID", "KIND_BUILT_IN", "TABLE_SLOTS", "LIBRARY"]

# Values of GridFileRecord.kind, also what GetDirGeoHt reports.
KIND_EMPTY = 0
KIND_GRID = 2
KIND_BUILT_IN = 3
# Slots of the grid table: 0 ... TABLE_SLOTS - 1.
TABLE_SLOTS = 100

# What load() opens by default: a name that the system's loader looks up.
# Linux: LD_LIBRARY_PATH, the loader's cache, /lib and /usr/lib. Windows
# (Python 3.8 and later): python.exe's directory, the system directories and
# those given to os.add_dll_directory, but not PATH or the current directory.
LIBRARY = "hovra32.dll" if sys.platform == "win32" else "libhovra32.so"


class GridHeader(ctypes.Structure):
    """A grid's geometry, 32 bytes, as stored at offset 64 of every grid file."""
    _pack_ = 1
    _fields_ = [("columnCount", ctypes.c_int32),       # 0, nodes per row
                ("rowCount", ctypes.c_int32),          # 4, rows
                ("reserved1", ctypes.c_uint8 * 4),     # 8, not interpreted
                ("lonOrigin", ctypes.c_float),         # 12, degrees
                ("lonSpacing", ctypes.c_float),        # 16, degrees
                ("latOrigin", ctypes.c_float),         # 20, degrees
                ("latSpacing", ctypes.c_float),        # 24, degrees
                ("reserved2", ctypes.c_uint8 * 4)]     # 28, not interpreted


class GridFileRecord(ctypes.Structure):
    """One slot of the grid table, 119 bytes."""
    _pack_ = 1
    _fields_ = [("name", ctypes.c_char * 13),          # 0, at most 12 characters
                ("used", ctypes.c_uint8),              # 13, 1 once a lookup was answered
                ("kind", ctypes.c_uint8),              # 14, KIND_EMPTY, _GRID or _BUILT_IN
                ("header", GridHeader),                # 15
                ("lonExtent", ctypes.c_float),         # 47, degrees
                ("latExtent", ctypes.c_float),         # 51, degrees
                ("zoneCount", ctypes.c_int32),         # 55
                ("description", ctypes.c_char * 60)]   # 59, at most 59 characters


class ConfigEntry(ctypes.Structure):
    """One entry of the settings record, 17 bytes."""
    _pack_ = 1
    _fields_ = [("number", ctypes.c_int16),            # 0, default 31
                ("flags", ctypes.c_uint8 * 3),         # 2, default 0, 0, 0
                ("separator", ctypes.c_char),          # 5, default ','
                ("lineEnd", ctypes.c_char * 5),        # 6, default backslash r backslash n
                ("pattern", ctypes.c_char * 6)]        # 11, file-name pattern


class ConfigStru(ctypes.Structure):
    """The settings record, 52 bytes, kept in hovra.cfg beside the library."""
    _pack_ = 1
    _fields_ = [("lead", ctypes.c_uint8),              # 0, default 0
                ("entries", ConfigEntry * 3)]          # 1, 18, 35


def text(field):
    """The text of a zero-terminated field (a c_char array field reads as
    bytes cut at its first zero already; a c_uint8 array or a buffer is cut
    here), as str."""
    data = bytes(field)
    end = data.find(b"\0")
    return (data if end < 0 else data[:end]).decode("ascii", "replace")


def field_bytes(record, name):
    """All the bytes of field NAME of RECORD, zeros and what follows them
    included. (Reading a c_char array field stops at its first zero.)"""
    field = getattr(type(record), name)
    return ctypes.string_at(ctypes.addressof(record) + field.offset, field.size)


def set_field_bytes(record, name, data):
    """Writes DATA, exactly the size of field NAME, into RECORD. (Assigning
    bytes to a c_char array field stops at their first zero.) The settings
    record's fields hold any bytes: the library gives them no meaning."""
    field = getattr(type(record), name)
    if len(data) != field.size:
        raise ValueError("%s is %d bytes, not %d" % (name, field.size, len(data)))
    ctypes.memmove(ctypes.addressof(record) + field.offset, bytes(data), field.size)


_int32 = ctypes.c_int32
_int32_p = ctypes.POINTER(ctypes.c_int32)
_path = ctypes.c_char_p

# name: (restype, argtypes), for every export.
_SIGNATURES = {
    "hovra_init_new": (None, []),
    "hovra_init": (_int32, []),
    "GetGridFileTbl": (_int32, [_int32, ctypes.POINTER(GridFileRecord)]),
    "GetUsedFiles": (_int32, [_int32, ctypes.c_char_p, ctypes.POINTER(GridFileRecord)]),
    "ClearUsedFiles": (None, []),
    "GetDirGeoHt": (_int32, [ctypes.c_double, ctypes.c_double, ctypes.POINTER(ctypes.c_double),
                             ctypes.POINTER(ctypes.c_ubyte)]),
    "EnableTrnFile": (_int32, [_path]),
    "DisableTrnFile": (_int32, [_int32]),
    "GetUnitCnt": (_int32, [_path]),
    "GetIntvl": (None, [_int32_p, _int32_p]),
    "SetIntvl": (None, [_int32]),
    "CheckZone": (_int32, [_int32, _int32]),
    "NewAGridFile": (_int32, [_path]),
    "SecondPhaseWrite": (None, [_int32, _int32, _int32_p, _int32_p]),
    "WriteZoneTable": (_int32, [_int32, _int32]),  # zone first, the reverse of CheckZone
    "ThirdPhaseWrite": (_int32, [_int32_p, _int32_p]),
    "ProcessIntTable": (_int32, [_int32, _int32]),
    "CloseAGridFile": (_int32, [_int32]),
    "Config_init": (_int32, []),
    "GetConfigStru": (None, [ctypes.POINTER(ConfigStru)]),
    "update_convfig": (_int32, [ctypes.POINTER(ConfigStru)]),
}


def load(path=None):
    """Opens the library and declares its 21 functions.

    path: the library file (str, bytes or os.PathLike), or None for LIBRARY,
    which the system's loader looks up. Returns the ctypes.CDLL; raises
    OSError when the library cannot be loaded and AttributeError when it
    lacks an export. Paths given to the compressor's functions are bytes
    (os.fsencode).
    """
    library = ctypes.CDLL(LIBRARY if path is None else os.fsdecode(os.fspath(path)))
    for name, (restype, argtypes) in _SIGNATURES.items():
        function = getattr(library, name)
        function.restype = restype
        function.argtypes = argtypes
    return library
