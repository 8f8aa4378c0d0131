// The catalogue of grids: 100 record slots in priority order, the grid files
// first and the built-in model's record behind them.
#pragma once

#include <cstdint>

#include "hovra/format/records.h"

namespace hovra {

inline constexpr std::int32_t kTableSlots = HOVRA_TABLE_SLOTS;
// Grid files that discovery takes at most, so the built-in record always has
// a slot behind them.
inline constexpr std::int32_t kMaxGridFiles = kTableSlots - 1;

inline constexpr char kBuiltInName[] = "built_in geo";

struct GridTable {
  CatalogueRecord slots[kTableSlots];
  std::int32_t gridFileCount = 0;  // slots in use from slot 0, built-in record included
  std::int32_t builtInIndex = 0;   // slot of the built-in record
};

// Empties every slot and both counters.
void ResetGridTable(GridTable& table);

// Empties slot 0 only and returns 0; counters and other slots stay.
std::int32_t ClearSlotZero(GridTable& table);

// Appends the built-in record at slot gridFileCount and makes it builtInIndex.
void AppendBuiltInRecord(GridTable& table);

// Clears the used mark of all 100 slots.
void ClearUsedFiles(GridTable& table);

// For a slot marked used: copies its name (with the zero, at most 13 bytes) to
// nameOut, and the packed 119-byte record to recordOut unless the slot is
// empty; returns 1. Returns 0 and writes nothing for an unmarked slot or a
// slot outside 0 ... 99.
std::int32_t GetUsedFiles(const GridTable& table, std::int32_t slot, char* nameOut,
                          unsigned char* recordOut);

// Copies the packed 119-byte record of a non-empty slot and returns 1; 0 and
// nothing written for an empty slot or a slot outside 0 ... 99.
std::int32_t GetGridFileTbl(const GridTable& table, std::int32_t slot, unsigned char* recordOut);

}  // namespace hovra
