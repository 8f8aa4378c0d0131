{ The Free Pascal host of the bindings' test: the calls and the lines of
  host.c, through bindings/pascal/hovra32.pas.

    host_pascal layouts | host_pascal SOURCE OUTPUT MISSING }
program host;

{$mode objfpc}{$H+}

uses
  SysUtils, Math, hovra32;

const
  PositionCount = 19;

var
  Positions: array[0..PositionCount - 1, 0..1] of Double;

procedure SetPositions;
const
  Finite: array[0..PositionCount - 3, 0..1] of Double = (
    (-75.25, 40.125), (-80.0, 39.5), (-69.5, 40.5), (-72.3125, 40.0), (12.375, 50.4375),
    (10.0, 50.0), (15.75, 50.75), (13.125, 50.625), (0.0, 0.0), (-180.0, 0.0),
    (190.0, 45.0), (360.0, -90.0), (-360.0, 90.0), (179.875, -89.875), (360.5, 0.0),
    (0.0, 90.5), (0.0, -90.5));
var
  i: Integer;
begin
  for i := 0 to PositionCount - 3 do
  begin
    Positions[i, 0] := Finite[i, 0];
    Positions[i, 1] := Finite[i, 1];
  end;
  Positions[PositionCount - 2, 0] := NaN;
  Positions[PositionCount - 2, 1] := 0.0;
  Positions[PositionCount - 1, 0] := 0.0;
  Positions[PositionCount - 1, 1] := NaN;
end;

function FloatBits(value: Single): string;
begin
  Result := IntToHex(PLongWord(@value)^, 8);
end;

function DoubleBits(value: Double): string;
begin
  Result := IntToHex(PQWord(@value)^, 16);
end;

function Hex(const bytes; size: Integer): string;
var
  i: Integer;
begin
  Result := '';
  for i := 0 to size - 1 do
    Result := Result + IntToHex(PByte(@bytes)[i], 2);
end;

{ The text of a zero-terminated field of SIZE bytes. }
function Text(const field; size: Integer): string;
var
  i: Integer;
