/*
 * Turns GTX geoid grids into the benchmarks' other inputs and back into GTX bytes. A GtxGrid,
 * filled by ReadGtx or SyntheticGlobalGrid, holds one float per node, row after row, and the
 * converters read it without changing it. The zoned conversion views it through NodeSource,
 * searches for a zone count with ZonesFit, then stores each cell as an int16 offset from its
 * zone's base height. The PGM and GTX conversions work from the same heights directly, and
 * WriteFile puts the resulting bytes on disk.
 */
#include "gtx_grid.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "cli/import/gtx_reader.h"
#include "hovra/format/grid_format.h"
#include "hovra/platform/platform.h"
#include "support/grid_writer.h"
#include "support/gtx_writer.h"

namespace hovra::bench {

namespace {

// The hovra grid's nodes: the GTX columns, and for a global grid the first
// column once more.
struct NodeSource {
  // Held by reference, so the grid must outlive the NodeSource.
  const GtxGrid& grid;
  std::int32_t columns;
  // The modulo makes the closing column: with 1440 GTX columns and 1441 here, column 1440 reads
  // column 0 again.
  float At(std::int32_t col, std::int32_t row) const { return grid.At(col % grid.columns, row); }
};

// Per zone the lowest and highest node, for zones per axis n.
bool ZonesFit(const NodeSource& nodes, std::int32_t rows, int n, std::vector<float>& bases) {
  // Fills bases for this n even when it returns false, so after a failed trial they belong to the
  // rejected count.
  const std::int32_t zones = n * n;
  std::vector<float> low(zones, INFINITY), high(zones, -INFINITY);
  const double s = std::sqrt(static_cast<double>(zones));
  std::vector<std::int32_t> zoneCol(nodes.columns + 1);
  for (std::int32_t c = 0; c <= nodes.columns; ++c)
    zoneCol[c] = GetZoneAlongAxis(s, nodes.columns, c);
  for (std::int32_t row = 0; row < rows; ++row) {
    const std::int32_t zoneRow = GetZoneAlongAxis(s, rows, row);
    for (std::int32_t col = 0; col <= nodes.columns; ++col) {
      // The last cell of a row repeats the row's last node.
      const float h = nodes.At(std::min(col, nodes.columns - 1), row);
      const std::int32_t z = CombineZoneAxes(zones, s, zoneCol[col], zoneRow);
      low[z] = std::min(low[z], h);
      high[z] = std::max(high[z], h);
    }
  }
  bases.assign(zones, 0.0f);
  bool fit = true;
  for (std::int32_t z = 0; z < zones; ++z) {
    // A zone that no cell falls in still has low at +infinity and high at -infinity; it keeps base
    // 0 and doesn't affect the fit.
    if (low[z] > high[z]) continue;
    // With the base midway, a span under 6.553 m leaves at most about 3.2765 m either side, or
    // 32765 units of 0.0001 m, which an int16 holds.
    fit = fit && high[z] - low[z] < 6.553f;
    bases[z] = static_cast<float>((static_cast<double>(low[z]) + high[z]) / 2.0);
  }
  return fit;
}

}  // namespace

// 1440 columns of 0.25 degrees make 360 and count as global; 1441 columns, with the closing one
// already present, make 360.25 and do not.
bool GtxGrid::IsGlobal() const { return std::fabs(columns * lonSpacing - 360.0) < 1e-9; }

bool ReadGtx(const std::string& path, GtxGrid& grid, std::string& error) {
  os::Handle file = os::kNoHandle;
  cli::SourceGeometry header;
  if (!cli::OpenGtx(path, file, header, error)) return false;
  // Bare3x3 clamps its middle node to 1 ... columns - 2, a range that is empty below 3 nodes.
  if (header.rows < 3 || header.columns < 3) {
    os::Close(file);
    error = path + ": a grid of fewer than 3 x 3 nodes";
    return false;
  }
  grid.latOrigin = header.latOrigin;
  grid.lonOrigin = header.lonOrigin;
  grid.latSpacing = header.latSpacing;
  grid.lonSpacing = header.lonSpacing;
  grid.rows = header.rows;
  grid.columns = header.columns;
  grid.heights.assign(static_cast<std::size_t>(grid.rows) * grid.columns, 0.0f);
  bool read = true;
  for (std::int32_t r = 0; r < grid.rows && read; ++r) {
    read = cli::ReadGtxHeights(file, header, r, 0, grid.columns,
                               grid.heights.data() + static_cast<std::size_t>(r) * grid.columns);
    if (!read) error = path + ": cannot read row " + std::to_string(r);
  }
  os::Close(file);
  return read;
}

std::vector<unsigned char> ZonedGridFromGtx(const GtxGrid& grid, int& zonesPerAxis,
                                            std::int64_t& clampedCells) {
  const NodeSource nodes{grid, grid.columns + (grid.IsGlobal() ? 1 : 0)};
  const std::int32_t columns = nodes.columns, rows = grid.rows;
  std::vector<float> bases;
  // The fewest zones that fit: doubling, then halving the last step.
  int fits = 720, misses = 0;
  // Tries 1, 2, 4 ... 512. If all fail, fits stays at 720, a cap that has not been tried itself.
  for (int n = 1; n <= 720; n *= 2) {
    if (ZonesFit(nodes, rows, n, bases)) {
      fits = n;
      break;
    }
    misses = n;
  }
  // The answer lies above misses and at or below fits. If 8 is the first power of two to fit,
  // misses is 4 and 6 is tried next, then 5 or 7.
  while (fits - misses > 1) {
    const int mid = (fits + misses) / 2;
    (ZonesFit(nodes, rows, mid, bases) ? fits : misses) = mid;
  }
  // The last trial may have been a miss, so the bases are computed again for the chosen count.
  ZonesFit(nodes, rows, fits, bases);
  zonesPerAxis = fits;
  const std::int32_t zones = fits * fits;

  test::ZonedGrid zoned;
  zoned.geometry = {columns,
                    rows,
                    static_cast<float>(grid.lonOrigin),
                    static_cast<float>(grid.lonSpacing),
                    static_cast<float>(grid.latOrigin),
                    static_cast<float>(grid.latSpacing)};
  zoned.bases = bases;
  clampedCells = 0;
  for (std::int32_t row = 0; row < rows; ++row) {
    for (std::int32_t col = 0; col <= columns; ++col) {
      const float h = nodes.At(std::min(col, columns - 1), row);
      // Must pick the same zone as the per-axis lookup in ZonesFit, or the offset would be taken
      // from another zone's base.
      const float base = bases[GetZoneIdx(zones, columns, rows, col, row)];
      const double units = std::round((static_cast<double>(h) - base) / 0.0001);
      const double held = std::clamp(units, -32768.0, 32766.0);
      // Counts cells rather than nodes, so a clamped last node counts twice, once for its repeat.
      clampedCells += held != units;
      zoned.Cell(col, row) = static_cast<std::int16_t>(held);
    }
  }
  return test::ZonedGridBytes(zoned);
}

// The layout takes the last GTX row to be at 90 N and the columns to go round the full circle.
std::vector<unsigned char> PgmFromGtx(const GtxGrid& grid) {
  const std::int32_t width = grid.columns, height = grid.rows;
  const std::string header = "P5\n# Description " + std::to_string(width) + "x" +
                             std::to_string(height) +
                             " grid converted from GTX by the hovra benchmark\n"
                             "# Offset -108\n# Scale 0.003\n" +
                             std::to_string(width) + " " + std::to_string(height) + "\n65535\n";
  std::vector<unsigned char> bytes(header.begin(), header.end());
  for (std::int32_t y = 0; y < height; ++y) {
    // Row y lies at latitude 90 - y * spacing: GTX row from the south.
    const std::int32_t row = height - 1 - y;
    for (std::int32_t x = 0; x < width; ++x) {
      const double lon = x * grid.lonSpacing;
      // PGM columns start at longitude 0. With origin -180 and spacing 0.25, x = 0 takes column
      // 720 and x = 720 wraps to column 0; adding width keeps the index from going negative for an
      // origin east of 0.
      const auto col = static_cast<std::int32_t>(
                           std::lround((lon - grid.lonOrigin) / grid.lonSpacing) % width + width) %
                       width;
      // Inverts height = -108 + 0.003 * pixel, so 0 m becomes 36000 and the range ends at 88.605
      // m.
      const double pixel = std::round((grid.At(col, row) + 108.0) / 0.003);
      const auto value = static_cast<std::uint16_t>(std::clamp(pixel, 0.0, 65535.0));
      // 16-bit PGM samples have the high byte first.
      bytes.push_back(static_cast<unsigned char>(value >> 8));
      bytes.push_back(static_cast<unsigned char>(value & 0xFF));
    }
  }
  return bytes;
}

GtxGrid SyntheticGlobalGrid() {
  GtxGrid grid;
  grid.latOrigin = -90.0;
  grid.lonOrigin = -180.0;
  grid.latSpacing = grid.lonSpacing = 0.25;
  grid.rows = 721;
  // Columns run from -180 to 179.75, without a closing column, so IsGlobal holds and the zoned
  // conversion adds it.
  grid.columns = 1440;
  grid.heights.resize(static_cast<std::size_t>(grid.rows) * grid.columns);
  for (std::int32_t row = 0; row < grid.rows; ++row) {
    for (std::int32_t col = 0; col < grid.columns; ++col) {
      const double lat = (grid.latOrigin + row * grid.latSpacing) * M_PI / 180.0;
      const double lon = (grid.lonOrigin + col * grid.lonSpacing) * M_PI / 180.0;
      // The sum stays within 84 m of zero, inside the range that PgmFromGtx can store.
      grid.heights[static_cast<std::size_t>(row) * grid.columns + col] = static_cast<float>(
          60.0 * std::cos(lat) * std::sin(2.0 * lon) + 30.0 * std::sin(3.0 * lat));
    }
  }
  return grid;
}

std::vector<unsigned char> GtxBytes(const GtxGrid& grid) {
  const test::GtxGeometry geometry{grid.latOrigin,  grid.lonOrigin, grid.latSpacing,
                                   grid.lonSpacing, grid.rows,      grid.columns};
  // Writes the columns as stored; no closing column is added here.
  return test::GtxBytes(geometry, [&grid](int col, int row) { return grid.At(col, row); });
}

bool WriteFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace hovra::bench
