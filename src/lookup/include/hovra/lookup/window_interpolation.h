// The numerics of one 3 x 3 window: where the window lies along each axis,
// the quadratic through three nodes with missing ones bridged, and the
// interpolation of the whole window. Every reader of grid nodes, from a file
// or from memory, interpolates through here. Inline, since every lookup runs
// them.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "hovra/format/grid_format.h"
#include "hovra/format/numeric.h"
#include "hovra/format/records.h"
#include "hovra/format/zoned_reader.h"

namespace hovra {

// The quadratics below take three nodes along each axis.
static_assert(kWindowSize == 3, "the window interpolation is quadratic on each axis");

enum class Axis { kLongitude = 0, kLatitude = 1 };

// Three consecutive nodes along one axis.
struct NodeWindow {
  std::int32_t first = 0;  // 1-based node number of the window's first node
  float fraction = 0.0f;   // position after the first node, in spacings
};

namespace detail {

inline bool IsMissing(float y) { return y == kNoValue; }

// The quadratic through (0, y0), (1, y1), (2, y2) at t, in this order of
// operations.
inline double Quadratic(float t, float y0, float y1, float y2) {
  const double d1 = static_cast<double>(y1) - static_cast<double>(y0);
  const double d2 = (static_cast<double>(y2) - static_cast<double>(y1)) - d1;
  return ((((static_cast<double>(t) - 1.0) * d2) * 0.5 + d1) * static_cast<double>(t)) +
         static_cast<double>(y0);
}

}  // namespace detail

// One axis of a grid as a position covered by it sees it: the axis's node
// count and spacing, and the position's offset from the origin, from 0 up
// to the last node's.
struct AxisOffset {
  std::int64_t count = 0;
  double spacing = 0.0;
  double offset = 0.0;
};

// The offset along `axis` of a position covered by `record`.
inline AxisOffset GetAxisOffset(Axis axis, const CatalogueRecord& record, double lon, double lat) {
  const bool alongLon = axis == Axis::kLongitude;
  const std::int64_t count = alongLon ? record.header.columnCount : record.header.rowCount;
  const double origin = alongLon ? record.header.lonOrigin : record.header.latOrigin;
  const double spacing = alongLon ? record.header.lonSpacing : record.header.latSpacing;
  const double x = alongLon ? lon : lat;

  double offset = x - origin;
  if (offset < 0.0) {
    // The coverage test sees the position rounded to float. A position it
    // took for the origin edge only through that rounding is read on that
    // edge; any other negative offset reaches across the 180-degree meridian.
    if (static_cast<double>(static_cast<float>(x)) - origin >= 0.0) {
      offset = 0.0;
    } else {
      offset += 360.0;
    }
  }
  // Likewise a position the coverage test took for the far edge only
  // through rounding is read on that edge, never extrapolated beyond it.
  const double last = static_cast<double>(count - 1) * spacing;
  if (offset > last) offset = last;
  return AxisOffset{count, spacing, offset};
}

// The window along `axis` for a position covered by `record`: the nodes
// around the position with the nearest one in the middle, slid inwards at
// the grid's edges.
inline NodeWindow GetNodeWindow(Axis axis, const CatalogueRecord& record, double lon, double lat) {
  const auto [count, spacing, offset] = GetAxisOffset(axis, record, lon, lat);
  // Every quotient from count - 2 up opens the same last window, and every
  // one below -3 a window wholly before the grid, so the clamp keeps the
  // conversion defined without moving any window.
  const std::int64_t k = TruncToInt(offset / spacing, -3, INT32_MAX - 3);
  std::int64_t first = k + 1;
  if (first + 2 > count) first = count - 2;
  if (first < -2) first = -2;  // only grids of fewer than three nodes get here
  const double t = (offset - static_cast<double>(first - 1) * spacing) / spacing;
  const float fraction = static_cast<float>(t);
  // Put the nearest node in the middle of the window where there is a node
  // before it. Both outcomes are computed and one is selected: which one
  // depends on the position, and a branch on it would be mispredicted half
  // the time.
  const std::uint32_t slide = (t < 0.5) & (first >= 2);
  const float slidFraction = static_cast<float>(static_cast<double>(fraction) + 1.0);
  const std::uint32_t mask = 0u - slide;
  const std::uint32_t bits = (std::bit_cast<std::uint32_t>(slidFraction) & mask) |
                             (std::bit_cast<std::uint32_t>(fraction) & ~mask);
  return NodeWindow{static_cast<std::int32_t>(first) - static_cast<std::int32_t>(slide),
                    std::bit_cast<float>(bits)};
}

// The quadratic through y0, y1, y2 at positions 0, 1, 2, evaluated at t, with
// missing values (kNoValue) bridged; kNoValue when all three are missing.
inline double QuadIntp3(float t, float y0, float y1, float y2) {
  const bool m0 = detail::IsMissing(y0), m1 = detail::IsMissing(y1), m2 = detail::IsMissing(y2);
  if (m0 && m1 && m2) return kNoValue;
  if (m1 && m2) return y0;
  if (m0 && m2) return y1;
  if (m0 && m1) return y2;
  if (m0) y0 = y1;
  if (m2) y2 = y1;
  if (m1) y1 = static_cast<float>((static_cast<double>(y0) + static_cast<double>(y2)) * 0.5);
  return detail::Quadratic(t, y0, y1, y2);
}

// The height at fractions (tx, ty) of a window whose nodes are nodes[row][col]:
// three rows along longitude, each rounded to float, then along latitude.
inline double InterpolateWindow(float tx, float ty, const WindowNodes& nodes) {
  float rows[kWindowSize];
  // Nearly every window holds all nine nodes; QuadIntp3 then is the bare
  // quadratic, and one test of all nine replaces its tests node by node.
  bool missing = false;
  for (int r = 0; r < kWindowSize; ++r) {
    for (int c = 0; c < kWindowSize; ++c) missing |= detail::IsMissing(nodes[r][c]);
  }
  if (!missing) {
    for (int r = 0; r < kWindowSize; ++r) {
      rows[r] = static_cast<float>(detail::Quadratic(tx, nodes[r][0], nodes[r][1], nodes[r][2]));
    }
  } else {
    for (int r = 0; r < kWindowSize; ++r) {
      rows[r] = static_cast<float>(QuadIntp3(tx, nodes[r][0], nodes[r][1], nodes[r][2]));
    }
  }
  return QuadIntp3(ty, rows[0], rows[1], rows[2]);
}

// The height of `record`'s grid at a position (lon normalised to
// (-180, 180], lat in [-90, 90]) from the 3 x 3 nodes that
// `readWindow(firstCol, firstRow, nodes)` supplies: nodes[r][c] is node
// (firstCol + c, firstRow + r), 0-based, kNoValue where missing; it returns
// false when the grid cannot be read at all. Returns 1 with the height in
// *height, 0 when the grid cannot be read, the window holds no node or the
// height is not finite.
template <typename ReadWindow>
std::int32_t InterpolateGridAt(const CatalogueRecord& record, double lon, double lat,
                               ReadWindow&& readWindow, double* height) {
  const NodeWindow cols = GetNodeWindow(Axis::kLongitude, record, lon, lat);
  const NodeWindow rows = GetNodeWindow(Axis::kLatitude, record, lon, lat);
  WindowNodes nodes;
  if (!readWindow(cols.first - 1, rows.first - 1, nodes)) return 0;
  *height = InterpolateWindow(cols.fraction, rows.fraction, nodes);
  // A window of huge finite nodes can still overflow float in a row result;
  // such a grid has no usable height there either.
  return *height == static_cast<double>(kNoValue) || !std::isfinite(*height) ? 0 : 1;
}

}  // namespace hovra
