(* hovra32.pas -- the 21 functions of hovra32 and its four records for
  Free Pascal and Delphi, as include/hovra32.h declares them.

  Add the unit to a program's uses clause; it serves programs in any mode
  ({$mode objfpc}, {$mode delphi}, Delphi itself). Every function uses the C
  calling convention (cdecl): Delphi's default convention, register, does
  not match, and neither does stdcall. The library is hovra32.dll on Windows
  (32-bit: the program must be 32-bit too) and libhovra32.so elsewhere; Free
  Pascal links the latter as -lhovra32 (give its directory with -Fl). The
  library reads its grid files and its settings file from its own
  directory; see docs/library.md.

  An out or var parameter passes a pointer, which is what the C functions
  take. Records are packed, with the field sizes of the header. *)
unit hovra32;

{$IFDEF FPC}
{$mode delphi}
{$ENDIF}

interface

const
{$IFDEF MSWINDOWS}
  HovraLibrary = 'hovra32.dll';
{$ELSE}
{$IFDEF FPC}
  HovraLibrary = 'hovra32';
{$ELSE}
  HovraLibrary = 'libhovra32.so';
{$ENDIF}
{$ENDIF}

  { Values of TGridFileRecord.kind, also what GetDirGeoHt reports. }
  HOVRA_KIND_EMPTY = 0;
  HOVRA_KIND_GRID = 2;
  HOVRA_KIND_BUILT_IN = 3;
  { Slots of the grid table: 0 ... HOVRA_TABLE_SLOTS - 1. }
  HOVRA_TABLE_SLOTS = 100;

type
  { A grid's geometry, 32 bytes, as stored at offset 64 of every grid file. }
  TGridHeader = packed record
    columnCount: Int32;                    {  0  nodes per row }
    rowCount: Int32;                       {  4  rows }
    reserved1: array[0..3] of Byte;        {  8  not interpreted }
    lonOrigin: Single;                     { 12  degrees }
    lonSpacing: Single;                    { 16  degrees }
    latOrigin: Single;                     { 20  degrees }
    latSpacing: Single;                    { 24  degrees }
    reserved2: array[0..3] of Byte;        { 28  not interpreted }
  end;

  { One slot of the grid table, 119 bytes. }
  TGridFileRecord = packed record
    name: array[0..12] of AnsiChar;        {   0  zero-terminated, at most 12 characters }
    used: Byte;                            {  13  1 once a lookup was answered from it }
    kind: Byte;                            {  14  HOVRA_KIND_EMPTY, _GRID or _BUILT_IN }
    header: TGridHeader;                   {  15 }
    lonExtent: Single;                     {  47  (columnCount - 1) * lonSpacing, degrees }
    latExtent: Single;                     {  51  (rowCount - 1) * latSpacing, degrees }
    zoneCount: Int32;                      {  55 }
    description: array[0..59] of AnsiChar; {  59  zero-terminated, at most 59 characters }
  end;

  { One entry of the settings record, 17 bytes. }
  TConfigEntry = packed record
    number: Int16;                         {  0  default 31 }
    flags: array[0..2] of Byte;            {  2  default 0, 0, 0 }
    separator: AnsiChar;                   {  5  default ',' }
    lineEnd: array[0..4] of AnsiChar;      {  6  default backslash, 'r', backslash, 'n', 0 }
    pattern: array[0..5] of AnsiChar;      { 11  zero-terminated file-name pattern }
  end;

  { The settings record, 52 bytes, kept in hovra.cfg beside the library. }
  TConfigStru = packed record
    lead: Byte;                            {  0  default 0 }
    entries: array[0..2] of TConfigEntry;  {  1, 18, 35 }
  end;

{ Initialisation and the grid table. }
procedure hovra_init_new; cdecl; external HovraLibrary;
function hovra_init: Int32; cdecl; external HovraLibrary;
function GetGridFileTbl(slot: Int32; out rec: TGridFileRecord): Int32;
  cdecl; external HovraLibrary;
{ name: at least 13 bytes, receives the zero-terminated name. }
function GetUsedFiles(slot: Int32; name: PAnsiChar; out rec: TGridFileRecord): Int32;
  cdecl; external HovraLibrary;
procedure ClearUsedFiles; cdecl; external HovraLibrary;

{ Lookup: longitude and latitude in degrees, height in metres. }
function GetDirGeoHt(lon, lat: Double; out height: Double; out kind: Byte): Int32;
  cdecl; external HovraLibrary;

{ The grid compressor. }
function EnableTrnFile(path: PAnsiChar): Int32; cdecl; external HovraLibrary;
function DisableTrnFile(handle: Int32): Int32; cdecl; external HovraLibrary;
function GetUnitCnt(path: PAnsiChar): Int32; cdecl; external HovraLibrary;
procedure GetIntvl(out rows, cols: Int32); cdecl; external HovraLibrary;
procedure SetIntvl(n: Int32); cdecl; external HovraLibrary;
function CheckZone(n, zone: Int32): Int32; cdecl; external HovraLibrary;
function NewAGridFile(path: PAnsiChar): Int32; cdecl; external HovraLibrary;
procedure SecondPhaseWrite(zoneCount, n: Int32; out rows, cols: Int32);
  cdecl; external HovraLibrary;
{ Note the order: zone first, the reverse of CheckZone's. }
function WriteZoneTable(zone, n: Int32): Int32; cdecl; external HovraLibrary;
function ThirdPhaseWrite(out rows, cols: Int32): Int32; cdecl; external HovraLibrary;
function ProcessIntTable(col, row: Int32): Int32; cdecl; external HovraLibrary;
function CloseAGridFile(handle: Int32): Int32; cdecl; external HovraLibrary;

{ The settings record. }
function Config_init: Int32; cdecl; external HovraLibrary;
procedure GetConfigStru(out rec: TConfigStru); cdecl; external HovraLibrary;
function update_convfig(var rec: TConfigStru): Int32; cdecl; external HovraLibrary;

implementation

end.
