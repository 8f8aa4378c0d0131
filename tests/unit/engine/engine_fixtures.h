// Grids and positions for the engine's scale tests: random zoned grids, and
// positions that reach every path of a lookup (inside, on and beyond every
// edge through float rounding, across the 180-degree meridian, out of range).
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "hovra/catalogue/grid_table.h"
#include "hovra/lookup/height_lookup.h"
#include "hovra_engine.h"
#include "support/grid_writer.h"

namespace hovra::test {

// Positions per case: millions in the normal build, fewer where each
// reference lookup costs far more (sanitizers, Wine); HOVRA_ENGINE_TEST_POSITIONS
// sets another count.
inline std::size_t CasePositions() {
  if (const char* given = std::getenv("HOVRA_ENGINE_TEST_POSITIONS")) {
    return static_cast<std::size_t>(std::strtoull(given, nullptr, 10));
  }
#if defined(HOVRA_SANITIZED) || defined(__SANITIZE_ADDRESS__)
  return std::size_t{1} << 16;
#elif defined(_WIN32)
  return std::size_t{1} << 14;
#else
  return std::size_t{1} << 20;
#endif
}

// A zoned grid of n x n zones with random cells; a node is missing with
// probability `holes`, and `missing(col, row)` marks more.
inline ZonedGrid RandomZonedGrid(const FixtureGeometry& geometry, int n, std::uint32_t seed,
                                 double holes = 0.0, bool (*missing)(int col, int row) = nullptr) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  ZonedGrid grid;
  grid.geometry = geometry;
  grid.bases.clear();
  for (int z = 0; z < n * n; ++z) {
    grid.bases.push_back(static_cast<float>(static_cast<int>(random() % 20000) - 10000) * 0.01f);
  }
  for (int row = 0; row < geometry.rows; ++row) {
    for (int col = 0; col <= geometry.columns; ++col) {
      const bool hole = col < geometry.columns &&
                        (chance(random) < holes || (missing != nullptr && missing(col, row)));
      grid.Cell(col, row) =
          hole ? std::int16_t{0x7FFF}
               : static_cast<std::int16_t>(static_cast<int>(random() % 60001) - 30000);
    }
  }
  return grid;
}

// Half a float step from x, below or above: the coverage test sees such a
// position as x itself.
inline double HalfStepBelow(double x) {
  const float f = static_cast<float>(x);
  return static_cast<double>(f) - 0.45 * (static_cast<double>(f) - std::nextafter(f, -INFINITY));
}
inline double HalfStepAbove(double x) {
  const float f = static_cast<float>(x);
  return static_cast<double>(f) + 0.45 * (std::nextafter(f, INFINITY) - static_cast<double>(f));
}

// `count` positions around the grids of `table`: inside and near each, on
// and about every edge and node line (a float step, half a step, 1e-9 and
// 1e-6 off), the same shifted by +-360 degrees, the meridian, the built-in
// model's cell edges, anywhere, and values out of range.
inline std::vector<EnginePosition> PositionsAround(const GridTable& table, std::size_t count,
                                                   std::uint32_t seed) {
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const auto pick = [&random](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  std::vector<const CatalogueRecord*> grids;
  for (std::int32_t slot = 0; slot < table.builtInIndex; ++slot) {
    if (table.slots[slot].kind == kKindGridFile) grids.push_back(&table.slots[slot]);
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double specials[] = {nan,
                             inf,
                             -inf,
                             360.0,
                             -360.0,
                             360.0000001,
                             -360.0000001,
                             180.0,
                             -180.0,
                             90.0,
                             -90.0,
                             90.0000001,
                             -0.0,
                             0.0,
                             179.99999999999997,
                             -179.99999999999997,
                             1e-300,
                             -1e-300};
  // A value near x: exactly, a float step or half of one either way, or a
  // little off.
  const auto near = [&](double x) {
    switch (pick(9)) {
      case 0:
        return x;
      case 1:
        return static_cast<double>(std::nextafter(static_cast<float>(x), INFINITY));
      case 2:
        return static_cast<double>(std::nextafter(static_cast<float>(x), -INFINITY));
      case 3:
        return HalfStepBelow(x);
      case 4:
        return HalfStepAbove(x);
      case 5:
        return x + 1e-9;
      case 6:
        return x - 1e-9;
      case 7:
        return x + 1e-6 * (unit(random) - 0.5);
      default:
        return static_cast<double>(static_cast<float>(x));
    }
  };
  std::vector<EnginePosition> positions;
  positions.reserve(count);
  while (positions.size() < count) {
    const std::size_t kind = pick(100);
    if (grids.empty() || kind < 8) {
      // Anywhere, in range or not.
      positions.push_back({-400.0 + 800.0 * unit(random), -95.0 + 190.0 * unit(random)});
      continue;
    }
    if (kind < 11) {
      const double a = specials[pick(std::size(specials))];
      const double b = specials[pick(std::size(specials))];
      positions.push_back({pick(2) == 0 ? a : -200.0 + 400.0 * unit(random),
                           pick(2) == 0 ? b * 0.5 : -90.0 + 180.0 * unit(random)});
      continue;
    }
    if (kind < 14) {
      // The built-in model's cell edges.
      positions.push_back({near(10.0 * static_cast<double>(pick(37)) - 180.0),
                           near(10.0 * static_cast<double>(pick(19)) - 90.0)});
      continue;
    }
    const CatalogueRecord& r = *grids[pick(grids.size())];
    const double west = r.header.lonOrigin, south = r.header.latOrigin;
    const double lonStep = r.header.lonSpacing, latStep = r.header.latSpacing;
    const double width = std::fmin(static_cast<double>(r.lonExtent), 400.0);
    const double height = std::fmin(static_cast<double>(r.latExtent), 200.0);
    const double east = west + r.lonExtent, north = south + r.latExtent;
    double lon = west + width * (1.2 * unit(random) - 0.1);
    double lat = south + height * (1.2 * unit(random) - 0.1);
    if (kind < 40) {
      // An edge or a node line on one axis or both.
      const auto edge = [&](double low, double high, double step, std::int32_t nodes) {
        switch (pick(4)) {
          case 0:
            return near(low);
          case 1:
            return near(high);
          case 2:
            return near(low + step * static_cast<double>(
                                         pick(static_cast<std::size_t>(std::max(nodes, 1)))));
          default:
            return near(low + step * (static_cast<double>(
                                          pick(static_cast<std::size_t>(std::max(nodes, 1)))) +
                                      0.5));
        }
      };
      const std::size_t which = pick(3);
      if (which != 1) lon = edge(west, east, lonStep, r.header.columnCount);
      if (which != 0) lat = edge(south, north, latStep, r.header.rowCount);
    }
    if (pick(8) == 0) lon += pick(2) == 0 ? 360.0 : -360.0;
    if (pick(16) == 0) lon = NormaliseLongitude(std::fmax(-360.0, std::fmin(360.0, lon))) - 360.0;
    positions.push_back({lon, lat});
  }
  return positions;
}

inline bool SameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

}  // namespace hovra::test
