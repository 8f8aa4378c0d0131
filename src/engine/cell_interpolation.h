// The engine's bilinear and bicubic interpolations of a loaded grid, one
// position at a time: the cell around the position on each axis, the nodes
// around the cell with the edge rules of each kind, and the weighted sums.
// The vector lookup (batch_kernel.cpp) repeats these steps lane-wise and
// must stay bit for bit equal to them.
#pragma once

#include <cmath>
#include <cstdint>

#include "hovra/format/grid_format.h"
#include "hovra/format/numeric.h"
#include "hovra/format/records.h"
#include "hovra/lookup/window_interpolation.h"
#include "loaded_grid.h"

namespace hovra {

// The cell of a position along one axis: the node at or before it (0-based)
// and the position's distance beyond that node in spacings, from 0 up to 1.
struct CellAlong {
  std::int32_t node = 0;
  double fraction = 0.0;
};

// The cell along `axis` of a position covered by `record`. The position's
// offset from the origin is taken as the quadratic window takes it: once
// round the globe when negative, on the origin edge or the far edge when the
// coverage test's rounding to float alone put it inside, so that every
// kind reads the same positions of a grid.
inline CellAlong GetCellAlong(Axis axis, const CatalogueRecord& record, double lon, double lat) {
  const AxisOffset along = GetAxisOffset(axis, record, lon, lat);
  // Adding zero makes the quotient of a zero offset +0.
  const double q = along.offset / along.spacing + 0.0;
  const std::int32_t node = TruncToInt(q, 0, static_cast<std::int32_t>(along.count - 1));
  return CellAlong{node, q - static_cast<double>(node)};
}

// Whether the columns of `record` reach once round the globe, as PROJ tells
// a grid that wraps in longitude: the span of its columns plus one spacing
// is 360 degrees or more.
inline bool ColumnsSpanGlobe(const CatalogueRecord& record) {
  const double spacing = record.header.lonSpacing;
  return static_cast<double>(record.header.columnCount - 1) * spacing + spacing >= 360.0 - 1e-8;
}

// How many columns make 360 degrees when the grid's columns wrap round in
// whole spacings (a column before the first is the column that many
// further on); 0 when they do not.
inline std::int32_t WrapColumns(const CatalogueRecord& record) {
  const double period = 360.0 / static_cast<double>(record.header.lonSpacing);
  const double whole = std::round(period);
  if (!(std::fabs(period - whole) <= 1e-9 * whole) || whole > record.header.columnCount) return 0;
  return static_cast<std::int32_t>(whole);
}

// Node (col, row) of a loaded grid, 0-based inside the grid; kNoValue when
// the grid holds no node there.
inline float LoadedNode(const LoadedGrid& grid, const CatalogueRecord& record, std::int32_t col,
                        std::int32_t row) {
  const std::uint64_t at =
      static_cast<std::uint64_t>(row) * static_cast<std::uint64_t>(record.header.columnCount) +
      static_cast<std::uint64_t>(col);
  return at < grid.nodeCount ? grid.nodes[static_cast<std::size_t>(at)] : kNoValue;
}

// The bilinear sum of nodes a (cell's first node), b (next column), c (next
// row), d (next both) at fractions fx, fy, as PROJ's vgridshift forms it: a
// missing node drops out and the others' sum is divided by their weights'.
// kNoValue when every node is missing or the present ones weigh nothing.
inline double BilinearOf(double fx, double fy, float a, float b, float c, float d) {
  const double wa = (1.0 - fx) * (1.0 - fy);
  const double wb = fx * (1.0 - fy);
  const double wc = (1.0 - fx) * fy;
  const double wd = fx * fy;
  const bool ma = a == kNoValue, mb = b == kNoValue, mc = c == kNoValue, md = d == kNoValue;
  if (!(ma || mb || mc || md)) {
    return ((static_cast<double>(a) * wa + static_cast<double>(b) * wb) +
            static_cast<double>(c) * wc) +
           static_cast<double>(d) * wd;
  }
  double sum = 0.0, weight = 0.0;
  int present = 0;
  const float nodes[4] = {a, b, c, d};
  const double weights[4] = {wa, wb, wc, wd};
  const bool missing[4] = {ma, mb, mc, md};
  for (int i = 0; i < 4; ++i) {
    if (missing[i]) continue;
    sum = sum + static_cast<double>(nodes[i]) * weights[i];
    weight = weight + weights[i];
    ++present;
  }
  if (present == 0 || weight == 0.0) return kNoValue;
  return sum / weight;
}

// Keys' cubic convolution weights (a = -0.5) of the nodes at -1, 0, 1 and 2
// for a position at t (0 ... 1) beyond node 0; they sum to 1.
inline void KeysWeights(double t, double w[4]) {
  w[0] = ((-0.5 * t + 1.0) * t - 0.5) * t;
  w[1] = ((1.5 * t - 2.5) * t) * t + 1.0;
  w[2] = ((-1.5 * t + 2.0) * t + 0.5) * t;
  w[3] = ((0.5 * t - 0.5) * t) * t;
}

// The weighted sum of four values, in this order.
inline double Convolve4(const double w[4], double y0, double y1, double y2, double y3) {
  return ((y0 * w[0] + y1 * w[1]) + y2 * w[2]) + y3 * w[3];
}

// A height from one grid is no answer when it is the missing value or not
// finite.
inline std::int32_t GridAnswer(double height) {
  return height == static_cast<double>(kNoValue) || !std::isfinite(height) ? 0 : 1;
}

// The bilinear height of a loaded grid at a position it covers (lon
// normalised, lat in range): 1 with *height, 0 when the grid has no value
// there.
inline std::int32_t BilinearGridAt(const LoadedGrid& grid, const CatalogueRecord& record,
                                   double lon, double lat, double* height) {
  const CellAlong x = GetCellAlong(Axis::kLongitude, record, lon, lat);
  const CellAlong y = GetCellAlong(Axis::kLatitude, record, lon, lat);
  const std::int32_t columns = record.header.columnCount, rows = record.header.rowCount;
  std::int32_t x2 = x.node + 1;
  if (x2 >= columns) x2 = ColumnsSpanGlobe(record) ? 0 : columns - 1;
  const std::int32_t y2 = y.node + 1 < rows ? y.node + 1 : rows - 1;
  *height = BilinearOf(x.fraction, y.fraction, LoadedNode(grid, record, x.node, y.node),
                       LoadedNode(grid, record, x2, y.node), LoadedNode(grid, record, x.node, y2),
                       LoadedNode(grid, record, x2, y2));
  return GridAnswer(*height);
}

// The bicubic height of a loaded grid at a position it covers: the 4 x 4
// nodes from the node before the cell to the node two after it on each
// axis, columns wrapped round or held at the edge, rows held at the edge. A
// window with a missing node answers through `quadratic(height)`, the
// quadratic window's lookup at the same position.
template <typename Quadratic>
std::int32_t BicubicGridAt(const LoadedGrid& grid, const CatalogueRecord& record, double lon,
                           double lat, Quadratic&& quadratic, double* height) {
  const CellAlong x = GetCellAlong(Axis::kLongitude, record, lon, lat);
  const CellAlong y = GetCellAlong(Axis::kLatitude, record, lon, lat);
  const std::int32_t columns = record.header.columnCount, rows = record.header.rowCount;
  const std::int32_t wrap = WrapColumns(record);
  std::int32_t cols[4], rowsAt[4];
  for (int k = 0; k < 4; ++k) {
    std::int32_t col = x.node - 1 + k;
    // At most a few steps: the column lies at most two beyond the grid.
    while (col < 0) col = wrap != 0 ? col + wrap : 0;
    while (col >= columns) col = wrap != 0 ? col - wrap : columns - 1;
    cols[k] = col;
    const std::int32_t row = y.node - 1 + k;
    rowsAt[k] = row < 0 ? 0 : row >= rows ? rows - 1 : row;
  }
  float nodes[4][4];
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      nodes[r][c] = LoadedNode(grid, record, cols[c], rowsAt[r]);
      if (nodes[r][c] == kNoValue) return quadratic(height);
    }
  }
  double wx[4], wy[4];
  KeysWeights(x.fraction, wx);
  KeysWeights(y.fraction, wy);
  double across[4];
  for (int r = 0; r < 4; ++r) {
    across[r] = Convolve4(wx, nodes[r][0], nodes[r][1], nodes[r][2], nodes[r][3]);
  }
  *height = Convolve4(wy, across[0], across[1], across[2], across[3]);
  return GridAnswer(*height);
}

}  // namespace hovra
