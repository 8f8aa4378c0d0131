/*
 * Prints the size of four records and the byte offset of their listed fields, one line for each
 * value, in a fixed order. Hosts are compared line by line, so a field added to a record needs its
 * own line here.
 */
#include "record_layouts.h"

#include <stddef.h>
#include <stdio.h>

#include "hovra32.h"

/* The label comes from the same token as the measurement. The cast matches %u, as size_t may be
   wider than unsigned. */
#define RECORD(type) printf("layout %s %u\n", #type, (unsigned)sizeof(type))
#define FIELD(type, field) \
  printf("layout %s.%s %u\n", #type, #field, (unsigned)offsetof(type, field))

void PrintRecordLayouts(void) {
  RECORD(GridHeader);
  FIELD(GridHeader, columnCount);
  FIELD(GridHeader, rowCount);
  FIELD(GridHeader, reserved1);
  FIELD(GridHeader, lonOrigin);
  FIELD(GridHeader, lonSpacing);
  FIELD(GridHeader, latOrigin);
  FIELD(GridHeader, latSpacing);
  FIELD(GridHeader, reserved2);
  RECORD(GridFileRecord);
  FIELD(GridFileRecord, name);
  FIELD(GridFileRecord, used);
  FIELD(GridFileRecord, kind);
  FIELD(GridFileRecord, header);
  FIELD(GridFileRecord, lonExtent);
  FIELD(GridFileRecord, latExtent);
  FIELD(GridFileRecord, zoneCount);
  FIELD(GridFileRecord, description);
  RECORD(ConfigEntry);
  FIELD(ConfigEntry, number);
  FIELD(ConfigEntry, flags);
  FIELD(ConfigEntry, separator);
  FIELD(ConfigEntry, lineEnd);
  FIELD(ConfigEntry, pattern);
  RECORD(ConfigStru);
  FIELD(ConfigStru, lead);
  FIELD(ConfigStru, entries);
}
