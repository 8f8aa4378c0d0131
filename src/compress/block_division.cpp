/*
 * Cuts each axis at truncated multiples of a float block size; neighbouring blocks derive their
 * shared edge from the same product, so they neither overlap nor leave a gap.
 */
#include "hovra/compress/block_division.h"

#include "hovra/format/numeric.h"

namespace hovra {

namespace {

// Where a block edge falls: trunc(b * size), the float size widened to double.
std::int64_t BlockEdge(std::int64_t b, float size) {
  return TruncToInt(static_cast<double>(b) * static_cast<double>(size));
}

}  // namespace

float BlockSize(std::int32_t count, std::int32_t n) {
  return static_cast<float>(static_cast<double>(count) / n);
}

bool IsZoneOf(std::int32_t n, std::int32_t zone) {
  // Widened because n * n overflows an int32 from n = 46341 on.
  return n >= 1 && zone >= 0 && zone < static_cast<std::int64_t>(n) * n;
}

ZoneBlock BlockOfZone(std::int32_t columns, std::int32_t rows, float width, float height,
                      std::int32_t n, std::int32_t zone) {
  const std::int64_t bc = zone % n;
  const std::int64_t br = zone / n;
  ZoneBlock block;
  block.firstCol = BlockEdge(bc, width);
  // 10 columns with n = 3 give 0-2, 3-5 and 6-9; 2 columns with n = 4 leave block 0 empty, 0 to
  // -1.
  block.lastCol =
      bc + 1 < n ? BlockEdge(bc + 1, width) - 1 : static_cast<std::int64_t>(columns) - 1;
  block.firstRow = BlockEdge(br, height);
  block.lastRow = br + 1 < n ? BlockEdge(br + 1, height) - 1 : static_cast<std::int64_t>(rows) - 1;
  return block;
}

}  // namespace hovra
