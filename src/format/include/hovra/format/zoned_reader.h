// Reading node heights from an open zoned grid file through its geometry and
// zone count: one node, the window of nodes that a lookup interpolates, or a
// run of a row's nodes. Reads tolerate short files: a node outside the grid,
// or whose zone base or cell lies beyond the end of the file, reads as
// kNoValue.
#pragma once

#include <cstdint>
#include <vector>

#include "hovra/format/grid_format.h"
#include "hovra/format/grid_geometry.h"
#include "hovra/format/records.h"
#include "hovra/platform/platform.h"

namespace hovra {

// The window of nodes that a lookup interpolates, kWindowSize on each axis
// (grid_format.h): nodes[r][c] is node (firstCol + c, firstRow + r).
using WindowNodes = float[kWindowSize][kWindowSize];

// The height of node (col, row): two positioned reads, the zone base and
// the cell.
float ReadNodeHt(os::Handle file, const CatalogueRecord& record, std::int32_t col,
                 std::int32_t row);

// The window of nodes from (firstCol, firstRow). The same heights as
// kWindowSize x kWindowSize ReadNodeHt calls, read in as few pieces as the
// layout allows (typically one read for the cells and one for the zone
// bases) without allocating.
void ReadNodeWindow(os::Handle file, const CatalogueRecord& record, std::int32_t firstCol,
                    std::int32_t firstRow, WindowNodes& nodes);

// How many nodes, in row order, have their cell within the first `size`
// bytes of a zoned file of `header` and `zoneCount` (C >= 1): whole rows of
// C + 1 cells, then the part of the next row.
std::uint64_t ZonedNodesHeld(const GridGeometry& header, std::int32_t zoneCount,
                             std::uint64_t size);

// What reading rows needs beside the file: the zone column of each column
// read, tabulated once, and the zone bases of the last zones read, kept while
// the rows read lie in the same zones.
struct ZonedRows {
  GridGeometry header;
  std::int32_t zoneCount = 0;
  double root = 0.0;                           // the square root of the zone count
  std::vector<std::int32_t> zoneColumn;        // of columns 0 ... columns - 1
  std::int32_t firstZone = -1, lastZone = -1;  // the zones whose bases are held
  std::uint64_t basesHeld = 0;                 // how many of them the file holds
  std::vector<float> bases;
  std::vector<unsigned char> baseBytes;
  std::vector<unsigned char> cells;
};

// The state for reading nodes of columns 0 ... columns - 1 (at most the
// header's columnCount) from rows of a grid of `header` with `zoneCount`
// zones (at least 1). Its memory grows with `columns`, 4 bytes a column, and
// with the runs of nodes read.
ZonedRows MakeZonedRows(const GridGeometry& header, std::int32_t zoneCount, std::uint64_t columns);

// The heights of nodes firstCol ... firstCol + count - 1 of row `row` into
// nodes[0 ... count - 1], for 0 <= row < rowCount, count >= 1 and firstCol +
// count within the columns of `rows`: one positioned read for the cells and,
// unless the previous run lay in the same zones, one for the zone bases.
// False when a read fails (every node is then kNoValue).
bool ReadZonedRow(ZonedRows& rows, os::Handle file, std::int32_t row, std::uint64_t firstCol,
                  std::uint64_t count, float* nodes);

}  // namespace hovra
