/*
 * The C host of the bindings' test: calls every export of hovra32.h and
 * prints what it gets, in the lines that the C#, Pascal and Python hosts
 * print for the same calls through their bindings.
 *
 *   host layouts                   the record layouts only
 *   host SOURCE OUTPUT MISSING     the whole sequence: SOURCE a float grid to
 *                                  compress into OUTPUT, MISSING a path that
 *                                  does not exist
 *
 * Floating-point values are printed as their bits in hexadecimal, so that
 * equal lines mean equal values.
 */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "hovra32.h"
#include "record_layouts.h"

/* Longitude, latitude: the first grid, the compressed grid, the built-in
 * model, the meridians and poles, and positions out of range. */
static const double kPositions[][2] = {
    {-75.25, 40.125}, {-80.0, 39.5},  {-69.5, 40.5},    {-72.3125, 40.0},   {12.375, 50.4375},
    {10.0, 50.0},     {15.75, 50.75}, {13.125, 50.625}, {0.0, 0.0},         {-180.0, 0.0},
    {190.0, 45.0},    {360.0, -90.0}, {-360.0, 90.0},   {179.875, -89.875}, {360.5, 0.0},
    {0.0, 90.5},      {0.0, -90.5},   {NAN, 0.0},       {0.0, NAN},
};

/* Copying the bytes reads the float's representation without breaking C's aliasing rules, and the
   bits tell apart values that decimal text would merge, such as 0.0 and -0.0. */
static uint32_t FloatBits(float value) {
  uint32_t bits;
  memcpy(&bits, &value, sizeof bits);
  return bits;
}

static uint64_t DoubleBits(double value) {
  uint64_t bits;
  memcpy(&bits, &value, sizeof bits);
  return bits;
}

/* Reads the bytes as unsigned char so that a high byte prints as two digits: 255 gives FF, where a
   signed char would widen to FFFFFFFF. */
static void PrintBytes(const char* label, const void* data, size_t size) {
  const unsigned char* bytes = (const unsigned char*)data;
  size_t i;
  printf(" %s=", label);
  for (i = 0; i < size; ++i) printf("%02X", bytes[i]);
}

static void PrintRecord(const GridFileRecord* r) {
  const GridHeader* h = &r->header;
  /* The precision in %.13s bounds the read: printing stops at a zero byte or after 13 characters,
     so a name that fills its field needs no terminator. The description is bounded at 60 in the
     same way. */
  printf("name=%.13s used=%u kind=%u columns=%d rows=%d", r->name, (unsigned)r->used,
         (unsigned)r->kind, (int)h->columnCount, (int)h->rowCount);
  PrintBytes("reserved1", h->reserved1, sizeof h->reserved1);
  printf(" lonOrigin=%08X lonSpacing=%08X latOrigin=%08X latSpacing=%08X",
         (unsigned)FloatBits(h->lonOrigin), (unsigned)FloatBits(h->lonSpacing),
         (unsigned)FloatBits(h->latOrigin), (unsigned)FloatBits(h->latSpacing));
  PrintBytes("reserved2", h->reserved2, sizeof h->reserved2);
  printf(" lonExtent=%08X latExtent=%08X zones=%d description=%.60s\n",
         (unsigned)FloatBits(r->lonExtent), (unsigned)FloatBits(r->latExtent), (int)r->zoneCount,
         r->description);
}

static void PrintTable(const char* label) {
  GridFileRecord record;
  int32_t slot;
  printf("table %s\n", label);
  for (slot = 0; slot < HOVRA_TABLE_SLOTS; ++slot) {
    /* A slot is printed only when the call returns 1, so record is not read after another result.
       The gaps in the printed slot numbers are part of what the hosts compare. */
    if (GetGridFileTbl(slot, &record) != 1) continue;
    printf("slot %d ", (int)slot);
    PrintRecord(&record);
  }
  printf("GetGridFileTbl 100 %d\n", (int)GetGridFileTbl(100, &record));
  printf("GetGridFileTbl -1 %d\n", (int)GetGridFileTbl(-1, &record));
}

