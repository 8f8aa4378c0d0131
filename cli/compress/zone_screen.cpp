#include "cli/compress/zone_screen.h"

#include <algorithm>
#include <cmath>

#include "hovra/conversion/grid_conversion.h"

namespace hovra::cli {

namespace {

// Whether the block holds only numbers spanning at least the range limit.
bool CertainlyFails(const HeldGrid& grid, const conversion::BlockBounds& block) {
  if (block.lastCol < block.firstCol || block.lastRow < block.firstRow) return false;
  const std::size_t stride = static_cast<std::size_t>(grid.header.columnCount) + 1;
  float lo = INFINITY;
  float hi = -INFINITY;
  for (std::int64_t row = block.firstRow; row <= block.lastRow; ++row) {
    const float* cells = grid.cells.data() + static_cast<std::size_t>(row) * stride;
    for (std::int64_t col = block.firstCol; col <= block.lastCol; ++col) {
      const float v = cells[col];
      if (std::isnan(v)) return false;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    if (double{hi} - double{lo} >= conversion::kMaxBlockRange) return true;
  }
  return false;
}

}  // namespace

bool MayAllZonesPass(const HeldGrid& grid, std::int32_t n) {
  const std::int64_t zones = static_cast<std::int64_t>(n) * n;
  for (std::int64_t z = 0; z < zones; ++z) {
    if (CertainlyFails(grid, conversion::BlockOf(grid.header, n, static_cast<std::int32_t>(z)))) {
      return false;
    }
  }
  return true;
}

}  // namespace hovra::cli
