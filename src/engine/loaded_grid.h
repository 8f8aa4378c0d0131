// A catalogued zoned grid file held in memory for the engine's lifetime, its
// nodes decoded once into float heights, so that a window costs nine loads:
// no file access, no zone arithmetic, no decoding per lookup.
#pragma once

#include <cstdint>
#include <memory>

#include "grid/grid_format.h"
#include "grid/records.h"

namespace hovra {

struct LoadedGrid {
  bool loaded = false;  // false: the file could not be opened or read
  // Node (col, row) at row * columnCount + col; kNoValue where missing.
  std::unique_ptr<float[]> nodes;
};

// Reads the grid file of `record` from `dir` (ending in a separator), opened
// as a lookup opens it, and decodes every node as ReadNodeHt would: a node
// whose zone base or cell lies beyond the end of the file is missing. A file
// that cannot be opened or read gives a grid that is not loaded. Throws
// std::bad_alloc when the grid does not fit in memory.
LoadedGrid LoadGrid(const char* dir, const GridFileRecord& record);

// The 3 x 3 nodes from (firstCol, firstRow) of a loaded grid: nodes[r][c] is
// node (firstCol + c, firstRow + r), kNoValue outside the grid. The same
// heights that ReadNodeWindow reads from the file. Inline: every lookup
// runs it.
inline void ReadLoadedWindow(const LoadedGrid& grid, const GridFileRecord& record,
                             std::int32_t firstCol, std::int32_t firstRow, float nodes[3][3]) {
  const std::int32_t columns = record.header.columnCount;
  const std::int32_t rows = record.header.rowCount;
  if (firstCol >= 0 && firstCol + 2 < columns && firstRow >= 0 && firstRow + 2 < rows) {
    // The common case: nine loads from three rows, no test per node.
    const float* first = grid.nodes.get() + static_cast<std::size_t>(firstRow) * columns + firstCol;
    for (int r = 0; r < 3; ++r) {
      const float* row = first + static_cast<std::size_t>(r) * columns;
      nodes[r][0] = row[0];
      nodes[r][1] = row[1];
      nodes[r][2] = row[2];
    }
    return;
  }
  for (int r = 0; r < 3; ++r) {
    const std::int32_t row = firstRow + r;
    for (int c = 0; c < 3; ++c) {
      const std::int32_t col = firstCol + c;
      const bool inGrid = row >= 0 && row < rows && col >= 0 && col < columns;
      nodes[r][c] = inGrid ? grid.nodes[static_cast<std::size_t>(row) * columns + col] : kNoValue;
    }
  }
}

}  // namespace hovra
