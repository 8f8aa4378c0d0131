// Which nodes of a GTX grid an import takes: the whole grid, or the nodes
// that cover a region. A region runs east from its west edge to its east
// edge, so one whose east edge lies west of its west edge crosses the
// 180-degree meridian; on a grid that goes all the way round in longitude the
// columns then wrap past the grid's own edge.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/import/gtx_reader.h"

namespace hovra::cli {

struct Region {
  double west = 0.0;  // degrees, -360 ... 360
  double south = 0.0;
  double east = 0.0;
  double north = 0.0;
};

// The nodes of the output grid, by their place in the source.
struct NodeSelection {
  std::int32_t firstColumn = 0;  // source column of output column 0
  std::int32_t columns = 0;      // output nodes per row
  std::int32_t firstRow = 0;     // source row of output row 0
  std::int32_t rows = 0;
  std::int32_t turn = 0;         // source columns per 360 degrees, 0 when it does not go round
  std::int32_t widenedFrom = 0;  // the region's columns when they were too few, else 0
  double lonOrigin = 0.0;        // longitude of output column 0, -180 ... below 180
  double latOrigin = 0.0;        // latitude of output row 0
};

// Selects the whole grid (`region` null), closing a grid that goes all the
// way round with a column that repeats column 0; or the smallest block of
// nodes whose edges lie on or outside the region's, widened within the
// source to the kMinColumns columns a grid file needs when it has fewer.
// False with a message when the region is malformed, reaches beyond the
// grid, or the result is too small or too large for a grid file.
bool SelectNodes(const SourceGeometry& geometry, const Region* region, NodeSelection& selection,
                 std::string& error);

// The source column of output column `column`.
std::int32_t SourceColumn(const NodeSelection& selection, std::int32_t column);

// The region of the option words WEST SOUTH EAST NORTH (degrees); false
// with a message when one is not a finite number.
bool ParseRegion(const std::vector<std::string>& words, Region& region, std::string& error);

}  // namespace hovra::cli