static void PrintLookups(const char* label) {
  size_t i;
  printf("lookups %s\n", label);
  for (i = 0; i < sizeof kPositions / sizeof kPositions[0]; ++i) {
    /* Both results start from known values, 1.5 (bits 3FF8000000000000) and 255, so that a lookup
       that leaves them alone prints the same in each host instead of leftover memory. */
    double height = 1.5;
    unsigned char kind = 255;
    int32_t slot = GetDirGeoHt(kPositions[i][0], kPositions[i][1], &height, &kind);
    printf("lookup %d slot=%d height=%016llX kind=%u\n", (int)i, (int)slot,
           (unsigned long long)DoubleBits(height), (unsigned)kind);
  }
}

static void PrintUsed(const char* label) {
  GridFileRecord record;
  char name[13];
  int32_t slot;
  printf("used %s\n", label);
  for (slot = 0; slot < HOVRA_TABLE_SLOTS; ++slot) {
    /* Cleared for each slot so that no characters of the previous slot's name can show up in this
       one. */
    memset(name, 0, sizeof name);
    if (GetUsedFiles(slot, name, &record) != 1) continue;
    printf("used slot=%d name=%.13s record=%.13s used=%u kind=%u\n", (int)slot, name, record.name,
           (unsigned)record.used, (unsigned)record.kind);
  }
  printf("GetUsedFiles 100 %d\n", (int)GetUsedFiles(100, name, &record));
}

static void PrintSettings(const char* label) {
  ConfigStru record;
  int i;
  GetConfigStru(&record);
  printf("settings %s lead=%u\n", label, (unsigned)record.lead);
  for (i = 0; i < 3; ++i) {
    const ConfigEntry* e = &record.entries[i];
    printf("entry %d number=%d", i, (int)e->number);
    PrintBytes("flags", e->flags, sizeof e->flags);
    /* The cast through unsigned char prints the separator as a code from 0 to 255 whether the
       compiler's plain char is signed or not. */
    printf(" separator=%d", (int)(unsigned char)e->separator);
    PrintBytes("lineEnd", e->lineEnd, sizeof e->lineEnd);
    PrintBytes("pattern", e->pattern, sizeof e->pattern);
    printf("\n");
  }
}

/* Reads the settings, changes some, initialises again and prints them, then puts the first
   settings back. The copy in original has to be taken after Config_init and before the first
   update, since the last update restores from it. */
static void Settings(void) {
  ConfigStru original, changed;
  printf("Config_init %d\n", (int)Config_init());
  PrintSettings("read");
  GetConfigStru(&original);
  changed = original;
  changed.lead = 7;
  changed.entries[0].number = -2;
  changed.entries[1].flags[0] = 1;
  changed.entries[1].flags[1] = 2;
  changed.entries[1].flags[2] = 255;
  changed.entries[1].separator = ';';
  /* Five bytes are copied, the line feed and four zeros, so nothing of the previous line end
     remains. The pattern below takes six: five characters and the terminator. */
  memcpy(changed.entries[2].lineEnd, "\n\0\0\0\0", 5);
  memcpy(changed.entries[2].pattern, "*.abc", 6);
  printf("update_convfig %d\n", (int)update_convfig(&changed));
  PrintSettings("changed");
  printf("Config_init %d\n", (int)Config_init());
  PrintSettings("reloaded");
  printf("update_convfig %d\n", (int)update_convfig(&original));
  printf("Config_init %d\n", (int)Config_init());
  PrintSettings("restored");
}

/* Runs the compression calls in order: open the source, find a subdivision whose zones pass,
   create the output, write its phases, close both. Handles are printed only as negative or not,
   because their numbers may differ between hosts. */
