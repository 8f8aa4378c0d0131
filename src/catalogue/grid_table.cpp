/*
 * Keeps the table of catalogue records: empties it, closes it with the built-in model's record and
 * hands records out in encoded form. The caller owns the table, and gridFileCount is both the
 * number of filled slots and the next free one. AppendBuiltInRecord therefore has to run after the
 * grid files are in. The two Get functions return 0 and write nothing when the slot is out of
 * range or an output pointer is null.
 */
#include "hovra/catalogue/grid_table.h"

#include <cstring>

namespace hovra {

namespace {

bool IsSlot(std::int32_t slot) { return slot >= 0 && slot < kTableSlots; }

}  // namespace

void ResetGridTable(GridTable& table) { table = GridTable{}; }

std::int32_t ClearSlotZero(GridTable& table) {
  table.slots[0] = CatalogueRecord{};
  return 0;
}

void AppendBuiltInRecord(GridTable& table) {
  // The record's header frames the whole globe so that the coverage test
  // stops at it; the model itself has a grid of its own.
  const std::int32_t slot = table.gridFileCount;
  // With every slot taken, the table stays as it is and builtInIndex is not set.
  if (!IsSlot(slot)) return;
  CatalogueRecord& record = table.slots[slot];
  std::memcpy(record.name, kBuiltInName, sizeof kBuiltInName);
  record.kind = kKindBuiltIn;
  // Both edges count: 720 steps of 0.5 degrees span 360 and need 721 columns; 360 steps span 180
  // and need 361 rows.
  record.header.columnCount = 721;
  record.header.rowCount = 361;
  std::memset(record.header.reserved1, 0, sizeof record.header.reserved1);
  std::memset(record.header.reserved2, 0, sizeof record.header.reserved2);
  record.header.lonOrigin = -180.0f;
  record.header.lonSpacing = 0.5f;
  record.header.latOrigin = -90.0f;
  record.header.latSpacing = 0.5f;
  record.lonExtent = GridExtent(record.header.columnCount, record.header.lonSpacing);
  record.latExtent = GridExtent(record.header.rowCount, record.header.latSpacing);
  table.builtInIndex = slot;
  table.gridFileCount = slot + 1;
}

void ClearUsedFiles(GridTable& table) {
  for (CatalogueRecord& record : table.slots) record.used = 0;
}

std::int32_t GetUsedFiles(const GridTable& table, std::int32_t slot, char* nameOut,
                          unsigned char* recordOut) {
  if (!IsSlot(slot) || nameOut == nullptr || recordOut == nullptr) return 0;
  const CatalogueRecord& record = table.slots[slot];
  // Only a mark of exactly 1 counts as used.
  if (record.used != 1) return 0;
  std::size_t length = 0;
  while (length < kNameSize - 1 && record.name[length] != '\0') ++length;
  std::memcpy(nameOut, record.name, length);
  nameOut[length] = '\0';
  // An empty slot marked as used still returns 1, with recordOut left untouched.
  if (record.kind != kKindEmpty) EncodeGridFileRecord(record, recordOut);
  return 1;
}

std::int32_t GetGridFileTbl(const GridTable& table, std::int32_t slot, unsigned char* recordOut) {
  if (!IsSlot(slot) || recordOut == nullptr) return 0;
  const CatalogueRecord& record = table.slots[slot];
  if (record.kind == kKindEmpty) return 0;
  EncodeGridFileRecord(record, recordOut);
  return 1;
}

}  // namespace hovra
