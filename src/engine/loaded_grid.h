// A catalogued zoned grid file held in memory for the engine's lifetime,
// with the zone column of every column and the zone row of every row worked
// out once, so that a window's nodes cost no file access and no division.
#pragma once

#include <cstdint>
#include <vector>

#include "grid/records.h"

namespace hovra {

struct LoadedGrid {
  bool loaded = false;                     // false: the file could not be opened or read
  std::vector<unsigned char> bytes;        // the file from offset 0, up to its last cell at most
  double zoneRoot = 0.0;                   // sqrt(zoneCount)
  std::vector<std::int32_t> zoneColumnOf;  // per column 0 ... C - 1
  std::vector<std::int32_t> zoneRowOf;     // per row 0 ... R - 1
};

// Reads the grid file of `record` from `dir` (ending in a separator), opened
// as a lookup opens it. A file that cannot be opened or read gives a grid
// that is not loaded. Throws std::bad_alloc when the file does not fit.
LoadedGrid LoadGrid(const char* dir, const GridFileRecord& record);

// The 3 x 3 nodes from (firstCol, firstRow) of a loaded grid: nodes[r][c] is
// node (firstCol + c, firstRow + r), kNoValue for a node outside the grid or
// whose zone base or cell lies beyond the bytes held. The same heights that
// ReadNodeWindow reads from the file.
void ReadLoadedWindow(const LoadedGrid& grid, const GridFileRecord& record, std::int32_t firstCol,
                      std::int32_t firstRow, float nodes[3][3]);

}  // namespace hovra
