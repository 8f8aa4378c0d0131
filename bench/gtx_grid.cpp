#include "gtx_grid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "common/byte_order.h"
#include "grid/grid_format.h"
#include "grid/records.h"

namespace hovra::bench {

namespace {

std::uint32_t LoadBigU32(const unsigned char* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

double LoadBigF64(const unsigned char* p) {
  const std::uint64_t bits = (static_cast<std::uint64_t>(LoadBigU32(p)) << 32) | LoadBigU32(p + 4);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

float LoadBigF32(const unsigned char* p) {
  const std::uint32_t bits = LoadBigU32(p);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The hovra grid's nodes: the GTX columns, and for a global grid the first
// column once more.
struct NodeSource {
  const GtxGrid& grid;
  std::int32_t columns;
  float At(std::int32_t col, std::int32_t row) const { return grid.At(col % grid.columns, row); }
};

// Per zone the lowest and highest node, for zones per axis n.
bool ZonesFit(const NodeSource& nodes, std::int32_t rows, int n, std::vector<float>& bases) {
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
    if (low[z] > high[z]) continue;
    fit = fit && high[z] - low[z] < 6.553f;
    bases[z] = static_cast<float>((static_cast<double>(low[z]) + high[z]) / 2.0);
  }
  return fit;
}

void AppendBigU32(std::vector<unsigned char>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<unsigned char>(v >> shift));
}

void AppendBigF64(std::vector<unsigned char>& out, double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  AppendBigU32(out, static_cast<std::uint32_t>(bits >> 32));
  AppendBigU32(out, static_cast<std::uint32_t>(bits));
}

}  // namespace

bool GtxGrid::IsGlobal() const { return std::fabs(columns * lonSpacing - 360.0) < 1e-9; }

bool ReadGtx(const std::string& path, GtxGrid& grid, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
  if (bytes.size() < 40) {
    error = path + ": not a GTX file";
    return false;
  }
  grid.latOrigin = LoadBigF64(&bytes[0]);
  grid.lonOrigin = LoadBigF64(&bytes[8]);
  grid.latSpacing = LoadBigF64(&bytes[16]);
  grid.lonSpacing = LoadBigF64(&bytes[24]);
  grid.rows = static_cast<std::int32_t>(LoadBigU32(&bytes[32]));
  grid.columns = static_cast<std::int32_t>(LoadBigU32(&bytes[36]));
  const std::uint64_t count =
      static_cast<std::uint64_t>(grid.rows) * static_cast<std::uint64_t>(grid.columns);
  if (grid.rows < 3 || grid.columns < 3 || bytes.size() != 40 + 4 * count) {
    error = path + ": GTX header does not match the file's size";
    return false;
  }
  grid.heights.resize(count);
  for (std::uint64_t i = 0; i < count; ++i) grid.heights[i] = LoadBigF32(&bytes[40 + 4 * i]);
  return true;
}

std::vector<unsigned char> ZonedGridFromGtx(const GtxGrid& grid, int& zonesPerAxis,
                                            std::int64_t& clampedCells) {
  const NodeSource nodes{grid, grid.columns + (grid.IsGlobal() ? 1 : 0)};
  const std::int32_t columns = nodes.columns, rows = grid.rows;
  std::vector<float> bases;
  // The fewest zones that fit: doubling, then halving the last step.
  int fits = 720, misses = 0;
  for (int n = 1; n <= 720; n *= 2) {
    if (ZonesFit(nodes, rows, n, bases)) {
      fits = n;
      break;
    }
    misses = n;
  }
  while (fits - misses > 1) {
    const int mid = (fits + misses) / 2;
    (ZonesFit(nodes, rows, mid, bases) ? fits : misses) = mid;
  }
  ZonesFit(nodes, rows, fits, bases);
  zonesPerAxis = fits;
  const std::int32_t zones = fits * fits;

  const std::uint64_t prefix = PrefixLength(columns);
  std::vector<unsigned char> bytes(ZonedCellOffset(columns, zones, columns, rows - 1) + 2, 0);
  std::memcpy(bytes.data(), "GEOID", 5);
  GridHeader header;
  header.columnCount = columns;
  header.rowCount = rows;
  header.lonOrigin = static_cast<float>(grid.lonOrigin);
  header.lonSpacing = static_cast<float>(grid.lonSpacing);
  header.latOrigin = static_cast<float>(grid.latOrigin);
  header.latSpacing = static_cast<float>(grid.latSpacing);
  EncodeGridHeader(header, bytes.data() + kHeaderOffset);
  StoreI32(bytes.data() + prefix, zones);
  for (std::int32_t z = 0; z < zones; ++z)
    StoreF32(bytes.data() + ZoneBaseOffset(columns, z), bases[z]);
  clampedCells = 0;
  for (std::int32_t row = 0; row < rows; ++row) {
    for (std::int32_t col = 0; col <= columns; ++col) {
      const float h = nodes.At(std::min(col, columns - 1), row);
      const float base = bases[GetZoneIdx(zones, columns, rows, col, row)];
      const double units = std::round((static_cast<double>(h) - base) / 0.0001);
      const double held = std::clamp(units, -32768.0, 32766.0);
      clampedCells += held != units;
      StoreI16(bytes.data() + ZonedCellOffset(columns, zones, col, row),
               static_cast<std::int16_t>(held));
    }
  }
  return bytes;
}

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
      const auto col = static_cast<std::int32_t>(
                           std::lround((lon - grid.lonOrigin) / grid.lonSpacing) % width + width) %
                       width;
      const double pixel = std::round((grid.At(col, row) + 108.0) / 0.003);
      const auto value = static_cast<std::uint16_t>(std::clamp(pixel, 0.0, 65535.0));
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
  grid.columns = 1440;
  grid.heights.resize(static_cast<std::size_t>(grid.rows) * grid.columns);
  for (std::int32_t row = 0; row < grid.rows; ++row) {
    for (std::int32_t col = 0; col < grid.columns; ++col) {
      const double lat = (grid.latOrigin + row * grid.latSpacing) * M_PI / 180.0;
      const double lon = (grid.lonOrigin + col * grid.lonSpacing) * M_PI / 180.0;
      grid.heights[static_cast<std::size_t>(row) * grid.columns + col] = static_cast<float>(
          60.0 * std::cos(lat) * std::sin(2.0 * lon) + 30.0 * std::sin(3.0 * lat));
    }
  }
  return grid;
}

std::vector<unsigned char> GtxBytes(const GtxGrid& grid) {
  std::vector<unsigned char> out;
  for (double v : {grid.latOrigin, grid.lonOrigin, grid.latSpacing, grid.lonSpacing}) {
    AppendBigF64(out, v);
  }
  AppendBigU32(out, static_cast<std::uint32_t>(grid.rows));
  AppendBigU32(out, static_cast<std::uint32_t>(grid.columns));
  for (const float h : grid.heights) {
    std::uint32_t bits;
    std::memcpy(&bits, &h, sizeof bits);
    AppendBigU32(out, bits);
  }
  return out;
}

bool WriteFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace hovra::bench
