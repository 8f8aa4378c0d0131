// Interpolation inside one catalogued zoned grid: a window of 3 x 3 nodes
// around the position, quadratics along longitude in each of its rows, then
// one along latitude through the three row results. Missing nodes are
// bridged; only a window without any node gives no value.
#pragma once

#include <cstdint>

#include "grid/grid_format.h"
#include "grid/grid_table.h"

namespace hovra {

enum class Axis { kLongitude = 0, kLatitude = 1 };

// Three consecutive nodes along one axis.
struct NodeWindow {
  std::int32_t first = 0;  // 1-based node number of the window's first node
  float fraction = 0.0f;   // position after the first node, in spacings
};

// The window along `axis` for a position covered by `record`: the nodes
// around the position with the nearest one in the middle, slid inwards at
// the grid's edges.
NodeWindow GetNodeWindow(Axis axis, const GridFileRecord& record, double lon, double lat);

// The quadratic through y0, y1, y2 at positions 0, 1, 2, evaluated at t, with
// missing values (kNoValue) bridged; kNoValue when all three are missing.
double QuadIntp3(float t, float y0, float y1, float y2);

// The height at fractions (tx, ty) of a window whose nodes are nodes[row][col]:
// three rows along longitude, each rounded to float, then along latitude.
double InterpolateWindow(float tx, float ty, const float nodes[3][3]);

// The height of `record`'s grid at a position (lon normalised to
// (-180, 180], lat in [-90, 90]) from the 3 x 3 nodes that
// `readWindow(firstCol, firstRow, nodes)` supplies: nodes[r][c] is node
// (firstCol + c, firstRow + r), 0-based, kNoValue where missing; it returns
// false when the grid cannot be read at all. Returns 1 with the height in
// *height, 0 when the grid cannot be read or the window holds no node. Every
// reader of grid nodes, from a file or from memory, interpolates through here.
template <typename ReadWindow>
std::int32_t InterpolateGridAt(const GridFileRecord& record, double lon, double lat,
                               ReadWindow&& readWindow, double* height) {
  const NodeWindow cols = GetNodeWindow(Axis::kLongitude, record, lon, lat);
  const NodeWindow rows = GetNodeWindow(Axis::kLatitude, record, lon, lat);
  float nodes[3][3];
  if (!readWindow(cols.first - 1, rows.first - 1, nodes)) return 0;
  *height = InterpolateWindow(cols.fraction, rows.fraction, nodes);
  return *height == static_cast<double>(kNoValue) ? 0 : 1;
}

// Interpolates the grid of `slot` at the position (lon normalised to
// (-180, 180], lat in [-90, 90]) from its file in `dir`, which is opened for
// this call only. Returns 1 with the height in *height, or 0 when the file
// cannot be opened or the window holds no node.
std::int32_t GetGridGeoHt(const GridTable& table, const char* dir, std::int32_t slot, double lon,
                          double lat, double* height);

}  // namespace hovra