begin
  Result := '';
  i := 0;
  while (i < size) and (PAnsiChar(@field)[i] <> #0) do
  begin
    Result := Result + PAnsiChar(@field)[i];
    Inc(i);
  end;
end;

procedure Line(const s: string);
begin
  Write(s, #10);
end;

procedure Layout(const name: string; size: Integer);
begin
  Line('layout ' + name + ' ' + IntToStr(size));
end;

procedure Field(const name: string; offset: PtrUInt);
begin
  Line('layout ' + name + ' ' + IntToStr(offset));
end;

type
  PGridHeader = ^TGridHeader;
  PGridFileRecord = ^TGridFileRecord;
  PConfigEntry = ^TConfigEntry;
  PConfigStru = ^TConfigStru;

{ A field's offset: its address in a record at address 0. }
procedure PrintRecordLayouts;
begin
  Layout('GridHeader', SizeOf(TGridHeader));
  Field('GridHeader.columnCount', PtrUInt(@PGridHeader(nil)^.columnCount));
  Field('GridHeader.rowCount', PtrUInt(@PGridHeader(nil)^.rowCount));
  Field('GridHeader.reserved1', PtrUInt(@PGridHeader(nil)^.reserved1));
  Field('GridHeader.lonOrigin', PtrUInt(@PGridHeader(nil)^.lonOrigin));
  Field('GridHeader.lonSpacing', PtrUInt(@PGridHeader(nil)^.lonSpacing));
  Field('GridHeader.latOrigin', PtrUInt(@PGridHeader(nil)^.latOrigin));
  Field('GridHeader.latSpacing', PtrUInt(@PGridHeader(nil)^.latSpacing));
  Field('GridHeader.reserved2', PtrUInt(@PGridHeader(nil)^.reserved2));
  Layout('GridFileRecord', SizeOf(TGridFileRecord));
  Field('GridFileRecord.name', PtrUInt(@PGridFileRecord(nil)^.name));
  Field('GridFileRecord.used', PtrUInt(@PGridFileRecord(nil)^.used));
  Field('GridFileRecord.kind', PtrUInt(@PGridFileRecord(nil)^.kind));
  Field('GridFileRecord.header', PtrUInt(@PGridFileRecord(nil)^.header));
  Field('GridFileRecord.lonExtent', PtrUInt(@PGridFileRecord(nil)^.lonExtent));
  Field('GridFileRecord.latExtent', PtrUInt(@PGridFileRecord(nil)^.latExtent));
  Field('GridFileRecord.zoneCount', PtrUInt(@PGridFileRecord(nil)^.zoneCount));
  Field('GridFileRecord.description', PtrUInt(@PGridFileRecord(nil)^.description));
  Layout('ConfigEntry', SizeOf(TConfigEntry));
  Field('ConfigEntry.number', PtrUInt(@PConfigEntry(nil)^.number));
  Field('ConfigEntry.flags', PtrUInt(@PConfigEntry(nil)^.flags));
  Field('ConfigEntry.separator', PtrUInt(@PConfigEntry(nil)^.separator));
  Field('ConfigEntry.lineEnd', PtrUInt(@PConfigEntry(nil)^.lineEnd));
  Field('ConfigEntry.pattern', PtrUInt(@PConfigEntry(nil)^.pattern));
  Layout('ConfigStru', SizeOf(TConfigStru));
  Field('ConfigStru.lead', PtrUInt(@PConfigStru(nil)^.lead));
  Field('ConfigStru.entries', PtrUInt(@PConfigStru(nil)^.entries));
end;

function Rec(const r: TGridFileRecord): string;
begin
  with r.header do
    Result := 'name=' + Text(r.name, SizeOf(r.name)) + ' used=' + IntToStr(r.used) +
      ' kind=' + IntToStr(r.kind) + ' columns=' + IntToStr(columnCount) +
      ' rows=' + IntToStr(rowCount) + ' reserved1=' + Hex(reserved1, SizeOf(reserved1)) +
      ' lonOrigin=' + FloatBits(lonOrigin) + ' lonSpacing=' + FloatBits(lonSpacing) +
      ' latOrigin=' + FloatBits(latOrigin) + ' latSpacing=' + FloatBits(latSpacing) +
      ' reserved2=' + Hex(reserved2, SizeOf(reserved2)) +
      ' lonExtent=' + FloatBits(r.lonExtent) + ' latExtent=' + FloatBits(r.latExtent) +
      ' zones=' + IntToStr(r.zoneCount) +
      ' description=' + Text(r.description, SizeOf(r.description));
end;

procedure PrintTable(const labelText: string);
var
  slot: Int32;
  r: TGridFileRecord;
begin
  Line('table ' + labelText);
  for slot := 0 to HOVRA_TABLE_SLOTS - 1 do
    if GetGridFileTbl(slot, r) = 1 then
      Line('slot ' + IntToStr(slot) + ' ' + Rec(r));
  Line('GetGridFileTbl 100 ' + IntToStr(GetGridFileTbl(100, r)));
  Line('GetGridFileTbl -1 ' + IntToStr(GetGridFileTbl(-1, r)));
end;

procedure PrintLookups(const labelText: string);
var
  i: Integer;
  slot: Int32;
  height: Double;
  kind: Byte;
begin
  Line('lookups ' + labelText);
  for i := 0 to PositionCount - 1 do
  begin
    height := 1.5;
    kind := 255;
    slot := GetDirGeoHt(Positions[i, 0], Positions[i, 1], height, kind);
    Line('lookup ' + IntToStr(i) + ' slot=' + IntToStr(slot) + ' height=' + DoubleBits(height) +
      ' kind=' + IntToStr(kind));
  end;
end;

procedure PrintUsed(const labelText: string);
var
  slot: Int32;
  r: TGridFileRecord;
  name: array[0..12] of AnsiChar;
begin
  Line('used ' + labelText);
  for slot := 0 to HOVRA_TABLE_SLOTS - 1 do
  begin
    FillChar(name, SizeOf(name), 0);
    if GetUsedFiles(slot, @name[0], r) <> 1 then
      Continue;
    Line('used slot=' + IntToStr(slot) + ' name=' + Text(name, SizeOf(name)) +
      ' record=' + Text(r.name, SizeOf(r.name)) + ' used=' + IntToStr(r.used) +
      ' kind=' + IntToStr(r.kind));
  end;
  Line('GetUsedFiles 100 ' + IntToStr(GetUsedFiles(100, @name[0], r)));
end;

procedure PrintSettings(const labelText: string);
var
  c: TConfigStru;
  i: Integer;
begin
  GetConfigStru(c);
  Line('settings ' + labelText + ' lead=' + IntToStr(c.lead));
  for i := 0 to 2 do
    with c.entries[i] do
      Line('entry ' + IntToStr(i) + ' number=' + IntToStr(number) +
        ' flags=' + Hex(flags, SizeOf(flags)) + ' separator=' + IntToStr(Ord(separator)) +
        ' lineEnd=' + Hex(lineEnd, SizeOf(lineEnd)) + ' pattern=' + Hex(pattern, SizeOf(pattern)));
end;

procedure Settings;
const
  NewPattern: array[0..5] of AnsiChar = ('*', '.', 'a', 'b', 'c', #0);
var
  original, changed: TConfigStru;
begin
  Line('Config_init ' + IntToStr(Config_init));
  PrintSettings('read');
  GetConfigStru(original);
  changed := original;
  changed.lead := 7;
  changed.entries[0].number := -2;
  changed.entries[1].flags[0] := 1;
  changed.entries[1].flags[1] := 2;
  changed.entries[1].flags[2] := 255;
  changed.entries[1].separator := ';';
  FillChar(changed.entries[2].lineEnd, SizeOf(changed.entries[2].lineEnd), 0);
  changed.entries[2].lineEnd[0] := #10;
  Move(NewPattern, changed.entries[2].pattern, SizeOf(NewPattern));
  Line('update_convfig ' + IntToStr(update_convfig(changed)));
  PrintSettings('changed');
  Line('Config_init ' + IntToStr(Config_init));
  PrintSettings('reloaded');
  Line('update_convfig ' + IntToStr(update_convfig(original)));
  Line('Config_init ' + IntToStr(Config_init));
  PrintSettings('restored');
end;

function HandleText(handle: Int32): string;
begin
  if handle < 0 then
    Result := 'negative'
  else
    Result := 'handle';
end;

procedure Compress(const source, output, missing: AnsiString);
var
  rows, cols, n, zone, row, col, passed, src, outHandle: Int32;
  ok: Boolean;
  s: string;
begin
  Line('GetUnitCnt missing ' + IntToStr(GetUnitCnt(PAnsiChar(missing))));
  Line('EnableTrnFile missing ' + HandleText(EnableTrnFile(PAnsiChar(missing))));
  Line('GetUnitCnt source ' + IntToStr(GetUnitCnt(PAnsiChar(source))));
  src := EnableTrnFile(PAnsiChar(source));
  Line('EnableTrnFile source ' + HandleText(src));
  GetIntvl(rows, cols);
  Line('GetIntvl rows=' + IntToStr(rows) + ' cols=' + IntToStr(cols));
  n := 0;
  ok := False;
  while (n < 4) and not ok do
  begin
    Inc(n);
    SetIntvl(n);
    ok := True;
    s := 'SetIntvl ' + IntToStr(n) + ' CheckZone';
    for zone := 0 to n * n - 1 do
    begin
      passed := CheckZone(n, zone);
      s := s + ' ' + IntToStr(passed);
      ok := ok and (passed = 1);
    end;
    Line(s);
  end;
  if not ok then
  begin
    Line('n 0');
    Exit;
  end;
  Line('n ' + IntToStr(n));
  outHandle := NewAGridFile(PAnsiChar(output));
  Line('NewAGridFile ' + HandleText(outHandle));
  SecondPhaseWrite(n * n, n, rows, cols);
  Line('SecondPhaseWrite rows=' + IntToStr(rows) + ' cols=' + IntToStr(cols));
  s := 'WriteZoneTable';
  for zone := 0 to n * n - 1 do
    s := s + ' ' + IntToStr(WriteZoneTable(zone, n));
  Line(s);
  s := 'ThirdPhaseWrite ' + IntToStr(ThirdPhaseWrite(rows, cols));
  Line(s + ' rows=' + IntToStr(rows) + ' cols=' + IntToStr(cols));
  s := 'ProcessIntTable';
  for row := 0 to rows - 1 do
    for col := 0 to cols do
      s := s + ' ' + IntToStr(ProcessIntTable(col, row));
  Line(s);
  Line('CloseAGridFile ' + IntToStr(CloseAGridFile(outHandle)));
  Line('CloseAGridFile again ' + IntToStr(CloseAGridFile(outHandle)));
  Line('DisableTrnFile ' + IntToStr(DisableTrnFile(src)));
  Line('DisableTrnFile again ' + IntToStr(DisableTrnFile(src)));
end;

var
  r: TGridFileRecord;
begin
  { The program keeps Free Pascal's settings, in which invalid operation,
    division by zero and overflow trap: no call may raise one. }
  SetPositions;
  PrintRecordLayouts;
  if (ParamCount = 1) and (ParamStr(1) = 'layouts') then
    Halt(0);
  if ParamCount <> 3 then
  begin
    WriteLn(StdErr, 'usage: host_pascal layouts | host_pascal SOURCE OUTPUT MISSING');
    Halt(2);
  end;
  Line('hovra_init ' + IntToStr(hovra_init));
  hovra_init_new;
  PrintTable('initial');
  ClearUsedFiles;
  PrintLookups('initial');
  PrintUsed('initial');
  ClearUsedFiles;
  PrintUsed('cleared');
  Settings;
  Compress(ParamStr(1), ParamStr(2), ParamStr(3));
  hovra_init_new;
  PrintTable('compressed');
  PrintLookups('compressed');
  PrintUsed('compressed');
  Line('hovra_init ' + IntToStr(hovra_init));
  Line('GetGridFileTbl 0 ' + IntToStr(GetGridFileTbl(0, r)));
end.
