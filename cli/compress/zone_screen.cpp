#include "cli/compress/zone_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "hovra/conversion/grid_conversion.h"

namespace hovra::cli {

namespace {

using conversion::AxisDivision;

float Height(const HeldGrid& grid, std::int64_t col, std::int64_t row) {
  const std::size_t stride = static_cast<std::size_t>(grid.header.columnCount) + 1;
  return grid.cells[static_cast<std::size_t>(row) * stride + static_cast<std::size_t>(col)];
}

// The block of `division` that holds node `node`: the last one that starts
// at or before it (an empty block starts where the next one does).
std::int64_t BlockHolding(const AxisDivision& division, std::int64_t node) {
  const auto after = std::upper_bound(division.first.begin(), division.first.end(), node);
  return (after - division.first.begin()) - 1;
}

// Whether nodes `node` and `node + 1` of an axis of `count` nodes lie in one
// block under n: no block starts at node + 1. Block starts grow with the
// block, about b * count / n, so the first block that starts at or after
// node + 1 lies next to the estimate (node + 1) * n / count, and the
// library's own starts decide from there.
bool Together(std::int32_t count, std::int32_t n, std::int64_t node) {
  const std::int64_t next = node + 1;
  const double estimate = std::ceil(static_cast<double>(next) * n / count);
  std::int32_t b = static_cast<std::int32_t>(std::clamp(estimate, 1.0, static_cast<double>(n)));
  while (b > 1 && conversion::BlockStart(count, n, b - 1) >= next) --b;
  while (b < n && conversion::BlockStart(count, n, b) < next) ++b;
  return b >= n || conversion::BlockStart(count, n, b) != next;
}

bool WitnessHolds(const Witness& w, const AxisDivision& cols, const AxisDivision& rows) {
  return BlockHolding(cols, w.high.col) == BlockHolding(cols, w.low.col) &&
         BlockHolding(rows, w.high.row) == BlockHolding(rows, w.low.row);
}

// Moves entry `i` to the front, so that the witness that ruled out this n
// is tried first on the next.
template <typename T>
void ToFront(std::vector<T>& entries, std::size_t i) {
  std::rotate(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(i),
              entries.begin() + static_cast<std::ptrdiff_t>(i) + 1);
}

template <typename T, typename Holds>
bool AnyHolds(std::vector<T>& entries, Holds holds) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (holds(entries[i])) {
      ToFront(entries, i);
      return true;
    }
  }
  return false;
}

// The nodes of the block's maximum and minimum.
Witness Extremes(const HeldGrid& grid, std::int64_t firstCol, std::int64_t lastCol,
                 std::int64_t firstRow, std::int64_t lastRow) {
  Witness w{{static_cast<std::int32_t>(firstCol), static_cast<std::int32_t>(firstRow)},
            {static_cast<std::int32_t>(firstCol), static_cast<std::int32_t>(firstRow)}};
  float high = Height(grid, firstCol, firstRow);
  float low = high;
  for (std::int64_t row = firstRow; row <= lastRow; ++row) {
    for (std::int64_t col = firstCol; col <= lastCol; ++col) {
      const float v = Height(grid, col, row);
      const Node node{static_cast<std::int32_t>(col), static_cast<std::int32_t>(row)};
      if (v > high) {
        high = v;
        w.high = node;
      }
      if (v < low) {
        low = v;
        w.low = node;
      }
    }
  }
  return w;
}

// The node of the block nearest to `from` (by the larger of the column and
// row distances) whose height spans the range limit with from's, or `from`
// itself when there is none: sought ring by ring around `from`, so that the
// cost is that of the square out to the node found, not of the block.
Node NearestApart(const HeldGrid& grid, const Node& from, std::int64_t firstCol,
                  std::int64_t lastCol, std::int64_t firstRow, std::int64_t lastRow) {
  const float h = Height(grid, from.col, from.row);
  const auto apart = [&](std::int64_t col, std::int64_t row) {
    const float v = Height(grid, col, row);
    return !SpanPasses(std::min(v, h), std::max(v, h));
  };
  const std::int64_t reach =
      std::max({from.col - firstCol, lastCol - from.col, from.row - firstRow, lastRow - from.row});
  for (std::int64_t d = 1; d <= reach; ++d) {
    const std::int64_t top = from.row - d;
    const std::int64_t bottom = from.row + d;
    const std::int64_t left = std::max(from.col - d, firstCol);
    const std::int64_t right = std::min(from.col + d, lastCol);
    // The ring's two rows, then its two columns between them.
    for (const std::int64_t row : {top, bottom}) {
      if (row < firstRow || row > lastRow) continue;
      for (std::int64_t col = left; col <= right; ++col) {
        if (apart(col, row))
          return Node{static_cast<std::int32_t>(col), static_cast<std::int32_t>(row)};
      }
    }
    for (const std::int64_t col : {from.col - d, from.col + d}) {
      if (col < firstCol || col > lastCol) continue;
      for (std::int64_t row = std::max(top + 1, firstRow); row <= std::min(bottom - 1, lastRow);
           ++row) {
        if (apart(col, row))
          return Node{static_cast<std::int32_t>(col), static_cast<std::int32_t>(row)};
      }
    }
  }
  return from;
}

