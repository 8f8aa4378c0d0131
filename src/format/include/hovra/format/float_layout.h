// The float layout of a grid file, the compressor's source: the prefix of
// every grid file ("GEOID", the GridHeader at offset 64, uninterpreted bytes
// up to 4C + 8), then C + 1 little-endian float32 cells per row, row by row.
// The one place for its rules; the zoned layout is in grid_format.h.
#pragma once

#include <cstdint>

#include "hovra/format/grid_format.h"

namespace hovra {

// The smallest grids that a conversion writes or takes: 22 columns, so that
// the cells begin after the header (4C + 8 >= 96), and kWindowSize rows, for
// the window of a lookup.
inline constexpr std::int32_t kMinFloatColumns = 22;
inline constexpr std::int32_t kMinFloatRows = kWindowSize;

// Offset of cell (col, row), 0 <= col <= C: P + 4 ((C + 1) row + col).
inline std::uint64_t FloatCellOffset(std::int32_t columnCount, std::int32_t col, std::int32_t row) {
  return PrefixLength(columnCount) + 4 * CellIndex(columnCount, col, row);
}

// Length of a complete float grid file: 4C + 8 + 4 (C + 1) R bytes.
inline std::uint64_t FloatGridSize(const GridGeometry& header) {
  return FloatCellOffset(header.columnCount, 0, header.rowCount);
}

}  // namespace hovra
