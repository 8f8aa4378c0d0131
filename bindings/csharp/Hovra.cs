// Hovra.cs -- the 21 functions of hovra32 and its four records for C#
// (.NET and Mono), as include/hovra32.h declares them.
//
// Copy the file into a project, or reference it. Every function uses the C
// calling convention (cdecl). The library name "hovra32" makes Windows load
// hovra32.dll (a 32-bit DLL: run the host as x86, not AnyCPU) and Mono or
// .NET on Linux libhovra32.so. The library reads its grid files and its
// settings file from its own directory; see docs/library.md.
//
// Records are packed (Pack = 1) and their fixed-size text fields are byte
// arrays of the header's lengths, so a record read from the library goes
// back to it byte for byte. Hovra.Text decodes such a field. A record made
// with `new` has null arrays: take records from the library (GetConfigStru)
// before handing them back to it (update_convfig).

using System;
using System.Runtime.InteropServices;
using System.Text;

// A grid's geometry, 32 bytes, as stored at offset 64 of every grid file.
[StructLayout(LayoutKind.Sequential, Pack = 1)]
public struct GridHeader {
    public int columnCount;    //  0  nodes per row (longitude direction)
    public int rowCount;       //  4  rows (latitude direction)
    [MarshalAs(UnmanagedType.ByValArray, SizeConst = 4)]
    public byte[] reserved1;   //  8  not interpreted
    public float lonOrigin;    // 12  degrees
    public float lonSpacing;   // 16  degrees
    public float latOrigin;    // 20  degrees
    public float latSpacing;   // 24  degrees
    [MarshalAs(UnmanagedType.ByValArray, SizeConst = 4)]
    public byte[] reserved2;   // 28  not interpreted
}

// One slot of the grid table, 119 bytes.
[StructLayout(LayoutKind.Sequential, Pack = 1)]
public struct GridFileRecord {
    [MarshalAs(UnmanagedType.ByValArray, SizeConst = 13)]
    public byte[] name;         //   0  zero-terminated, at most 12 characters
    public byte used;           //  13  1 once a lookup was answered from it
    public byte kind;           //  14  Hovra.KindEmpty, KindGrid or KindBuiltIn
    public GridHeader header;   //  15
    public float lonExtent;     //  47  (columnCount - 1) * lonSpacing, degrees
    public float latExtent;     //  51  (rowCount - 1) * latSpacing, degrees
    public int zoneCount;       //  55
    [MarshalAs(UnmanagedType.ByValArray, SizeConst = 60)]
    public byte[] description;  //  59  zero-terminated, at most 59 characters
}

// One entry of the settings record, 17 bytes.
[StructLayout(LayoutKind.Sequential, Pack = 1)]
public struct ConfigEntry {
    public short number;        //  0  default 31
    [MarshalAs(UnmanagedType.ByValArray, SizeConst = 3)]
    public byte[] flags;        //  2  default 0, 0, 0
    public byte separator;      //  5  default ','
    [MarshalAs(UnmanagedType.ByValArray, SizeConst = 5)]
    public byte[] lineEnd;      //  6  default backslash, 'r', backslash, 'n', 0
    [MarshalAs(UnmanagedType.ByValArray, SizeConst = 6)]
    public byte[] pattern;      // 11  zero-terminated file-name pattern
}

// The settings record, 52 bytes, kept in hovra.cfg beside the library.
[StructLayout(LayoutKind.Sequential, Pack = 1)]
public struct ConfigStru {
    public byte lead;           //  0  default 0
    [MarshalAs(UnmanagedType.ByValArray, SizeConst = 3)]
    public ConfigEntry[] entries;  // 1, 18, 35
}

public static class Hovra {
    // Windows: hovra32.dll. Linux: libhovra32.so (Mono and .NET add the
    // prefix and the suffix).
    public const string Library = "hovra32";

    // Values of GridFileRecord.kind, also what GetDirGeoHt reports.
    public const byte KindEmpty = 0;
    public const byte KindGrid = 2;
    public const byte KindBuiltIn = 3;
    // Slots of the grid table: 0 ... TableSlots - 1.
    public const int TableSlots = 100;

    // The text of a zero-terminated field: its bytes up to the first zero.
    public static string Text(byte[] field) {
        int end = Array.IndexOf(field, (byte)0);
        return Encoding.ASCII.GetString(field, 0, end < 0 ? field.Length : end);
    }

    // Initialisation and the grid table.

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern void hovra_init_new();

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int hovra_init();

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int GetGridFileTbl(int slot, out GridFileRecord record);

    // name: a byte[13] (or longer) that receives the zero-terminated name.
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int GetUsedFiles(int slot, [Out] byte[] name, out GridFileRecord record);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern void ClearUsedFiles();

    // Lookup: longitude and latitude in degrees, height in metres.

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int GetDirGeoHt(double lon, double lat, out double height, out byte kind);

    // The grid compressor.

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int EnableTrnFile([MarshalAs(UnmanagedType.LPStr)] string path);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int DisableTrnFile(int handle);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int GetUnitCnt([MarshalAs(UnmanagedType.LPStr)] string path);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern void GetIntvl(out int rows, out int cols);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern void SetIntvl(int n);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int CheckZone(int n, int zone);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int NewAGridFile([MarshalAs(UnmanagedType.LPStr)] string path);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern void SecondPhaseWrite(int zoneCount, int n, out int rows, out int cols);

    // Note the order: zone first, the reverse of CheckZone's.
    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int WriteZoneTable(int zone, int n);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int ThirdPhaseWrite(out int rows, out int cols);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int ProcessIntTable(int col, int row);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int CloseAGridFile(int handle);

    // The settings record.

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int Config_init();

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern void GetConfigStru(out ConfigStru record);

    [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
    public static extern int update_convfig(ref ConfigStru record);
}