// Witnesses of a failing block: its extremes, and each extreme with the
// nearest node that spans the limit with it, which lie closer together and
// so share a block under more counts.
void AddWitnesses(ZoneScreen& screen, std::int64_t firstCol, std::int64_t lastCol,
                  std::int64_t firstRow, std::int64_t lastRow) {
  const HeldGrid& grid = *screen.grid;
  const Witness extremes = Extremes(grid, firstCol, lastCol, firstRow, lastRow);
  const Witness fromHigh{extremes.high,
                         NearestApart(grid, extremes.high, firstCol, lastCol, firstRow, lastRow)};
  const Witness fromLow{NearestApart(grid, extremes.low, firstCol, lastCol, firstRow, lastRow),
                        extremes.low};
  for (const Witness& w : {extremes, fromHigh, fromLow}) {
    if (screen.witnesses.size() >= kMostWitnesses) screen.witnesses.pop_back();
    screen.witnesses.insert(screen.witnesses.begin(), w);
  }
}

// Scans the blocks row block by row block, each row once, folding every
// height into the running extremes of its column block: along the row's
// run of each block where blocks are wide, node by node through a table of
// each column's block where they are narrow (fewer than 4 columns on
// average). Stops at the first row block with a failing block, whose
// extremes become a witness; starts at the row block of the last failure.
constexpr std::size_t kWitnessesPerScan = 16;

bool ScanPasses(ZoneScreen& screen, const AxisDivision& cols, const AxisDivision& rows) {
  ++screen.scans;
  const HeldGrid& grid = *screen.grid;
  const std::size_t n = cols.first.size();
  const std::size_t columns = static_cast<std::size_t>(grid.header.columnCount);
  const std::size_t stride = columns + 1;
  const bool narrow = columns < 4 * n;
  std::vector<std::uint32_t> blockOfColumn;
  if (narrow) {
    blockOfColumn.resize(columns);
    for (std::size_t bc = 0; bc < n; ++bc) {
      for (std::int64_t col = cols.first[bc]; col <= cols.last[bc]; ++col) {
        blockOfColumn[static_cast<std::size_t>(col)] = static_cast<std::uint32_t>(bc);
      }
    }
  }
  std::vector<float> high(n);
  std::vector<float> low(n);
  // The extremes of every block, kept in case the count passes, when they
  // are small beside the held cells.
  ScannedBlocks& kept = screen.passed;
  kept.n = 0;
  const bool keep = 8 * n * n <= grid.cells.size();
  if (keep) {
    kept.high.assign(n * n, -INFINITY);
    kept.low.assign(n * n, INFINITY);
  }
  // Every row block in turn from the one of the last failure: the verdict
  // is the same in any order, and a failing count fails there soonest.
  const auto start = static_cast<std::size_t>(BlockHolding(rows, screen.failingRow));
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t br = (start + k) % n;
    const std::int64_t firstRow = rows.first[br];
    const std::int64_t lastRow = rows.last[br];
    if (lastRow < firstRow) continue;  // empty: every block of it passes
    std::fill(high.begin(), high.end(), -INFINITY);
    std::fill(low.begin(), low.end(), INFINITY);
    const auto anyFails = [&] {
      for (std::size_t bc = 0; bc < n; ++bc) {
        if (cols.last[bc] >= cols.first[bc] && !SpanPasses(low[bc], high[bc])) return true;
      }
      return false;
    };
    // A tall row block is tested as its rows come, after 64, 128, 256 ...
    // of them: extremes only widen, so a block that fails on the rows read
    // fails, and the rows read hold the witnesses.
    std::int64_t reached = lastRow;
    for (std::int64_t row = firstRow; row <= lastRow; ++row) {
      const float* cells = grid.cells.data() + static_cast<std::size_t>(row) * stride;
      if (narrow) {
        for (std::size_t col = 0; col < columns; ++col) {
          const std::uint32_t bc = blockOfColumn[col];
          const float v = cells[col];
          high[bc] = v > high[bc] ? v : high[bc];
          low[bc] = v < low[bc] ? v : low[bc];
        }
      } else {
        conversion::FoldBlockExtremes(cells, cols, high.data(), low.data());
      }
      const std::int64_t read = row - firstRow + 1;
      if (row < lastRow && read >= 64 && (read & (read - 1)) == 0 && anyFails()) {
        reached = row;
        break;
      }
    }
    // Every failing block of the row block gives a witness, up to a few:
    // the next counts are then ruled out by them rather than by scans.
    bool failed = false;
    std::size_t found = 0;
    for (std::size_t bc = 0; bc < n && found < kWitnessesPerScan; ++bc) {
      if (cols.last[bc] < cols.first[bc] || SpanPasses(low[bc], high[bc])) continue;
      AddWitnesses(screen, cols.first[bc], cols.last[bc], firstRow, reached);
      failed = true;
      ++found;
    }
    if (failed) {
      screen.failingRow = static_cast<std::int32_t>(firstRow);
      return false;
    }
    if (keep) {
      std::copy(high.begin(), high.end(), kept.high.begin() + static_cast<std::ptrdiff_t>(br * n));
      std::copy(low.begin(), low.end(), kept.low.begin() + static_cast<std::ptrdiff_t>(br * n));
    }
  }
  if (keep) kept.n = static_cast<std::int32_t>(n);
  return true;
}

}  // namespace

