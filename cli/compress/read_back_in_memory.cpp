#include "cli/compress/read_back_in_memory.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "hovra/conversion/grid_conversion.h"

namespace hovra::cli {

namespace {

namespace cv = conversion;

// The base of every zone of n x n, row block by row block: one pass over the
// rows, each row's heights folded into the running extremes of its column
// block; or from the extremes a scan kept.
std::vector<float> ZoneBases(const HeldGrid& grid, std::int32_t n, const ScannedBlocks* scanned) {
  const ::GridHeader& h = grid.header;
  const cv::AxisDivision cols = cv::DivideAxis(h.columnCount, n);
  const cv::AxisDivision rows = cv::DivideAxis(h.rowCount, n);
  const std::size_t blocks = static_cast<std::size_t>(n);
  const std::size_t stride = static_cast<std::size_t>(h.columnCount) + 1;
  const bool kept = scanned != nullptr && scanned->n == n;
  std::vector<float> bases(blocks * blocks);
  std::vector<float> high(blocks);
  std::vector<float> low(blocks);
  for (std::size_t br = 0; br < blocks; ++br) {
    const std::int64_t firstRow = rows.first[br];
    const std::int64_t lastRow = rows.last[br];
    const float* first = grid.cells.data() + static_cast<std::size_t>(firstRow) * stride;
    // An empty block's base is its first node, as the range check leaves it.
    for (std::size_t bc = 0; bc < blocks; ++bc) {
      bases[br * blocks + bc] = first[static_cast<std::size_t>(cols.first[bc])];
    }
    if (lastRow < firstRow) continue;
    if (kept) {
      const auto at = static_cast<std::ptrdiff_t>(br * blocks);
      std::copy_n(scanned->high.begin() + at, blocks, high.begin());
      std::copy_n(scanned->low.begin() + at, blocks, low.begin());
    } else {
      std::fill(high.begin(), high.end(), -INFINITY);
      std::fill(low.begin(), low.end(), INFINITY);
      for (std::int64_t row = firstRow; row <= lastRow; ++row) {
        const float* cells = grid.cells.data() + static_cast<std::size_t>(row) * stride;
        conversion::FoldBlockExtremes(cells, cols, high.data(), low.data());
      }
    }
    for (std::size_t bc = 0; bc < blocks; ++bc) {
      if (cols.last[bc] >= cols.first[bc])
        bases[br * blocks + bc] = cv::BlockBase(low[bc], high[bc]);
    }
  }
  return bases;
}

// The base of zone (bc, br) alone: the mid-range of its block, its first
// node when the block is empty.
float BlockBaseOf(const HeldGrid& grid, const cv::AxisDivision& cols, const cv::AxisDivision& rows,
                  std::size_t bc, std::size_t br) {
  const std::size_t stride = static_cast<std::size_t>(grid.header.columnCount) + 1;
  const float* first = grid.cells.data() + static_cast<std::size_t>(rows.first[br]) * stride;
  float high = first[static_cast<std::size_t>(cols.first[bc])];
  if (cols.last[bc] < cols.first[bc] || rows.last[br] < rows.first[br]) return high;
  float low = high;
  for (std::int64_t row = rows.first[br]; row <= rows.last[br]; ++row) {
    const float* cells = grid.cells.data() + static_cast<std::size_t>(row) * stride;
    for (std::int64_t col = cols.first[bc]; col <= cols.last[bc]; ++col) {
      high = cells[col] > high ? cells[col] : high;
      low = cells[col] < low ? cells[col] : low;
    }
  }
  return cv::BlockBase(low, high);
}

// The block of each node of an axis: the last block that starts at or
// before it.
std::vector<std::int32_t> BlockOfEach(const cv::AxisDivision& division, std::int32_t count) {
  std::vector<std::int32_t> block(static_cast<std::size_t>(count));
  std::size_t b = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    while (b + 1 < division.first.size() && division.first[b + 1] <= i) ++b;
    block[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(b);
  }
  return block;
}

}  // namespace

bool EdgeNodeMisses(const HeldGrid& grid, std::int32_t n) {
  const ::GridHeader& h = grid.header;
  const std::int32_t zoneCount = n * n;
  const cv::AxisDivision cols = cv::DivideAxis(h.columnCount, n);
  const cv::AxisDivision rows = cv::DivideAxis(h.rowCount, n);
  const std::vector<std::int32_t> zoneCols = cv::ZonesAlongAxis(zoneCount, h.columnCount);
  const std::vector<std::int32_t> zoneRows = cv::ZonesAlongAxis(zoneCount, h.rowCount);
  const std::vector<std::int32_t> blockCols = BlockOfEach(cols, h.columnCount);
  const std::vector<std::int32_t> blockRows = BlockOfEach(rows, h.rowCount);
  std::vector<std::int32_t> edgeColumns;
  for (std::int32_t col = 0; col < h.columnCount; ++col) {
    if (zoneCols[static_cast<std::size_t>(col)] != blockCols[static_cast<std::size_t>(col)]) {
      edgeColumns.push_back(col);
    }
  }
  std::vector<float> bases(static_cast<std::size_t>(zoneCount), NAN);
  const std::size_t stride = static_cast<std::size_t>(h.columnCount) + 1;
  const auto misses = [&](std::int32_t col, std::int32_t row) {
    const auto zc = static_cast<std::size_t>(zoneCols[static_cast<std::size_t>(col)]);
    const auto zr = static_cast<std::size_t>(zoneRows[static_cast<std::size_t>(row)]);
    float& base = bases[zr * static_cast<std::size_t>(n) + zc];
    if (std::isnan(base)) base = BlockBaseOf(grid, cols, rows, zc, zr);
    const float want =
        grid.cells[static_cast<std::size_t>(row) * stride + static_cast<std::size_t>(col)];
    ReadBackResult r;
    return CountReadBackNode(r, cv::ReadBackHeight(want, base), want, col, row);
  };
  for (std::int32_t row = 0; row < h.rowCount; ++row) {
    if (zoneRows[static_cast<std::size_t>(row)] != blockRows[static_cast<std::size_t>(row)]) {
      for (std::int32_t col = 0; col < h.columnCount; ++col) {
        if (misses(col, row)) return true;
      }
      continue;
    }
    for (const std::int32_t col : edgeColumns) {
      if (misses(col, row)) return true;
    }
  }
  return false;
}

ReadBackResult ReadBackInMemory(const HeldGrid& grid, std::int32_t n, bool stopAtFirstMiss,
                                const ScannedBlocks* scanned) {
  const ::GridHeader& h = grid.header;
  const std::int32_t zoneCount = n * n;
  const std::vector<float> bases = ZoneBases(grid, n, scanned);
  const std::vector<std::int32_t> zoneCols = cv::ZonesAlongAxis(zoneCount, h.columnCount);
  const std::vector<std::int32_t> zoneRows = cv::ZonesAlongAxis(zoneCount, h.rowCount);
  const std::size_t stride = static_cast<std::size_t>(h.columnCount) + 1;
  ReadBackResult r;
  r.zoneCount = zoneCount;
  // The zones of one row are one run: its zone row's first zone plus the
  // column's zone column, held at the last zone.
  std::vector<std::int32_t> zoneOfColumn(static_cast<std::size_t>(h.columnCount));
  std::vector<float> baseOfColumn(zoneOfColumn.size());
  std::vector<float> got(zoneOfColumn.size());
  double limit = -1.0;  // CountReadBackRow's, from the first node on
  for (std::int32_t row = 0; row < h.rowCount; ++row) {
    const std::int32_t zoneRow = zoneRows[static_cast<std::size_t>(row)];
    if (row == 0 || zoneRow != zoneRows[static_cast<std::size_t>(row) - 1]) {
      for (std::int32_t col = 0; col < h.columnCount; ++col) {
        const auto c = static_cast<std::size_t>(col);
        zoneOfColumn[c] = cv::CombineZones(zoneCount, zoneCols[c], zoneRow);
        baseOfColumn[c] = bases[static_cast<std::size_t>(zoneOfColumn[c])];
      }
    }
    const float* want = grid.cells.data() + static_cast<std::size_t>(row) * stride;
    // A row none of whose nodes misses by more than `limit` changes nothing.
    if (!(cv::ReadBackHeights(want, baseOfColumn.data(), got.size(), got.data()) > limit)) continue;
    const std::int32_t miss =
        CountReadBackRow(r, got.data(), want, h.columnCount, row, stopAtFirstMiss, limit);
    if (miss >= 0) {
      // The first miss stands for them all: it is the node reported.
      ReadBackResult first;
      first.zoneCount = zoneCount;
      CountReadBackNode(first, got[static_cast<std::size_t>(miss)], want[miss], miss, row);
      return first;
    }
  }
  return r;
}

}  // namespace hovra::cli