static void Compress(const char* source, const char* output, const char* missing) {
  int32_t rows = -1, cols = -1, n, zone, row, col, ok = 0;
  int32_t src, out;
  printf("GetUnitCnt missing %d\n", (int)GetUnitCnt(missing));
  printf("EnableTrnFile missing %s\n", EnableTrnFile(missing) < 0 ? "negative" : "handle");
  printf("GetUnitCnt source %d\n", (int)GetUnitCnt(source));
  src = EnableTrnFile(source);
  printf("EnableTrnFile source %s\n", src < 0 ? "negative" : "handle");
  GetIntvl(&rows, &cols);
  printf("GetIntvl rows=%d cols=%d\n", (int)rows, (int)cols);
  /* Tries n = 1 to 4 and stops at the first n for which each of the n * n zones passes. A failed
     zone does not end the inner loop, so the line printed for an n has n * n results. */
  for (n = 1; n <= 4 && !ok; ++n) {
    SetIntvl(n);
    ok = 1;
    printf("SetIntvl %d CheckZone", (int)n);
    for (zone = 0; zone < n * n; ++zone) {
      int32_t passed = CheckZone(n, zone);
      printf(" %d", (int)passed);
      ok = ok && passed == 1;
    }
    printf("\n");
  }
  /* Undoes the loop's last increment. If n = 2 passes, the loop leaves with n = 3 and this brings
     it back to 2; if none passes, n falls from 5 to 4 and ok = 0 prints 0. */
  --n;
  printf("n %d\n", ok ? (int)n : 0);
  if (!ok) return;
  out = NewAGridFile(output);
  printf("NewAGridFile %s\n", out < 0 ? "negative" : "handle");
  rows = cols = -1;
  SecondPhaseWrite(n * n, n, &rows, &cols);
  printf("SecondPhaseWrite rows=%d cols=%d\n", (int)rows, (int)cols);
  printf("WriteZoneTable");
  for (zone = 0; zone < n * n; ++zone) printf(" %d", (int)WriteZoneTable(zone, n));
  printf("\n");
  rows = cols = -1;
  /* The call and the printing of rows and cols are separate statements because the arguments of
     one printf are evaluated in no fixed order, so rows could be read before the call sets it. */
  printf("ThirdPhaseWrite %d", (int)ThirdPhaseWrite(&rows, &cols));
  printf(" rows=%d cols=%d\n", (int)rows, (int)cols);
  printf("ProcessIntTable");
  /* Rows run to rows - 1 but columns run to cols inclusive: rows = 2 and cols = 3 make 8 calls. If
     both are still -1, no call is made. */
  for (row = 0; row < rows; ++row)
    for (col = 0; col <= cols; ++col) printf(" %d", (int)ProcessIntTable(col, row));
  printf("\n");
  printf("CloseAGridFile %d\n", (int)CloseAGridFile(out));
  printf("CloseAGridFile again %d\n", (int)CloseAGridFile(out));
  printf("DisableTrnFile %d\n", (int)DisableTrnFile(src));
  printf("DisableTrnFile again %d\n", (int)DisableTrnFile(src));
}

int main(int argc, char** argv) {
  GridFileRecord record;
  PrintRecordLayouts();
  if (argc == 2 && strcmp(argv[1], "layouts") == 0) return 0;
  if (argc != 4) {
    fprintf(stderr, "usage: host layouts | host SOURCE OUTPUT MISSING\n");
    return 2;
  }
  printf("hovra_init %d\n", (int)hovra_init());
  hovra_init_new();
  PrintTable("initial");
  /* Cleared before the lookups so that the list printed after them starts from nothing recorded
     earlier. */
  ClearUsedFiles();
  PrintLookups("initial");
  PrintUsed("initial");
  ClearUsedFiles();
  PrintUsed("cleared");
  Settings();
  Compress(argv[1], argv[2], argv[3]);
  /* The table and lookups are printed again after Compress under another label, so the output
     shows what the new file changed. */
  hovra_init_new();
  PrintTable("compressed");
  PrintLookups("compressed");
  PrintUsed("compressed");
  printf("hovra_init %d\n", (int)hovra_init());
  printf("GetGridFileTbl 0 %d\n", (int)GetGridFileTbl(0, &record));
  return 0;
}
