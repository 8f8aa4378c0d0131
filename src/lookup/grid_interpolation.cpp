#include "lookup/grid_interpolation.h"

#include "common/numeric.h"
#include "grid/grid_format.h"
#include "grid/node_reader.h"
#include "platform/names.h"
#include "platform/platform.h"

namespace hovra {

namespace {

bool IsMissing(float y) { return y == kNoValue; }

// The quadratic through (0, y0), (1, y1), (2, y2) at t, in this order of
// operations.
double Quadratic(float t, float y0, float y1, float y2) {
  const double d1 = static_cast<double>(y1) - static_cast<double>(y0);
  const double d2 = (static_cast<double>(y2) - static_cast<double>(y1)) - d1;
  return ((((static_cast<double>(t) - 1.0) * d2) * 0.5 + d1) * static_cast<double>(t)) +
         static_cast<double>(y0);
}

}  // namespace

NodeWindow GetNodeWindow(Axis axis, const GridFileRecord& record, double lon, double lat) {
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
  // Every quotient from count - 2 up opens the same last window, and every
  // one below -3 a window wholly before the grid, so the clamp keeps the
  // conversion defined without moving any window.
  const std::int64_t k = TruncToInt(offset / spacing, -3, INT32_MAX - 3);
  std::int64_t first = k + 1;
  if (first + 2 > count) first = count - 2;
  if (first < -2) first = -2;  // only grids of fewer than three nodes get here
  const double t = (offset - static_cast<double>(first - 1) * spacing) / spacing;
  NodeWindow window{static_cast<std::int32_t>(first), static_cast<float>(t)};
  // Put the nearest node in the middle of the window where there is a node
  // before it.
  if (t < 0.5 && first >= 2) {
    window.first -= 1;
    window.fraction = static_cast<float>(static_cast<double>(window.fraction) + 1.0);
  }
  return window;
}

double QuadIntp3(float t, float y0, float y1, float y2) {
  const bool m0 = IsMissing(y0), m1 = IsMissing(y1), m2 = IsMissing(y2);
  if (m0 && m1 && m2) return kNoValue;
  if (m1 && m2) return y0;
  if (m0 && m2) return y1;
  if (m0 && m1) return y2;
  if (m0) y0 = y1;
  if (m2) y2 = y1;
  if (m1) y1 = static_cast<float>((static_cast<double>(y0) + static_cast<double>(y2)) * 0.5);
  return Quadratic(t, y0, y1, y2);
}

double InterpolateWindow(float tx, float ty, const float nodes[3][3]) {
  float rows[3];
  for (int r = 0; r < 3; ++r) {
    rows[r] = static_cast<float>(QuadIntp3(tx, nodes[r][0], nodes[r][1], nodes[r][2]));
  }
  return QuadIntp3(ty, rows[0], rows[1], rows[2]);
}

std::int32_t GetGridGeoHt(const GridTable& table, const char* dir, std::int32_t slot, double lon,
                          double lat, double* height) {
  if (slot < 0 || slot >= kTableSlots) return 0;
  const GridFileRecord& record = table.slots[slot];
  const auto readFromFile = [&record, dir](std::int32_t firstCol, std::int32_t firstRow,
                                           float nodes[3][3]) {
    char path[os::kMaxPath];
    if (!os::JoinPath(dir, record.name, path, sizeof path)) return false;
    const os::Handle file = os::OpenExisting(path);
    if (file < 0) return false;
    ReadNodeWindow(file, record, firstCol, firstRow, nodes);
    os::Close(file);
    return true;
  };
  return InterpolateGridAt(record, lon, lat, readFromFile, height);
}

}  // namespace hovra
