#include "cli/import/region.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "cli/common/number_text.h"
#include "hovra/conversion/grid_conversion.h"

namespace hovra::cli {

namespace {

using conversion::kMinColumns;
using conversion::kMinRows;

// Slack, in spacings, for region edges that fall on a node up to rounding.
constexpr double kSlack = 1e-6;

std::string Describe(const char* format, double a, double b, double c = 0.0, double d = 0.0) {
  char text[240];
  std::snprintf(text, sizeof text, format, a, b, c, d);
  return text;
}

// The longitude in -180 ... below 180.
double NormaliseLongitude(double lon) {
  double result = std::fmod(lon, 360.0);
  if (result < -180.0) result += 360.0;
  if (result >= 180.0) result -= 360.0;
  return result;
}

// Widens a selection of fewer than kMinColumns columns to that many, or to
// as many as the source has: equally on both sides (an odd column goes
// east), moved east or west where the edge of a grid that does not go round
// stops it, and wrapped past the grid's edge on one that does.
void WidenColumns(const SourceGeometry& geometry, NodeSelection& s, double& first,
                  double& columns) {
  const double available = s.turn > 0 ? s.turn + 1.0 : static_cast<double>(geometry.columns);
  const double wanted = std::min<double>(kMinColumns, available);
  if (columns >= wanted) return;
  s.widenedFrom = static_cast<std::int32_t>(columns);
  first -= std::floor((wanted - columns) / 2.0);
  columns = wanted;
  if (s.turn > 0) {
    if (first < 0.0) first += s.turn;
  } else {
    first = std::clamp(first, 0.0, geometry.columns - wanted);
  }
}

bool SelectColumns(const SourceGeometry& geometry, const Region& region, NodeSelection& s,
                   std::string& error) {
  double span = region.east - region.west;
  // East on west is no width at all, not the whole circle: that is -180 180.
  if (span == 0.0) {
    error = Describe(
        "region: west and east are both %g; a region needs a width in longitude (-180 180 "
        "takes every longitude)",
        region.west, region.east);
    return false;
  }
  if (span < 0.0) span += 360.0;
  if (!(span > 0.0) || span > 360.0) {
    error =
        Describe("region: west %g and east %g leave no longitude span", region.west, region.east);
    return false;
  }
  // The west edge in columns from the grid's first column, taken round to the
  // first turn that reaches it: an exact remainder, then at most one turn
  // either way (a spacing of at most 360 degrees makes a turn at least one
  // column, far wider than the slack).
  const double perTurn = 360.0 / geometry.lonSpacing;
  double west = std::fmod((region.west - geometry.lonOrigin) / geometry.lonSpacing, perTurn);
  if (west < -kSlack) west += perTurn;
  if (west >= perTurn - kSlack) west -= perTurn;
  double first = std::floor(west + kSlack);
  const double last = std::ceil(west + span / geometry.lonSpacing - kSlack);
  double columns = last - first + 1.0;
  if (s.turn > 0) {
    if (columns > s.turn + 1.0) columns = s.turn + 1.0;
  } else if (last > geometry.columns - 1.0) {
    error = Describe("region: longitudes %g ... %g reach beyond the grid's %g ... %g", region.west,
                     region.west + span, geometry.lonOrigin,
                     geometry.lonOrigin + (geometry.columns - 1) * geometry.lonSpacing);
    return false;
  }
  WidenColumns(geometry, s, first, columns);
  s.firstColumn = static_cast<std::int32_t>(first);
  s.columns = static_cast<std::int32_t>(columns);
  return true;
}

bool SelectRows(const SourceGeometry& geometry, const Region& region, NodeSelection& s,
                std::string& error) {
  if (!(region.south < region.north) || region.south < -90.0 || region.north > 90.0) {
    error = Describe("region: latitudes %g ... %g; south must lie below north, within -90 ... 90",
                     region.south, region.north);
    return false;
  }
  const double first =
      std::floor((region.south - geometry.latOrigin) / geometry.latSpacing + kSlack);
  const double last = std::ceil((region.north - geometry.latOrigin) / geometry.latSpacing - kSlack);
  if (first < 0.0 || last > geometry.rows - 1.0) {
    error = Describe("region: latitudes %g ... %g reach beyond the grid's %g ... %g", region.south,
                     region.north, geometry.latOrigin,
                     geometry.latOrigin + (geometry.rows - 1) * geometry.latSpacing);
    return false;
  }
  s.firstRow = static_cast<std::int32_t>(first);
  s.rows = static_cast<std::int32_t>(last - first + 1.0);
  return true;
}

}  // namespace

bool SelectNodes(const SourceGeometry& geometry, const Region* region, NodeSelection& selection,
                 std::string& error) {
  NodeSelection s;
  s.turn = ColumnsPerTurn(geometry);
  if (region == nullptr) {
    s.columns = geometry.columns == s.turn ? geometry.columns + 1 : geometry.columns;
    s.rows = geometry.rows;
  } else {
    const bool finite = std::isfinite(region->west) && std::isfinite(region->east) &&
                        std::isfinite(region->south) && std::isfinite(region->north);
    if (!finite || std::fabs(region->west) > 360.0 || std::fabs(region->east) > 360.0) {
      error = "region: west and east must be longitudes within -360 ... 360";
      return false;
    }
    if (!SelectRows(geometry, *region, s, error) || !SelectColumns(geometry, *region, s, error)) {
      return false;
    }
  }
  if (s.columns < kMinColumns || s.rows < kMinRows) {
    error = Describe(
        "the grid would have %g columns and %g rows; a grid file needs at least 22 "
        "columns (its cells would overlap its header) and 3 rows",
        s.columns, s.rows);
    return false;
  }
  // (C + 1) x R cells are counted in an int32 by the compressor.
  if ((static_cast<double>(s.columns) + 1.0) * s.rows > 2147483647.0) {
    error = Describe("the grid would have %g x %g nodes, more cells than a grid file can count",
                     s.columns, s.rows);
    return false;
  }
  s.lonOrigin = NormaliseLongitude(geometry.lonOrigin + s.firstColumn * geometry.lonSpacing);
  s.latOrigin = geometry.latOrigin + s.firstRow * geometry.latSpacing;
  selection = s;
  return true;
}

std::int32_t SourceColumn(const NodeSelection& selection, std::int32_t column) {
  const std::int64_t k = static_cast<std::int64_t>(selection.firstColumn) + column;
  return static_cast<std::int32_t>(selection.turn > 0 ? k % selection.turn : k);
}

bool ParseRegion(const std::vector<std::string>& words, Region& region, std::string& error) {
  double edges[4] = {};
  for (std::size_t i = 0; i < 4; ++i) {
    if (words.size() != 4 || !ParseNumber(words[i], edges[i]) || !std::isfinite(edges[i])) {
      error = "--region: WEST SOUTH EAST NORTH must be numbers (degrees)";
      return false;
    }
  }
  region = Region{edges[0], edges[1], edges[2], edges[3]};
  return true;
}

}  // namespace hovra::cli