bool SpanPasses(float low, float high) {
  return std::fabs(static_cast<double>(high) - static_cast<double>(low)) <
         conversion::kMaxBlockRange;
}

ZoneScreen MakeZoneScreen(const HeldGrid& grid) {
  ZoneScreen screen;
  screen.grid = &grid;
  const std::size_t columns = static_cast<std::size_t>(grid.header.columnCount);
  const std::size_t rows = static_cast<std::size_t>(grid.header.rowCount);
  const std::size_t stride = columns + 1;
  // Whether a pair spans the limit, as SpanPasses decides it, the order of
  // the two aside (a rounded difference only changes sign with them): a
  // column's largest difference from its right neighbour over all rows, a
  // row's from the row above it over all columns.
  std::vector<double> columnLargest(columns > 0 ? columns - 1 : 0, 0.0);
  std::vector<unsigned char> rowGap(rows, 0);
  for (std::size_t row = 0; row < rows; ++row) {
    const float* cells = grid.cells.data() + row * stride;
    conversion::FoldDifferences(cells, cells + 1, columnLargest.size(), columnLargest.data());
    if (row + 1 == rows) break;
    rowGap[row] =
        conversion::LargestDifference(cells, cells + stride, columns) >= conversion::kMaxBlockRange
            ? 1
            : 0;
  }
  std::vector<unsigned char> columnGap(columns, 0);
  for (std::size_t c = 0; c < columnLargest.size(); ++c) {
    columnGap[c] = columnLargest[c] >= conversion::kMaxBlockRange ? 1 : 0;
  }
  for (std::size_t c = 0; c < columnGap.size(); ++c) {
    if (columnGap[c] != 0) screen.columnGaps.push_back(static_cast<std::int32_t>(c));
  }
  for (std::size_t r = 0; r < rowGap.size(); ++r) {
    if (rowGap[r] != 0) screen.rowGaps.push_back(static_cast<std::int32_t>(r));
  }
  return screen;
}

bool ScreenRulesOut(ZoneScreen& screen, std::int32_t n) {
  const ::GridHeader& h = screen.grid->header;
  // Two neighbours in one row lie in one block when their columns do (the
  // row is in some block of rows), and likewise for neighbours in a column.
  if (AnyHolds(screen.columnGaps, [&](std::int32_t c) { return Together(h.columnCount, n, c); }) ||
      AnyHolds(screen.rowGaps, [&](std::int32_t r) { return Together(h.rowCount, n, r); })) {
    return true;
  }
  const AxisDivision cols = conversion::DivideAxis(h.columnCount, n);
  const AxisDivision rows = conversion::DivideAxis(h.rowCount, n);
  return AnyHolds(screen.witnesses, [&](const Witness& w) { return WitnessHolds(w, cols, rows); });
}

bool ScreenPasses(ZoneScreen& screen, std::int32_t n) {
  if (ScreenRulesOut(screen, n)) return false;
  const ::GridHeader& h = screen.grid->header;
  return ScanPasses(screen, conversion::DivideAxis(h.columnCount, n),
                    conversion::DivideAxis(h.rowCount, n));
}

std::int32_t MostZonesPerAxis(const ::GridHeader& header) {
  const std::int64_t separating = std::max<std::int64_t>(header.columnCount, header.rowCount) + 1;
  return static_cast<std::int32_t>(std::min<std::int64_t>(separating, 46340));
}

std::int32_t FindPassingZoneCount(ZoneScreen& screen, std::int32_t from, std::int32_t most) {
  for (std::int32_t n = from < 1 ? 1 : from; n <= most; ++n) {
    if (ScreenPasses(screen, n)) return n;
  }
  return 0;
}

}  // namespace hovra::cli
