/*
 * Checks zone numbering, the magic test, cell decoding, the geometry limits and the grid readers.
 * The early tests compare single functions with values worked out by hand. The reader tests build
 * a grid in memory, write its bytes to a temporary file and read them back through a record made
 * by RecordOf. ReadNodeHt is checked first against known bases and cells, and then serves as the
 * reference for ReadZonedRow and ReadNodeWindow, so a fault in it would weaken those tests too.
 * Truncated files run through all three readers.
 */
#include "hovra/format/grid_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "hovra/format/zoned_reader.h"
#include "support/grid_writer.h"
#include "support/temp_dir.h"

namespace hovra {
namespace {

using test::FixtureGeometry;
using test::TempDir;
using test::ZonedGrid;

TEST(GetZoneIdx, SingleZoneHoldsEveryCell) {
  // Column 30 is the extra cell at the end of a 30-column row; it needs a zone as well.
  for (int col = 0; col <= 30; ++col) {
    for (int row = 0; row < 7; ++row) {
      EXPECT_EQ(GetZoneIdx(1, 30, 7, col, row), 0) << col << "," << row;
    }
  }
}

TEST(GetZoneIdx, FourZonesOnHundredByFifty) {
  // Columns 0-48 are zone column 0, 49-100 zone column 1; rows 0-23 zone
  // row 0, 24-49 zone row 1.
  struct Case {
    int col, row, zone;
  };
  // The expected zones fit (col + 1) / 50 and (row + 1) / 25, rounded down: column 48 gives 49 /
  // 50 = 0 and column 49 gives 50 / 50 = 1. The extra cell at column 100 gives 101 / 50 = 2, which
  // is brought back to 1.
  const Case cases[] = {{0, 0, 0},  {48, 0, 0}, {49, 0, 1},  {99, 0, 1},  {100, 0, 1},
                        {0, 23, 0}, {0, 24, 2}, {48, 49, 2}, {49, 24, 3}, {100, 49, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(GetZoneIdx(4, 100, 50, c.col, c.row), c.zone) << c.col << "," << c.row;
  }
}

TEST(GetZoneIdx, NineZonesOnHundredOneBySixtyOne) {
  const auto zoneColumn = [](int col) { return GetZoneIdx(9, 101, 61, col, 0); };
  // Zones are numbered row by row, three to a row, so dividing the index by 3 leaves the zone row.
  // In row 0 the index is the zone column itself.
  const auto zoneRow = [](int row) { return GetZoneIdx(9, 101, 61, 0, row) / 3; };
  for (int col = 0; col <= 101; ++col) {
    // 101 / 3 is about 33.67 columns per zone, so the zones cannot all be equally wide: the first
    // ends at column 32 and the second at column 66.
    EXPECT_EQ(zoneColumn(col), col <= 32 ? 0 : col <= 66 ? 1 : 2) << col;
  }
  for (int row = 0; row < 61; ++row)
    EXPECT_EQ(zoneRow(row), row <= 19 ? 0 : row <= 39 ? 1 : 2) << row;
}

TEST(GetZoneIdx, ZonesNarrowerThanAColumnStayInTheTable) {
  // 16 zones over 3 columns and rows, 0.75 of a node each: the row's last
  // cell would land two zone columns past the last one; it is held at the
  // last. Where one decrement suffices the rule is unchanged.
  EXPECT_EQ(GetZoneIdx(16, 3, 3, 3, 0), 1 * 4 + 3);  // column 3: 5 - 1 still past 3
  // The expected values are written as zone row * 4 + zone column. Row 2 gives 3 / 0.75 = 4,
  // brought back to 3, while row 0 already falls in zone row 1 because 1 / 0.75 rounds down to 1.
  EXPECT_EQ(GetZoneIdx(16, 3, 3, 3, 2), 3 * 4 + 3);
  EXPECT_EQ(GetZoneIdx(16, 3, 3, 2, 2), 3 * 4 + 3);  // 4 - 1 = 3
  EXPECT_EQ(GetZoneIdx(16, 3, 3, 0, 0), 1 * 4 + 1);
  std::mt19937 random(7);
  for (int i = 0; i < 20000; ++i) {
    // Zone counts that are not squares are included. Whatever the mix, the index has to stay below
    // the count, because it is used to find a base in the zone table.
    const int zones = 1 + static_cast<int>(random() % 400);
    const int columns = 1 + static_cast<int>(random() % 50);
    const int rows = 1 + static_cast<int>(random() % 50);
    // Columns go up to and including `columns`, for the extra cell, while rows stop at rows - 1.
    const int col = static_cast<int>(random() % static_cast<unsigned>(columns + 1));
    const int row = static_cast<int>(random() % static_cast<unsigned>(rows));
    SCOPED_TRACE(testing::Message() << zones << " zones on " << columns << " x " << rows
                                    << ", cell " << col << "," << row);
    const int zone = GetZoneIdx(zones, columns, rows, col, row);
    ASSERT_GE(zone, 0);
    ASSERT_LT(zone, zones);
  }
  // Degenerate input still has to give an answer: no zones gives index 0, and a grid without nodes
  // gives the last zone.
  EXPECT_EQ(GetZoneIdx(0, 10, 10, 3, 3), 0);
  EXPECT_EQ(GetZoneIdx(4, 0, 0, 3, 3), 3);
}

TEST(IsGridMagic, ComparesFiveLettersWithoutCase) {
  const auto check = [](const std::string& bytes) {
    return IsGridMagic(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  };
  EXPECT_TRUE(check("GEOID"));
  EXPECT_TRUE(check("geoid"));
  // Only the first five bytes count; what follows them is ignored.
  EXPECT_TRUE(check("GeOiD-and-more"));
  // The explicit length keeps the zero byte in the string. Without it the string would end at four
  // letters and repeat the next case.
  EXPECT_FALSE(check(std::string("GEOI\0", 5)));
  EXPECT_FALSE(check("GEOI"));
  EXPECT_FALSE(check("GEOIE"));
  EXPECT_FALSE(check(" GEOI"));
}

TEST(DecodeZonedNode, CodesAndOffsets) {
  EXPECT_EQ(DecodeZonedNode(12.0f, kNoValueCode), kNoValue);
  EXPECT_EQ(DecodeZonedNode(12.0f, 0), 12.0f);
  // The sum is formed in double from the float constant 0.0001f and rounded to float once. Doing
  // it in float would round twice and could differ in the last bit.
  EXPECT_EQ(DecodeZonedNode(12.0f, -32768), static_cast<float>(12.0 - 32768 * double{0.0001f}));
  // An independent check of the scale: -32768 steps of 0.0001 are -3.2768, so the height is about
  // 8.7232.
  EXPECT_NEAR(DecodeZonedNode(12.0f, -32768), 12.0f - 3.2768f, 1e-6);
  EXPECT_EQ(DecodeZonedNode(-5.5f, 12345), static_cast<float>(12345 * double{0.0001f} - 5.5));
}

TEST(IsUsableZonedGeometry, RefusesWhatCannotBeInterpolated) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    GridGeometry header;
    std::int32_t zones;
    bool usable;
  };
  // The smallest usable grid has three nodes each way. Every refused case below departs from valid
  // input.
  GridGeometry good;
  good.columnCount = 3;
  good.rowCount = 3;
  good.lonSpacing = 0.25f;
  good.latSpacing = 0.25f;
  // Changes a copy, so `good` stays as it is and the cases cannot affect one another.
  const auto with = [&good](auto change) {
    GridGeometry h = good;
    change(h);
    return h;
  };
  // With 2^30 nodes each way the two-byte cells take about 2^61 bytes, which a signed 64-bit
  // offset can address. With INT32_MAX for both counts and the zones, the cells and the zone table
  // together pass 2^63 - 1.
  const Case cases[] = {
      {"3 x 3, one zone", good, 1, true},
      {"no zone", good, 0, false},
      {"negative zones", good, -4, false},
      {"2 columns", with([](GridGeometry& h) { h.columnCount = 2; }), 1, false},
      {"2 rows", with([](GridGeometry& h) { h.rowCount = 2; }), 1, false},
      {"negative rows", with([](GridGeometry& h) { h.rowCount = -5; }), 1, false},
      {"zero spacing", with([](GridGeometry& h) { h.lonSpacing = 0.0f; }), 1, false},
      {"negative spacing", with([](GridGeometry& h) { h.latSpacing = -0.25f; }), 1, false},
      {"infinite spacing", with([&](GridGeometry& h) { h.lonSpacing = inf; }), 1, false},
      {"NaN spacing", with([&](GridGeometry& h) { h.latSpacing = nan; }), 1, false},
      {"NaN origin", with([&](GridGeometry& h) { h.lonOrigin = nan; }), 1, false},
      {"infinite origin", with([&](GridGeometry& h) { h.latOrigin = -inf; }), 1, false},
      {"largest counts", with([](GridGeometry& h) { h.columnCount = h.rowCount = INT32_MAX; }),
       INT32_MAX, false},
      {"large but addressable", with([](GridGeometry& h) { h.columnCount = h.rowCount = 1 << 30; }),
       1 << 30, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsUsableZonedGeometry(c.header, c.zones), c.usable) << c.what;
}

// A record as discovery would write it for `grid`.
CatalogueRecord RecordOf(const ZonedGrid& grid) {
  CatalogueRecord record;
  record.header.columnCount = grid.geometry.columns;
  record.header.rowCount = grid.geometry.rows;
  record.header.lonOrigin = grid.geometry.lonOrigin;
  record.header.lonSpacing = grid.geometry.lonSpacing;
  record.header.latOrigin = grid.geometry.latOrigin;
  record.header.latSpacing = grid.geometry.latSpacing;
  // The count is taken from the bases, so they have to be complete before the record is made.
  record.zoneCount = static_cast<std::int32_t>(grid.bases.size());
  return record;
}

// A grid of four zones whose cells all differ, so that any misplaced read
// shows.
ZonedGrid FourZoneGrid() {
  ZonedGrid grid;
  grid.geometry = FixtureGeometry{100, 50, 0.0f, 0.1f, 0.0f, 0.1f};
  // Assigning the whole list also replaces the default base that a new ZonedGrid starts with.
  grid.bases = {10.0f, 20.0f, 30.0f, 40.0f};
  // Values run from 0 to 49 * 101 + 100 = 5049, so they fit in 16 bits without repeating.
  for (int row = 0; row < 50; ++row) {
    for (int col = 0; col <= 100; ++col)
      grid.Cell(col, row) = static_cast<std::int16_t>(row * 101 + col);
  }
  return grid;
}

TEST(ReadNodeHt, ReadsBasePlusCellOfTheNodesZone) {
  const ZonedGrid grid = FourZoneGrid();
  TempDir dir;
  dir.Write("g.g1", test::ZonedGridBytes(grid));
  const os::Handle file = os::OpenExisting(dir.Path("g.g1").c_str());
  ASSERT_GE(file, 0);
  const CatalogueRecord record = RecordOf(grid);
  struct Case {
    int col, row;
    float base;
  };
  // The nodes sit on both sides of the zone borders: 48, 23 is the last corner of zone 0, 49, 0
  // starts zone 1, 0, 24 starts zone 2 and 49, 24 starts zone 3.
  for (const Case& c : {Case{0, 0, 10.0f}, Case{48, 23, 10.0f}, Case{49, 0, 20.0f},
                        Case{0, 24, 30.0f}, Case{99, 49, 40.0f}, Case{49, 24, 40.0f}}) {
    EXPECT_EQ(ReadNodeHt(file, record, c.col, c.row),
              test::ZonedHeight(c.base, static_cast<std::int16_t>(c.row * 101 + c.col)))
        << c.col << "," << c.row;
  }
  // Outside the grid, the row's last cell included, nothing is a node.
  EXPECT_EQ(ReadNodeHt(file, record, 100, 0), kNoValue);
  EXPECT_EQ(ReadNodeHt(file, record, -1, 0), kNoValue);
  EXPECT_EQ(ReadNodeHt(file, record, 0, 50), kNoValue);
  os::Close(file);
}

// A row's run of nodes is what ReadNodeHt reads node by node, bit for bit,
// for every start and length, over bases a file may hold (infinite, NaN,
// near float's limit, so that sums overflow) and every kind of cell,
// whether the file holds them all or ends inside the cells.
TEST(ReadZonedRow, IsReadNodeHtOverEveryRun) {
  ZonedGrid grid;
  grid.geometry = FixtureGeometry{61, 5, 0.0f, 0.1f, 0.0f, 0.1f};
  const float odd[] = {10.0f,   -0.0f,    std::nanf(""), INFINITY, -INFINITY, 1e38f,
                       3.4e38f, -3.4e38f, 2e38f,         -57.25f,  0.0f,      1e-30f};
  // The 12 values go round three times over the 36 zones, six zones to a row.
  for (int z = 0; z < 36; ++z) grid.bases.push_back(odd[z % std::size(odd)]);
  grid.bases.erase(grid.bases.begin());  // the one default base
  std::mt19937 random(5);
  const std::int16_t kinds[] = {0, 1, -1, -32768, 32766, kNoValueCode, 12345, -777};
  for (int row = 0; row < 5; ++row) {
    for (int col = 0; col <= 61; ++col) {
      // About a third of the cells take a special code and the others any 16-bit value.
      grid.Cell(col, row) = random() % 3 == 0 ? kinds[random() % std::size(kinds)]
                                              : static_cast<std::int16_t>(random());
    }
  }
  const std::vector<unsigned char> whole = test::ZonedGridBytes(grid);
  const CatalogueRecord record = RecordOf(grid);
  TempDir dir;
  // 0 stands for the whole file. The other length keeps one byte of the cell at column 20 in row
  // 4, so rows 0 to 3 are complete and row 4 breaks off there.
  for (const std::uint64_t cut : {std::uint64_t{0}, ZonedCellOffset(61, 36, 20, 4) + 1}) {
    std::vector<unsigned char> bytes = whole;
    if (cut != 0) bytes.resize(cut);
    dir.Write("g.g1", bytes);
    const os::Handle file = os::OpenExisting(dir.Path("g.g1").c_str());
    ASSERT_GE(file, 0);
    // One reader serves all runs over the file, so anything it kept from an earlier run would show
    // up as a wrong node later.
    ZonedRows rows = MakeZonedRows(record.header, 36, 61);
    for (std::int32_t row = 0; row < 5; ++row) {
      // The steps grow, so short runs are tried densely and long ones sparsely. Starts are 0, 1,
      // 2, 3, 5, 7, 10 and so on; from column 0 the counts go 1, 2, 4, 7, 11, 17, 26, 40, 61, the
      // last being the full row.
      for (std::uint64_t first = 0; first < 61; first += 1 + first / 3) {
        for (std::uint64_t count = 1; first + count <= 61; count += 1 + count / 2) {
          SCOPED_TRACE(testing::Message() << (cut ? "cut, " : "") << "row " << row << ", columns "
                                          << first << " + " << count);
          std::vector<float> nodes(count);
          // Success is expected on the cut file too: nodes past its end are missing values, not a
          // failed read.
          ASSERT_TRUE(ReadZonedRow(rows, file, row, first, count, nodes.data()));
          for (std::uint64_t i = 0; i < count; ++i) {
            const float want = ReadNodeHt(file, record, static_cast<std::int32_t>(first + i), row);
            std::uint32_t got32, want32;
            // Compared as bits, because == would reject equal NaNs and accept 0.0 for -0.0.
            std::memcpy(&got32, &nodes[i], 4);
            std::memcpy(&want32, &want, 4);
            ASSERT_EQ(got32, want32)
                << "column " << first + i << ": " << nodes[i] << " for " << want;
          }
        }
      }
    }
    os::Close(file);
  }
}

TEST(ReadNodeHt, MissingCodeAndBytesBeyondTheEnd) {
  ZonedGrid grid = FourZoneGrid();
  grid.Cell(5, 5) = kNoValueCode;
  std::vector<unsigned char> bytes = test::ZonedGridBytes(grid);
  const CatalogueRecord record = RecordOf(grid);
  TempDir dir;
  dir.Write("g.g1", bytes);
  os::Handle file = os::OpenExisting(dir.Path("g.g1").c_str());
  EXPECT_EQ(ReadNodeHt(file, record, 5, 5), kNoValue);
  os::Close(file);

  // Cut in the middle of the last node's cell: that node is missing, the
  // one before it is not.
  const std::uint64_t lastCell = ZonedCellOffset(100, 4, 99, 49);
  // Keeps the first of the cell's two bytes. Half a cell must not be decoded as a value.
  bytes.resize(lastCell + 1);
  dir.Write("g.g1", bytes);
  file = os::OpenExisting(dir.Path("g.g1").c_str());
  EXPECT_EQ(ReadNodeHt(file, record, 99, 49), kNoValue);
  EXPECT_EQ(ReadNodeHt(file, record, 98, 49), test::ZonedHeight(40.0f, 49 * 101 + 98));
  os::Close(file);

  // Cut inside the zone table: zones 2 and 3 have no base.
  bytes.resize(ZoneBaseOffset(100, 2) + 2);
  dir.Write("g.g1", bytes);
  file = os::OpenExisting(dir.Path("g.g1").c_str());
  // Row 30 belongs to zone 2, of whose base only two bytes are left.
  EXPECT_EQ(ReadNodeHt(file, record, 0, 30), kNoValue);
  EXPECT_EQ(ReadNodeHt(file, record, 0, 0), kNoValue);  // its cell is gone too
  os::Close(file);
}

// The window reader must give exactly what nine single-node reads give:
// for windows anywhere in and around the grid, on whole and truncated files,
// and on grids whose rows or zone tables are too far apart for one read.
void ExpectWindowsMatchSingleReads(const ZonedGrid& grid, std::uint32_t seed) {
  std::vector<unsigned char> bytes = test::ZonedGridBytes(grid);
  const CatalogueRecord record = RecordOf(grid);
  std::mt19937 random(seed);
  TempDir dir;
  for (int cut = 0; cut < 6; ++cut) {
    // The first pass takes the whole file, the other five a random length, which may end in the
    // header, the zone table or the cells.
    const std::size_t length =
        cut == 0 ? bytes.size() : static_cast<std::size_t>(random() % bytes.size());
    SCOPED_TRACE(testing::Message() << "length " << length);
    dir.Write("g.g1",
              std::vector<unsigned char>(bytes.begin(), bytes.begin() + static_cast<long>(length)));
    const os::Handle file = os::OpenExisting(dir.Path("g.g1").c_str());
    ASSERT_GE(file, 0);
    for (int i = 0; i < 300; ++i) {
      // Starts run from -2 to columns + 1. With three nodes to a side, a start of -2 leaves one
      // column inside the grid and a start of columns + 1 leaves none.
      const int col =
          static_cast<int>(random() % static_cast<unsigned>(grid.geometry.columns + 4)) - 2;
      const int row =
          static_cast<int>(random() % static_cast<unsigned>(grid.geometry.rows + 4)) - 2;
      WindowNodes window;
      ReadNodeWindow(file, record, col, row, window);
      for (int r = 0; r < kWindowSize; ++r) {
        for (int c = 0; c < kWindowSize; ++c) {
          const float single = ReadNodeHt(file, record, col + c, row + r);
          // The bytes are compared, so missing nodes and the sign of zero have to agree as well.
          ASSERT_EQ(std::memcmp(&window[r][c], &single, sizeof single), 0)
              << "node " << col + c << "," << row + r;
        }
      }
    }
    os::Close(file);
  }
}

// A small grid with few zones, where rows and bases lie close together in the file.
TEST(ReadNodeWindow, EqualsSingleNodeReads) { ExpectWindowsMatchSingleReads(FourZoneGrid(), 1); }

TEST(ReadNodeWindow, EqualsSingleNodeReadsOnWideGridsWithManyZones) {
  ZonedGrid grid;
  grid.geometry = FixtureGeometry{3000, 12, 0.0f, 0.01f, 0.0f, 0.01f};
  // Spread over 12 rows, 1100 zone rows put the bases of neighbouring node rows about 92 zone rows
  // apart, some 400,000 bytes. Node rows are 3001 * 2 = 6002 bytes apart.
  const int n = 1100;  // zone rows 4400 bytes apart: bases are read one by one
  grid.bases.resize(static_cast<std::size_t>(n) * n);
  // 1100 is not a multiple of 977, so a zone's base differs from those beside, above and below it,
  // and a read from a neighbouring zone would show.
  for (std::size_t z = 0; z < grid.bases.size(); ++z) grid.bases[z] = static_cast<float>(z % 977);
  std::mt19937 random(3);
  for (int row = 0; row < 12; ++row) {
    for (int col = 0; col <= 3000; ++col) grid.Cell(col, row) = static_cast<std::int16_t>(random());
  }
  ExpectWindowsMatchSingleReads(grid, 2);
}

}  // namespace
}  // namespace hovra
