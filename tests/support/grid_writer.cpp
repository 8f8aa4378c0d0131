/*
 * Builds grid files as byte vectors for tests, in two layouts: a zoned one with int16 cells offset
 * from zone bases, and a plain one with float32 heights. A grid struct is filled through Cell,
 * directly or by SingleZoneGrid and MakeFloatGrid, and then serialized by ZonedGridBytes or
 * FloatGridBytes. Both serializers size the whole buffer first and write fields at absolute
 * offsets through the Put helpers, which neither grow the vector nor check bounds. Both layouts
 * keep one cell more per row than there are columns, so the row stride is columns + 1.
 */
#include "support/grid_writer.h"

#include <algorithm>
#include <cstring>

namespace hovra::test {

std::int16_t& ZonedGrid::Cell(std::int32_t col, std::int32_t row) {
  const std::size_t count =
      static_cast<std::size_t>(geometry.columns + 1) * static_cast<std::size_t>(geometry.rows);
  // Cells are allocated on first use, so set the geometry beforehand: a later change that alters
  // the count zeroes every cell and invalidates references returned earlier.
  if (cells.size() != count) cells.assign(count, 0);
  return cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(geometry.columns + 1) +
               static_cast<std::size_t>(col)];
}

ZonedGrid SingleZoneGrid(const FixtureGeometry& geometry, float base,
                         const std::function<std::int16_t(int col, int row)>& cellOf) {
  ZonedGrid grid;
  grid.geometry = geometry;
  grid.bases = {base};
  for (int row = 0; row < geometry.rows; ++row) {
    for (int col = 0; col <= geometry.columns; ++col) {
      // The callback is not asked for the extra cell at col == columns, which stays zero.
      grid.Cell(col, row) = col < geometry.columns ? cellOf(col, row) : 0;
    }
  }
  return grid;
}

void PutI32(std::vector<unsigned char>& bytes, std::size_t at, std::int32_t value) {
  // Shifting the unsigned form gives the two's complement bytes of negative values: -2 is stored
  // as FE FF FF FF.
  const auto u = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<unsigned char>(u >> (8 * i));
}

void PutF32(std::vector<unsigned char>& bytes, std::size_t at, float value) {
  // Copies the bit pattern, not the numeric value: 1.0f is 0x3F800000 and is stored as 00 00 80
  // 3F.
  std::int32_t bits;
  std::memcpy(&bits, &value, 4);
  PutI32(bytes, at, bits);
}

void PutI16(std::vector<unsigned char>& bytes, std::size_t at, std::int16_t value) {
  const auto u = static_cast<std::uint16_t>(value);
  bytes[at] = static_cast<unsigned char>(u);
  bytes[at + 1] = static_cast<unsigned char>(u >> 8);
}

std::vector<unsigned char> ZonedGridBytes(const ZonedGrid& grid) {
  const FixtureGeometry& g = grid.geometry;
  const std::size_t prefix = 4 * static_cast<std::size_t>(g.columns) + 8;
  const std::size_t cellCount =
      static_cast<std::size_t>(g.columns + 1) * static_cast<std::size_t>(g.rows);
  const std::size_t zones = grid.bases.size();
  // With fewer than 22 columns the zone table and cells overlap the header,
  // as the format has it; fixtures that need their header use more.
  const std::size_t length = prefix + 8 + 4 * zones + 2 * cellCount;
  // The header fields run through byte 95, so a tiny grid still gets 96 bytes. A 2 x 2 grid with
  // one zone needs only 40 by its own layout.
  std::vector<unsigned char> bytes(std::max<std::size_t>(length, 96), grid.filler);
  // The cap of 64 keeps a long magic out of the header; after a short one the filler remains, with
  // no terminator added.
  std::memcpy(bytes.data(), grid.magic.data(), std::min<std::size_t>(grid.magic.size(), 64));
  PutI32(bytes, 64, g.columns);
  PutI32(bytes, 68, g.rows);
  PutI32(bytes, 72, 0);
  PutF32(bytes, 76, g.lonOrigin);
  PutF32(bytes, 80, g.lonSpacing);
  PutF32(bytes, 84, g.latOrigin);
  PutF32(bytes, 88, g.latSpacing);
  PutI32(bytes, 92, 0);
  // Written after the header, so that where they overlap the zone table and cells win. With 24
  // columns and one zone the count is at 104, the base at 108, the separator at 112 and the cells
  // start at 116.
  PutI32(bytes, prefix, static_cast<std::int32_t>(zones));
  for (std::size_t z = 0; z < zones; ++z) PutF32(bytes, prefix + 4 + 4 * z, grid.bases[z]);
  PutI32(bytes, prefix + 4 + 4 * zones, 0);
  const std::size_t cellsAt = prefix + 8 + 4 * zones;
  for (std::size_t k = 0; k < cellCount; ++k) {
    // Cells that are not empty must number at least cellCount, as the index is unchecked.
    PutI16(bytes, cellsAt + 2 * k, grid.cells.empty() ? 0 : grid.cells[k]);
  }
  return bytes;
}

