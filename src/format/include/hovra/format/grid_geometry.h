// A grid's geometry and a block of its nodes, in memory: the library's own
// types for them, beside the packed GridHeader that hovra32.h publishes (its
// codec is in records.h).
#pragma once

#include <cstdint>

namespace hovra {

// A grid's geometry, as the GridHeader of a grid file holds it.
struct GridGeometry {
  std::int32_t columnCount = 0;  // nodes per row (longitude direction)
  std::int32_t rowCount = 0;     // rows (latitude direction)
  unsigned char reserved1[4] = {};
  float lonOrigin = 0.0f;   // longitude of column 0, degrees
  float lonSpacing = 0.0f;  // degrees from one column to the next
  float latOrigin = 0.0f;   // latitude of row 0, degrees
  float latSpacing = 0.0f;  // degrees from one row to the next
  unsigned char reserved2[4] = {};
};

// A block of a grid's nodes: columns firstCol ... lastCol, rows firstRow ...
// lastRow, both inclusive (a block may be empty: last = first - 1).
struct ZoneBlock {
  std::int64_t firstCol = 0;
  std::int64_t lastCol = -1;
  std::int64_t firstRow = 0;
  std::int64_t lastRow = -1;
};

}  // namespace hovra
