// Grid files written from test code. The writer lays the bytes out on its
// own, field by field, so the library's reader is checked against an
// independent description of the format.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace hovra::test {

struct FixtureGeometry {
  std::int32_t columns = 24;  // 22 or more keep the header clear of the cells
  std::int32_t rows = 10;
  float lonOrigin = 0.0f;
  float lonSpacing = 1.0f;
  float latOrigin = 0.0f;
  float latSpacing = 1.0f;
};

// A zoned grid: zone bases and (columns + 1) * rows int16 cells, row by row.
struct ZonedGrid {
  FixtureGeometry geometry;
  std::vector<float> bases = {0.0f};
  std::vector<std::int16_t> cells;  // empty: all zero
  std::string magic = "GEOID";
  unsigned char filler = 0;  // the uninterpreted prefix bytes

  // Cell of node (col, row); col may be `columns`, the row's last cell.
  std::int16_t& Cell(std::int32_t col, std::int32_t row);
};

// One base (zone count 1) and every node's cell from `cellOf(col, row)`.
ZonedGrid SingleZoneGrid(const FixtureGeometry& geometry, float base,
                         const std::function<std::int16_t(int col, int row)>& cellOf);

// The file bytes: prefix (magic, header at 64, fill up to 4C + 8), zone
// count, bases, the zero separator, the cells.
std::vector<unsigned char> ZonedGridBytes(const ZonedGrid& grid);

// The file bytes of a grid of one zone whose every node has the height `base`.
std::vector<unsigned char> FlatGridBytes(const FixtureGeometry& geometry, float base);

// Flat grids (81 x 41 nodes, 0.25 degrees) for the coverage test beyond a
// turn, by name in discovery order: G03U0001.G1 from 350 E (350 E ... 10 E,
// 11 m), G03U0002.G1 with the latitude origin 1e10 (12 m), G03P0001.G1 over
// -130 ... -110 (13 m), G03P0002.G1 over -20 ... 0 (14 m); all but the second
// from 30 N to 40 N.
std::vector<std::pair<std::string, std::vector<unsigned char>>> GridsBeyondATurn();

// A float grid, the compressor's source: (columns + 1) * rows float32
// heights, row by row. The prefix's uninterpreted bytes get a pattern so that
// copies of them can be told apart.
struct FloatGrid {
  FixtureGeometry geometry;
  std::vector<float> cells;  // empty: all zero

  // Cell (col, row); col may be `columns`.
  float& Cell(std::int32_t col, std::int32_t row);
};

// The node heights from `heightOf(col, row)`; each row's last cell repeats
// the row's last node.
FloatGrid MakeFloatGrid(const FixtureGeometry& geometry,
                        const std::function<float(int col, int row)>& heightOf);

// Prefix (magic, patterned bytes 5-63, header, patterned bytes 96 to 4C + 7)
// and the float cells.
std::vector<unsigned char> FloatGridBytes(const FloatGrid& grid);

// The height a zoned cell stands for: base plus cell * 0.0001 (float), in
// double, rounded to float.
float ZonedHeight(float base, std::int16_t cell);

// Little-endian helpers for building and patching fixtures.
void PutI32(std::vector<unsigned char>& bytes, std::size_t at, std::int32_t value);
void PutF32(std::vector<unsigned char>& bytes, std::size_t at, float value);
void PutI16(std::vector<unsigned char>& bytes, std::size_t at, std::int16_t value);

}  // namespace hovra::test