std::vector<unsigned char> FlatGridBytes(const FixtureGeometry& geometry, float base) {
  return ZonedGridBytes(SingleZoneGrid(geometry, base, [](int, int) { return std::int16_t{0}; }));
}

std::vector<std::pair<std::string, std::vector<unsigned char>>> GridsBeyondATurn() {
  // The last of 81 columns lies 80 * 0.25 = 20 degrees east of the origin, hence 350 to 370. At
  // 1e10 adjacent floats are 1024 apart, so in float arithmetic the second grid's rows would all
  // share one latitude.
  return {{"G03U0001.G1", FlatGridBytes({81, 41, 350.0f, 0.25f, 30.0f, 0.25f}, 11.0f)},
          {"G03U0002.G1", FlatGridBytes({81, 41, -20.0f, 0.25f, 1e10f, 0.25f}, 12.0f)},
          {"G03P0001.G1", FlatGridBytes({81, 41, -130.0f, 0.25f, 30.0f, 0.25f}, 13.0f)},
          {"G03P0002.G1", FlatGridBytes({81, 41, -20.0f, 0.25f, 30.0f, 0.25f}, 14.0f)}};
}

float& FloatGrid::Cell(std::int32_t col, std::int32_t row) {
  const std::size_t count =
      static_cast<std::size_t>(geometry.columns + 1) * static_cast<std::size_t>(geometry.rows);
  if (cells.size() != count) cells.assign(count, 0.0f);
  return cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(geometry.columns + 1) +
               static_cast<std::size_t>(col)];
}

FloatGrid MakeFloatGrid(const FixtureGeometry& geometry,
                        const std::function<float(int col, int row)>& heightOf) {
  FloatGrid grid;
  grid.geometry = geometry;
  for (int row = 0; row < geometry.rows; ++row) {
    for (int col = 0; col < geometry.columns; ++col) grid.Cell(col, row) = heightOf(col, row);
    // Needs at least one column, since it reads the node at columns - 1.
    grid.Cell(geometry.columns, row) = grid.Cell(geometry.columns - 1, row);
  }
  return grid;
}

std::vector<unsigned char> FloatGridBytes(const FloatGrid& grid) {
  const FixtureGeometry& g = grid.geometry;
  const std::size_t prefix = 4 * static_cast<std::size_t>(g.columns) + 8;
  const std::size_t cellCount =
      static_cast<std::size_t>(g.columns + 1) * static_cast<std::size_t>(g.rows);
  std::vector<unsigned char> bytes(std::max<std::size_t>(prefix + 4 * cellCount, 96));
  // Fills everything first, and the later writes replace parts of it. Bytes 72-75 and 92-95 are
  // not rewritten as header fields here, unlike in the zoned layout, where they are zero.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
  std::memcpy(bytes.data(), "GEOID", 5);
  PutI32(bytes, 64, g.columns);
  PutI32(bytes, 68, g.rows);
  PutF32(bytes, 76, g.lonOrigin);
  PutF32(bytes, 80, g.lonSpacing);
  PutF32(bytes, 84, g.latOrigin);
  PutF32(bytes, 88, g.latSpacing);
  for (std::size_t k = 0; k < cellCount; ++k) {
    PutF32(bytes, prefix + 4 * k, grid.cells.empty() ? 0.0f : grid.cells[k]);
  }
  return bytes;
}

float ZonedHeight(float base, std::int16_t cell) {
  // The factor is rounded to float before widening, so it differs slightly from the double 0.0001;
  // the sum is rounded to float only once, at the end.
  return static_cast<float>(static_cast<double>(cell) * static_cast<double>(0.0001f) +
                            static_cast<double>(base));
}

}  // namespace hovra::test
