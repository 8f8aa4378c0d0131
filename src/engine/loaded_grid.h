// A catalogued zoned grid file held in memory for the engine's lifetime, its
// nodes decoded once into float heights, so that a window costs nine loads:
// no file access, no zone arithmetic, no decoding per lookup.
#pragma once

#include <cstdint>
#include <memory>

#include "hovra/format/grid_format.h"
#include "hovra/format/records.h"
#include "hovra/format/zoned_reader.h"

namespace hovra {

// Nodes a vector lookup reads from each row of a window: a whole 16-byte
// row of four floats from the window's first node.
inline constexpr int kVectorRowNodes = 4;
static_assert(kWindowSize <= kVectorRowNodes, "a vector row holds a window's row");

// Missing nodes held after a grid's last node, so that a vector row read
// from any window's first node stays within the nodes.
inline constexpr std::uint64_t kNodePadding = kVectorRowNodes - kWindowSize;

struct LoadedGrid {
  bool loaded = false;  // false: the file could not be opened or read
  // Node (col, row) at row * columnCount + col; kNoValue where missing.
  // Only the nodes whose cells the file holds are kept: they come first in
  // that order, since cells lie row by row. kNodePadding missing nodes follow.
  std::unique_ptr<float[]> nodes;
  std::uint64_t nodeCount = 0;
  std::uint64_t fileBytes = 0;      // the file's length when it was read
  std::uint64_t expectedBytes = 0;  // what its header and zone count call for
};

// Reads the grid file of `record` from `dir` (ending in a separator), opened
// as a lookup opens it, and decodes every node as ReadNodeHt would: a node
// whose zone base or cell lies beyond the end of the file is missing. Memory
// follows the file, never the header's counts: 4 bytes for each node whose
// cell the file holds (at most columnCount x rowCount of them), and while
// reading, one piece of cells and one zone row's bases; the uninterpreted
// prefix and the zone bases that no held node uses are never read. A file
// that cannot be opened or read gives a grid that is not loaded. Throws
// GridMemoryError (a std::bad_alloc) when the nodes do not fit in memory.
LoadedGrid LoadGrid(const char* dir, const CatalogueRecord& record);

// The window of nodes from (firstCol, firstRow) of a loaded grid: nodes[r][c]
// is node (firstCol + c, firstRow + r), kNoValue outside the grid. The same
// heights that ReadNodeWindow reads from the file. Inline: every lookup
// runs it.
inline void ReadLoadedWindow(const LoadedGrid& grid, const CatalogueRecord& record,
                             std::int32_t firstCol, std::int32_t firstRow, WindowNodes& nodes) {
  const std::int32_t columns = record.header.columnCount;
  const std::int32_t rows = record.header.rowCount;
  const auto index = [columns](std::int32_t col, std::int32_t row) {
    return static_cast<std::uint64_t>(row) * static_cast<std::uint64_t>(columns) +
           static_cast<std::uint64_t>(col);
  };
  constexpr std::int32_t last = kWindowSize - 1;
  if (firstCol >= 0 && firstCol + last < columns && firstRow >= 0 && firstRow + last < rows &&
      index(firstCol + last, firstRow + last) < grid.nodeCount) {
    // The common case: one load a node, row by row, no test per node.
    const float* first = grid.nodes.get() + static_cast<std::size_t>(index(firstCol, firstRow));
    for (int r = 0; r < kWindowSize; ++r) {
      const float* row = first + static_cast<std::size_t>(r) * columns;
      for (int c = 0; c < kWindowSize; ++c) nodes[r][c] = row[c];
    }
    return;
  }
  for (int r = 0; r < kWindowSize; ++r) {
    const std::int32_t row = firstRow + r;
    for (int c = 0; c < kWindowSize; ++c) {
      const std::int32_t col = firstCol + c;
      const bool held =
          row >= 0 && row < rows && col >= 0 && col < columns && index(col, row) < grid.nodeCount;
      nodes[r][c] = held ? grid.nodes[static_cast<std::size_t>(index(col, row))] : kNoValue;
    }
  }
}

}  // namespace hovra
