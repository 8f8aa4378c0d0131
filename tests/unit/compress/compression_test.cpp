/*
 * Exercises the conversion of a grid of float heights into zones of 16-bit cells, both as a whole
 * conversion compared byte for byte and call by call. The calls share a CompressorState:
 * EnableTrnFile reads the source's header into it, SetIntvl derives the block size from that
 * header, and CheckZone and WriteZoneTable find a base for each block. NewAGridFile starts the
 * output with the source's prefix; SecondPhaseWrite, WriteZoneTable, ThirdPhaseWrite and
 * ProcessIntTable then append zone count, bases, separator and cells, so their order decides the
 * file's layout. Blocks for the bases and the partition used for the cells differ slightly at the
 * boundaries, and several tests turn on that difference.
 */
#include "hovra/compress/compression.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "hovra/compress/zone_blocks.h"
#include "support/conversion.h"
#include "support/grid_writer.h"
#include "support/system_call_faults.h"
#include "support/temp_dir.h"

namespace hovra {
namespace {

using test::CoreCompressor;
using test::CurrentDir;
using test::FixtureGeometry;
using test::FloatGrid;
using test::TempDir;

std::vector<std::string> ScratchFiles(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // rfind with position 0 can match at the start alone, so this is a test for the prefix.
    if (name.rfind("hovra-", 0) == 0) names.push_back(name);
  }
  return names;
}

std::vector<unsigned char> Bytes(const std::string& path) { return test::ReadBytes(path); }

// 100 x 50 nodes, heights 5 + 0.001 col + 0.002 row, one node at 0.0.
FloatGrid HundredByFifty() {
  FloatGrid grid = test::MakeFloatGrid(
      FixtureGeometry{100, 50, -80.0f, 0.1f, 30.0f, 0.1f},
      [](int col, int row) { return static_cast<float>(5.0 + 0.001 * col + 0.002 * row); });
  // Brings in the rule for heights near zero. It also pulls zone 0's lowest value down to 0, so
  // its base is about (0 + 5.097) / 2 = 2.55, and the other nodes there still lie within a cell's
  // range.
  grid.Cell(10, 10) = 0.0f;
  return grid;
}

// The zoned file that converting HundredByFifty with n = 2 must give, worked
// out from the rules: bases from the blocks (columns 0-49 and 50-99, rows
// 0-24 and 25-49), each cell against the zone of the partition (columns 0-48
// and 49-100, rows 0-23 and 24-49).
std::vector<unsigned char> ExpectedHundredByFifty(const std::vector<unsigned char>& source,
                                                  FloatGrid grid) {
  // The prefix is copied unchanged. It is 4 * columns + 8 bytes long, 408 for 100 columns.
  std::vector<unsigned char> expected(source.begin(), source.begin() + 408);
  const auto appendI32 = [&](std::int32_t v) {
    expected.resize(expected.size() + 4);
    test::PutI32(expected, expected.size() - 4, v);
  };
  appendI32(4);
  float bases[4];
  for (int zone = 0; zone < 4; ++zone) {
    // Zones are numbered row by row: the remainder gives the column half and the quotient the row
    // half, so zone 1 holds columns 50-99 of rows 0-24.
    const int c0 = zone % 2 == 0 ? 0 : 50, r0 = zone / 2 == 0 ? 0 : 25;
    float lo = grid.Cell(c0, r0), hi = lo;
    for (int c = c0; c < c0 + 50; ++c) {
      for (int r = r0; r < r0 + 25; ++r) {
        lo = std::min(lo, grid.Cell(c, r));
        hi = std::max(hi, grid.Cell(c, r));
      }
    }
    // The sum is formed in double and narrowed once at the end. Adding in float could round
    // differently and change the stored base.
    bases[zone] = static_cast<float>((static_cast<double>(lo) + hi) * 0.5);
    // Makes room for four bytes, which the float then overwrites.
    appendI32(0);
    test::PutF32(expected, expected.size() - 4, bases[zone]);
  }
  // The separator between the bases and the cells, a zero word.
  appendI32(0);
  for (int row = 0; row < 50; ++row) {
    // Runs to 100 inclusive: every row has one extra cell behind its 100 nodes. That cell belongs
    // to no block but is converted like the others.
    for (int col = 0; col <= 100; ++col) {
      // The partition is one column and one row short of the blocks. Node (49, 0), about 5.049,
      // lies in block 0 but is encoded against zone 1's base of about 5.0985, which gives roughly
      // -495.
      const int zone = (row <= 23 ? 0 : 2) + (col <= 48 ? 0 : 1);
      const float v = grid.Cell(col, row);
      const std::int16_t cell =
          std::fabs(v) < 1e-10
              ? 0
              : static_cast<std::int16_t>(std::trunc((double{v} - bases[zone]) * 10000.0));
      expected.resize(expected.size() + 2);
      test::PutI16(expected, expected.size() - 2, cell);
    }
  }
  return expected;
}

TEST(Compression, ConvertsByteForByte) {
  TempDir dir;
  const FloatGrid grid = HundredByFifty();
  const std::vector<unsigned char> source = test::FloatGridBytes(grid);
  dir.Write("source.grd", source);
  CurrentDir cd(dir.path());
  CoreCompressor api;
  // 101 cells in each of 50 rows, the extra cell included.
  EXPECT_EQ(api.GetUnitCnt(dir.Path("source.grd").c_str()), 5050);
  const test::ConversionResults results =
      test::RunConversion(api, dir.Path("source.grd"), dir.Path("out.g1"), 2);
  EXPECT_GE(results.source, 0);
  EXPECT_GE(results.output, 0);
  EXPECT_EQ(results.checks, (std::vector<std::int32_t>{1, 1, 1, 1}));
  // Results of the write calls are byte counts: four for each base and for the separator.
  EXPECT_EQ(results.zoneWrites, (std::vector<std::int32_t>{4, 4, 4, 4}));
  EXPECT_EQ(results.separatorWrite, 4);
  EXPECT_EQ(results.cellsWritten, 5050);
  EXPECT_EQ(results.outputClose, 0);
  EXPECT_EQ(results.sourceClose, 0);

  const std::vector<unsigned char> output = Bytes(dir.Path("out.g1"));
  // 408 for the prefix, 4 for the zone count, 16 for four bases, 4 for the separator and 2 * 5050
  // for the cells.
  ASSERT_EQ(output.size(), 10532u);
  EXPECT_EQ(output, ExpectedHundredByFifty(source, grid));
  EXPECT_EQ(Bytes(dir.Path("source.grd")), source);  // only read
  // The output's directory is also the current one here, so a scratch file left behind in either
  // would show up.
  EXPECT_EQ(ScratchFiles(dir.path()), std::vector<std::string>{});
}

TEST(Compression, CountsAndHandles) {
  TempDir dir;
  dir.Write("source.grd", test::FloatGridBytes(HundredByFifty()));
  CoreCompressor api;
  const std::int32_t source = api.EnableTrnFile(dir.Path("source.grd").c_str());
  ASSERT_GE(source, 0);
  std::int32_t rows = 0, cols = 0;
  // Rows come first, then columns; swapping the arguments compiles without complaint.
  api.GetIntvl(&rows, &cols);
  EXPECT_EQ(rows, 50);
  EXPECT_EQ(cols, 100);
  // Either count may be left out by passing null.
  api.GetIntvl(nullptr, nullptr);
  EXPECT_EQ(api.DisableTrnFile(source), 0);
  EXPECT_EQ(api.state.source, os::kNoHandle);
  EXPECT_EQ(api.DisableTrnFile(source), -1);  // no longer open
  EXPECT_EQ(api.state.source, os::kNoHandle);

  const std::int32_t missing = api.EnableTrnFile(dir.Path("missing.grd").c_str());
  EXPECT_LT(missing, 0);
  // The failure value itself is kept as the source, so code that asks whether a source is open has
  // to test for a negative value, not compare with kNoHandle.
  EXPECT_EQ(api.state.source, missing);
  api.GetIntvl(&rows, &cols);
  EXPECT_EQ(cols, 100);  // the header of the last source that opened
  EXPECT_LT(api.EnableTrnFile(nullptr), 0);
}

// The host may hold kHostHandleSlots handles at once, sources and outputs
// together. Beyond them nothing is opened: an existing output keeps its
// bytes. One handle given back makes room again.
TEST(Compression, HandlesBeyondTheTableAreRefusedBeforeAnyOpen) {
  TempDir dir;
  CurrentDir cd(dir.path());
  dir.Write("source.grd", test::FloatGridBytes(HundredByFifty()));
  dir.Write("kept.g1", std::string("kept"));
  CoreCompressor api;
  std::vector<std::int32_t> held;
  for (int i = 0; i < kHostHandleSlots; ++i) {
    SCOPED_TRACE(i);
    // Even turns open the same source again, odd turns create an output under a new name, so both
    // kinds use up the one table.
    held.push_back(i % 2 ? api.NewAGridFile(dir.Path("out" + std::to_string(i) + ".g1").c_str())
                         : api.EnableTrnFile(dir.Path("source.grd").c_str()));
    ASSERT_GE(held.back(), 0);
  }
  EXPECT_LT(api.EnableTrnFile(dir.Path("source.grd").c_str()), 0);
  EXPECT_LT(api.NewAGridFile(dir.Path("kept.g1").c_str()), 0);
  EXPECT_EQ(Bytes(dir.Path("kept.g1")), (std::vector<unsigned char>{'k', 'e', 'p', 't'}));

  // Turn 0 opened a source, so this gives back a source handle.
  EXPECT_EQ(api.DisableTrnFile(held.front()), 0);
  const std::int32_t again = api.EnableTrnFile(dir.Path("source.grd").c_str());
  EXPECT_GE(again, 0);
  held.front() = again;
  // CloseAGridFile also closes handles that came from EnableTrnFile, and DisableTrnFile then
  // refuses every one of them as no longer open.
  for (const std::int32_t h : held) EXPECT_EQ(api.CloseAGridFile(h), 0) << h;
  for (const std::int32_t h : held) EXPECT_EQ(api.DisableTrnFile(h), -1) << h;
}

TEST(GetUnitCnt, CellCountOrZero) {
  TempDir dir;
  std::vector<unsigned char> bytes = test::FloatGridBytes(HundredByFifty());
  // Writes a changed copy of the file under the same name on each call, so the cases do not build
  // on each other.
  const auto count = [&](auto change) {
    std::vector<unsigned char> b = bytes;
    change(b);
    dir.Write("g", b);
    return GetUnitCnt(dir.Path("g").c_str());
  };
  // The count is (columns + 1) * rows. With -2 columns it would be -50, and 65536 * 65536 does not
  // fit 32 bits; both give 0. The largest case, 46340 * 46340 = 2147395600, still fits an int32.
  EXPECT_EQ(count([](auto&) {}), 5050);
  EXPECT_EQ(count([](auto& b) { test::PutI32(b, 64, -2); }), 0);
  EXPECT_EQ(count([](auto& b) { test::PutI32(b, 68, -1); }), 0);
  EXPECT_EQ(count([](auto& b) {
              test::PutI32(b, 64, 65535);
              test::PutI32(b, 68, 65536);
            }),
            0);  // 2^32 cells
  EXPECT_EQ(count([](auto& b) {
              test::PutI32(b, 64, 46339);
              test::PutI32(b, 68, 46340);
            }),
            46340 * 46340);
  // Ends inside the header, so there are no complete counts to read.
  EXPECT_EQ(count([](auto& b) { b.resize(90); }), 0);
  EXPECT_EQ(GetUnitCnt(dir.Path("missing").c_str()), 0);
  EXPECT_EQ(GetUnitCnt(nullptr), 0);
}

TEST(ConvertCell, TruncatesTowardZeroAndSaturates) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float value, base;
    std::int16_t cell;
  };
  // A cell is the distance from the base in units of 0.0001: 12.34567 over 12 is 3456.7 units and
  // becomes 3456. The upper limit is 32766, not the 32767 an int16 could hold. Heights closer to
  // zero than 1e-10 give 0 whatever the base; without that rule 0.0 over 12 would be -120000
  // units, held at -32768.
  const Case cases[] = {
      {12.5f, 12.0f, 5000},
      {12.34567f, 12.0f, 3456},
      {11.99999f, 12.0f, 0},  // -0.95 units, toward zero
      {11.9f, 12.0f, -1000},
      {0.0f, 12.0f, 0},
      {-0.0f, 12.0f, 0},
      {9e-11f, 12.0f, 0},
      {-9e-11f, 12.0f, 0},
      {2e-10f, 0.0f, 0},  // 0.000002 units
      {3.3f, 0.0f, 32766},
      {3.2766f, 0.0f, 32765},  // float 3.27659988...
      {-3.3f, 0.0f, -32768},
      {16.0f, -16.0f, 32766},
      {inf, 0.0f, 32766},
      {-inf, 0.0f, -32768},
      {std::numeric_limits<float>::quiet_NaN(), 0.0f, 0},
      {1.0f, std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConvertCell(c.value, c.base), c.cell) << c.value << " over " << c.base;
  }
}

// The cell value and its held flag near the ends of the int16 range, float
// by float, against the truncation they stand for: trunc(units) below -32768
// or above 32766 is held.
TEST(ConvertCell, HeldExactlyWhereTheTruncatedUnitsLeaveTheRange) {
  struct Sweep {
    float from, to, base;
  };
  // The sweeps cross the lower and the upper limit, near zero and around bases of 100 and -100,
  // where neighbouring floats lie farther apart and the units jump in larger steps.
  const Sweep sweeps[] = {
      {3.2765f, 3.2769f, 0.0f},     {-3.2770f, -3.2766f, 0.0f},      {103.2760f, 103.2775f, 100.0f},
      {96.7225f, 96.7240f, 100.0f}, {-96.7240f, -96.7225f, -100.0f},
  };
  for (const Sweep& sweep : sweeps) {
    // nextafter visits every float of the interval, so no value at the edge is missed. It steps
    // upwards, which is why the negative sweeps also start at their lower end.
    for (float v = sweep.from; v <= sweep.to; v = std::nextafter(v, INFINITY)) {
      const double whole = std::trunc((double{v} - double{sweep.base}) * 10000.0);
      // The test applies after truncation: 32766.9 units become 32766 and are not held, 32767.0
      // is. At the other end -32768.5 is still within range.
      const bool wantHeld = whole < -32768.0 || whole > 32766.0;
      const double kept = std::min(std::max(whole, -32768.0), 32766.0);
      bool held = false;
      // The flag is what tells a cell that was cut off from one that really lies at the limit, as
      // both hold the same number.
      const std::int16_t cell = ConvertCell(v, sweep.base, held);
      ASSERT_EQ(cell, static_cast<std::int16_t>(kept)) << v << " over " << sweep.base;
      ASSERT_EQ(held, wantHeld) << v << " over " << sweep.base;
    }
  }
}

TEST(ZoneBlocks, Geometry) {
  struct Case {
    int columns, rows, n, zone;
    ZoneBlock block;
  };
  // Block k runs from floor(k * width) to floor((k + 1) * width) - 1. For 101 columns in 3 the
  // width is 33.67, so column block 1 covers 33 to 66. For 3 columns in 4 it is 0.75, so block 0
  // ends at -1 and is empty.
  const Case cases[] = {
      {101, 61, 3, 0, {0, 32, 0, 19}},    {101, 61, 3, 1, {33, 66, 0, 19}},
      {101, 61, 3, 5, {67, 100, 20, 39}}, {101, 61, 3, 8, {67, 100, 40, 60}},
      {100, 50, 2, 0, {0, 49, 0, 24}},    {100, 50, 2, 3, {50, 99, 25, 49}},
      {3, 3, 4, 0, {0, -1, 0, -1}},  // empty
      {3, 3, 4, 1, {0, 0, 0, -1}},        {3, 3, 4, 2, {1, 1, 0, -1}},
      {3, 3, 4, 15, {2, 2, 2, 2}},        {10, 10, 1, 0, {0, 9, 0, 9}},
  };
  for (const Case& c : cases) {
    CompressorState state;
    state.sourceHeader.columnCount = c.columns;
    state.sourceHeader.rowCount = c.rows;
    // Has to follow the counts in the header, because the block size is derived from them at this
    // moment and not again when BlockOf runs.
    SetIntvl(state, c.n);
    const ZoneBlock b = BlockOf(state, c.n, c.zone);
    EXPECT_EQ(b.firstCol, c.block.firstCol) << c.columns << "/" << c.n << " zone " << c.zone;
    EXPECT_EQ(b.lastCol, c.block.lastCol) << c.columns << "/" << c.n << " zone " << c.zone;
    EXPECT_EQ(b.firstRow, c.block.firstRow) << c.rows << "/" << c.n << " zone " << c.zone;
    EXPECT_EQ(b.lastRow, c.block.lastRow) << c.rows << "/" << c.n << " zone " << c.zone;
  }
  CompressorState state;
  state.sourceHeader.columnCount = 101;
  SetIntvl(state, 3);
  EXPECT_EQ(state.blockWidth, 33.666668f);
  // A division by zero or by a negative number must leave the earlier block size in place.
  SetIntvl(state, 0);  // ignored
  SetIntvl(state, -2);
  EXPECT_EQ(state.blockWidth, 33.666668f);
  // The values a state has before any call to SetIntvl or CheckZone.
  const CompressorState fresh;
  EXPECT_EQ(fresh.blockWidth, 1000.0f);
  EXPECT_EQ(fresh.blockHeight, 1000.0f);
  EXPECT_EQ(fresh.currentBase, -10000.0f);
}

// A compressor whose source has 24 x 3 nodes (the fewest columns that keep
// the cells clear of the header is 22), heights from `height(col, row)`, and
// 1000 in every row's extra cell.
class RangeCheck : public ::testing::Test {
 protected:
  void Open(const std::function<float(int, int)>& height) {
    FloatGrid grid = test::MakeFloatGrid(FixtureGeometry{24, 3, 0.0f, 1.0f, 0.0f, 1.0f}, height);
    // A height far from all the others: a check that read the extra cell would see a span of
    // hundreds of metres and fail.
    for (int r = 0; r < 3; ++r) grid.Cell(24, r) = 1000.0f;
    // Lets a test call Open more than once without losing the handle of the source before.
    if (state_.source >= 0) DisableTrnFile(state_, state_.source);
    dir_.Write("source.grd", test::FloatGridBytes(grid));
    // A failed ASSERT leaves this helper but not the test that called it, which then goes on
    // without a source.
    ASSERT_GE(EnableTrnFile(state_, dir_.Path("source.grd").c_str()), 0);
  }
  void TearDown() override { DisableTrnFile(state_, state_.source); }

  TempDir dir_;
  CompressorState state_;
};

TEST_F(RangeCheck, SpanBelowTheLimitPasses) {
  // The two neighbouring floats on either side of 6.553. All other nodes are 0, so the span of the
  // block equals this one height.
  const float justBelow = 6.553f;  // 6.55299997...
  const float atOrAbove = std::nextafter(6.553f, 10.0f);
  Open([&](int col, int row) { return col == 7 && row == 1 ? justBelow : 0.0f; });
  SetIntvl(state_, 1);
  EXPECT_EQ(CheckZone(state_, 1, 0), 1);
  // A check that passes leaves the middle of the block's range as the current base.
  EXPECT_EQ(state_.currentBase, static_cast<float>(double{justBelow} * 0.5));
  Open([&](int col, int row) { return col == 7 && row == 1 ? atOrAbove : 0.0f; });
  SetIntvl(state_, 1);
  // A value no check here would produce, so any write to the base by the failing check is noticed.
  state_.currentBase = 42.0f;
  EXPECT_EQ(CheckZone(state_, 1, 0), 0);
  EXPECT_EQ(state_.currentBase, 42.0f);  // unchanged
}

TEST_F(RangeCheck, LastNodeCanFailTheBlock) {
  // Column by column: node (23, 2) is the last one the check reads.
  Open([](int col, int row) { return col == 23 && row == 2 ? 8.0f : 1.0f; });
  SetIntvl(state_, 1);
  state_.currentBase = -3.0f;
  EXPECT_EQ(CheckZone(state_, 1, 0), 0);
  EXPECT_EQ(state_.currentBase, -3.0f);
}

TEST_F(RangeCheck, EmptyBlockTakesItsFirstNode) {
  // Each node's height spells its position: 223 is column 23, row 2.
  Open([](int col, int row) { return static_cast<float>(col + 100 * row); });
  SetIntvl(state_, 32);  // blocks 0.75 nodes wide: column block 0 is empty
  EXPECT_EQ(BlockOf(state_, 32, 0).lastCol, -1);
  EXPECT_EQ(CheckZone(state_, 32, 0), 1);
  EXPECT_EQ(state_.currentBase, 0.0f);
  // The last zone has column block 31 and row block 31: floor(31 * 0.75) = 23 and floor(31 *
  // 0.09375) = 2, one node each way.
  EXPECT_EQ(CheckZone(state_, 32, 32 * 32 - 1), 1);  // the single node (23, 2)
  EXPECT_EQ(state_.currentBase, 223.0f);
}

TEST_F(RangeCheck, RowsLastCellNeverCounts) {
  // Heights 1, 2 and 3 give a base of 2. With the 1000 of the extra cell included the check would
  // fail.
  Open([](int col, int) { return static_cast<float>(1 + col % 3); });
  SetIntvl(state_, 1);
  EXPECT_EQ(CheckZone(state_, 1, 0), 1);
  EXPECT_EQ(state_.currentBase, 2.0f);
}

TEST_F(RangeCheck, ZonesOutsideTheDivisionAreRefused) {
  Open([](int, int) { return 1.0f; });
  SetIntvl(state_, 2);
  state_.currentBase = 5.0f;
  // Zones run from 0 to n * n - 1, so 4 is the first one outside for n = 2 and 9 for n = 3.
  for (const auto& [n, zone] :
       std::vector<std::pair<int, int>>{{0, 0}, {-1, 0}, {2, 4}, {2, -1}, {3, 9}}) {
    EXPECT_EQ(CheckZone(state_, n, zone), 0) << n << " " << zone;
  }
  EXPECT_EQ(state_.currentBase, 5.0f);
}

TEST_F(RangeCheck, BlockSizeLeftFromAnotherSourceReadsNothingBeyondTheNodes) {
  Open([](int, int) { return 1.0f; });
  // CheckZone trusts the stored block size, which belongs to whichever source was there at the
  // last SetIntvl. An empty block normally takes its first node, but here that node can lie
  // outside the source, and then the check must refuse.
  state_.blockWidth = 100.0f;  // as SetIntvl(1) left it for a source of 100 columns
  state_.blockHeight = 50.0f;
  EXPECT_EQ(CheckZone(state_, 2, 1), 0);  // columns 100 ... 23
  EXPECT_EQ(CheckZone(state_, 2, 2), 0);  // rows 50 ... 2
  EXPECT_EQ(CheckZone(state_, 2, 0), 0);  // columns 0 ... 99 of 24
}

TEST_F(RangeCheck, UnreadableNodesFailTheCheck) {
  Open([](int, int) { return 1.0f; });
  std::vector<unsigned char> bytes = test::ReadBytes(dir_.Path("source.grd"));
  // Four bytes each for node (23, 2) and the extra cell behind it.
  bytes.resize(bytes.size() - 8);  // the last node and the row's extra cell are gone
  // Rewritten while the source is open: the counts in the state are still those read on opening,
  // so the check expects a node that is no longer there.
  dir_.Write("source.grd", bytes);
  SetIntvl(state_, 1);
  EXPECT_EQ(CheckZone(state_, 1, 0), 0);
  DisableTrnFile(state_, state_.source);
  EXPECT_EQ(CheckZone(state_, 1, 0), 0);  // no source at all
}

// A conversion driven by hand, for the cases where single calls matter.
class Conversion : public ::testing::Test {
 protected:
  void SetUp() override {
    grid_ = HundredByFifty();
    dir_.Write("source.grd", test::FloatGridBytes(grid_));
    cd_ = std::make_unique<CurrentDir>(dir_.path());
    // Kept apart from state_.source so that TearDown closes this handle even if a test changes the
    // state.
    source_ = EnableTrnFile(state_, dir_.Path("source.grd").c_str());
    ASSERT_GE(source_, 0);
  }
  void TearDown() override { DisableTrnFile(state_, source_); }

  // NewAGridFile and SecondPhaseWrite for n x n zones.
  std::int32_t Begin(const std::string& output, int n) {
    // The source is already open from SetUp, which the block size depends on. On return the output
    // holds prefix and zone count, so the next writes must be the bases. The handle is returned
    // unchecked, and callers assert on it.
    SetIntvl(state_, n);
    const std::int32_t handle = NewAGridFile(state_, output.c_str());
    std::int32_t rows, cols;
    SecondPhaseWrite(state_, n * n, n, &rows, &cols);
    return handle;
  }

  // Declared ahead of cd_ and therefore destroyed after it, so the object that made this directory
  // current goes before the directory does.
  TempDir dir_;
  FloatGrid grid_;
  std::unique_ptr<CurrentDir> cd_;
  CompressorState state_;
  std::int32_t source_ = -1;
};

TEST_F(Conversion, ScratchFileIsTheLibrarysOwn) {
  // A file with a plain temporary name that the conversion must neither use nor delete; its 15
  // bytes are checked at the end.
  dir_.Write("test.tmp", std::string("the user's file"));
  const std::int32_t output = Begin(dir_.Path("out.g1"), 2);
  ASSERT_GE(output, 0);
  const std::vector<std::string> scratch = ScratchFiles(dir_.path());
  ASSERT_EQ(scratch.size(), 1u);
  // The state keeps the full path, not just the name, which is what lets the file be deleted after
  // the current directory has changed.
  EXPECT_EQ(std::string(state_.scratchPath), dir_.Path(scratch[0]));

  // A second conversion in the same directory gets a file of its own.
  CompressorState other;
  ASSERT_GE(EnableTrnFile(other, dir_.Path("source.grd").c_str()), 0);
  const std::int32_t otherOutput = NewAGridFile(other, dir_.Path("other.g1").c_str());
  EXPECT_EQ(ScratchFiles(dir_.path()).size(), 2u);
  EXPECT_EQ(CloseAGridFile(other, otherOutput), 0);
  DisableTrnFile(other, other.source);

  // Closing deletes exactly that file, wherever the current directory is.
  TempDir elsewhere;
  elsewhere.Write(scratch[0], std::string("same name, other directory"));
  // With a bare file name, closing would now delete the namesake in this directory and leave the
  // real scratch file behind.
  std::filesystem::current_path(elsewhere.path());
  EXPECT_EQ(CloseAGridFile(state_, output), 0);
  EXPECT_EQ(ScratchFiles(dir_.path()), std::vector<std::string>{});
  EXPECT_TRUE(test::FileExists(elsewhere.Path(scratch[0])));
  EXPECT_EQ(Bytes(dir_.Path("test.tmp")).size(), 15u);
  EXPECT_EQ(state_.output, os::kNoHandle);
}

TEST_F(Conversion, FailingBlockGetsItsOwnMidRange) {
  // Zone 3's block (columns 50-99, rows 25-49) spans 10 m.
  grid_.Cell(99, 49) = 15.0f;
  dir_.Write("source.grd", test::FloatGridBytes(grid_));
  const std::int32_t output = Begin(dir_.Path("out.g1"), 2);
  EXPECT_EQ(WriteZoneTable(state_, 0, 2), 4);
  const float zoneZeroBase = state_.currentBase;
  // The failed check does not stop the zone from being written: WriteZoneTable works out the
  // mid-range itself rather than taking the current base, which still belongs to zone 0.
  EXPECT_EQ(CheckZone(state_, 2, 3), 0);
  EXPECT_EQ(WriteZoneTable(state_, 3, 2), 4);
  const float lowest = grid_.Cell(50, 25);
  EXPECT_EQ(state_.scratchBases.back(), static_cast<float>((double{lowest} + 15.0) * 0.5));
  EXPECT_EQ(state_.currentBase, zoneZeroBase);  // the check's rule for the current base holds
  CloseAGridFile(state_, output);
  const std::vector<unsigned char> bytes = Bytes(dir_.Path("out.g1"));
  // Room for two bases, those of zones 0 and 3. They stand in the order of the calls, not at a
  // place given by the zone number, so the second one is at 408 + 4 + 4 = 416.
  ASSERT_EQ(bytes.size(), 408u + 4 + 8);
  float written;
  std::memcpy(&written, bytes.data() + 416, 4);
  EXPECT_EQ(written, static_cast<float>((double{lowest} + 15.0) * 0.5));
}

TEST_F(Conversion, ZonesOutsideTheDivisionWriteNothing) {
  const std::int32_t output = Begin(dir_.Path("out.g1"), 2);
  for (const auto& [zone, n] : std::vector<std::pair<int, int>>{{4, 2}, {-1, 2}, {0, 0}, {0, -3}}) {
    EXPECT_EQ(WriteZoneTable(state_, zone, n), -1) << zone << " " << n;
  }
  // A refused zone must leave no base behind, since the cells would later be converted against it.
  EXPECT_TRUE(state_.scratchBases.empty());
  CloseAGridFile(state_, output);
  EXPECT_EQ(Bytes(dir_.Path("out.g1")).size(), 412u);  // prefix and zone count only
}

TEST_F(Conversion, CellsThatCannotBeConverted) {
  const std::int32_t output = Begin(dir_.Path("out.g1"), 2);
  // Without bases there is nothing to measure a height from, so the cell is refused rather than
  // written as some default.
  EXPECT_EQ(ProcessIntTable(state_, 0, 0), -1);  // no zone base written yet
  for (int z = 0; z < 4; ++z) ASSERT_EQ(WriteZoneTable(state_, z, 2), 4) << "zone " << z;
  ASSERT_EQ(ThirdPhaseWrite(state_, nullptr, nullptr), 4);
  EXPECT_EQ(ProcessIntTable(state_, 0, 0), 2);
  EXPECT_EQ(ProcessIntTable(state_, 100, 0), 2);  // the row's extra cell
  EXPECT_EQ(ProcessIntTable(state_, 101, 0), -1);
  EXPECT_EQ(ProcessIntTable(state_, -1, 0), -1);
  EXPECT_EQ(ProcessIntTable(state_, 0, 50), -1);
  EXPECT_EQ(ProcessIntTable(state_, 0, -1), -1);
  CloseAGridFile(state_, output);
  // Two cells of two bytes behind the separator; the refused calls, before and after them, added
  // nothing.
  EXPECT_EQ(Bytes(dir_.Path("out.g1")).size(), 408u + 4 + 16 + 4 + 4);
}

TEST_F(Conversion, ShortSourceFailsItsMissingCells) {
  std::vector<unsigned char> bytes = test::FloatGridBytes(grid_);
  // 100 nodes and the extra cell, four bytes each.
  bytes.resize(bytes.size() - 4 * 101);  // the last row is gone
  dir_.Write("short.grd", bytes);
  CoreCompressor api;
  const test::ConversionResults results =
      test::RunConversion(api, dir_.Path("short.grd"), dir_.Path("out.g1"), 2);
  // The lower two blocks, rows 25-49, need the missing row and fail; the upper two are complete.
  // The cells of rows 0 to 48 are still written, and the 101 of row 49 count as failed.
  EXPECT_EQ(results.checks, (std::vector<std::int32_t>{1, 1, 0, 0}));
  EXPECT_EQ(results.cellsWritten, 49 * 101);
  EXPECT_EQ(results.cellsFailed, 101);
  EXPECT_EQ(Bytes(dir_.Path("short.grd")), bytes);
}

TEST_F(Conversion, SourceShorterThanItsPrefix) {
  std::vector<unsigned char> bytes = test::FloatGridBytes(grid_);
  // Past the header, which ends at byte 96, but short of the 408 bytes of the prefix. The source
  // therefore opens, and the copy meets the end of the file.
  bytes.resize(200);
  dir_.Write("tiny.grd", bytes);
  CompressorState state;
  ASSERT_GE(EnableTrnFile(state, dir_.Path("tiny.grd").c_str()), 0);
  const std::int32_t output = NewAGridFile(state, dir_.Path("out.g1").c_str());
  ASSERT_GE(output, 0);
  CloseAGridFile(state, output);
  DisableTrnFile(state, state.source);
  EXPECT_EQ(Bytes(dir_.Path("out.g1")), bytes);  // what there was, nothing read past it
}

TEST_F(Conversion, OutputThatIsTheSourceIsRefused) {
  const std::vector<unsigned char> before = Bytes(dir_.Path("source.grd"));
  // A second name for the same file. Comparing paths would not notice it, so the refusal has to
  // rest on the identity of the file, and has to come before the output is emptied.
  std::filesystem::create_hard_link(dir_.Path("source.grd"), dir_.Path("alias.grd"));
  EXPECT_LT(NewAGridFile(state_, dir_.Path("source.grd").c_str()), 0);
  EXPECT_LT(NewAGridFile(state_, "source.grd"), 0);
  EXPECT_LT(NewAGridFile(state_, dir_.Path("alias.grd").c_str()), 0);
  EXPECT_EQ(state_.output, os::kNoHandle);
  EXPECT_EQ(Bytes(dir_.Path("source.grd")), before);
  EXPECT_EQ(ScratchFiles(dir_.path()), std::vector<std::string>{});
}

TEST_F(Conversion, ScratchFileThatCannotBeCreated) {
  test::SystemCallFaults faults;
  // Matches the scratch file's name but not out.g1, so the output itself still opens.
  faults.Inject({.call = test::Call::kOpen, .path = ".tmp"});
  const std::int32_t output = Begin(dir_.Path("out.g1"), 2);
  ASSERT_GE(output, 0);
  EXPECT_EQ(state_.scratch, os::kNoHandle);
  // The bases are needed again for the cells, so without a scratch file both the zone table and
  // the cells report failure, while closing still succeeds.
  EXPECT_EQ(WriteZoneTable(state_, 0, 2), -1);
  EXPECT_EQ(ProcessIntTable(state_, 0, 0), -1);
  EXPECT_EQ(CloseAGridFile(state_, output), 0);
  EXPECT_EQ(ScratchFiles(dir_.path()), std::vector<std::string>{});
  // The fixture's source is still open but does not count here, as it was opened before the faults
  // were set up.
  EXPECT_EQ(faults.OpenPaths(), std::vector<std::string>{});
}

// An output whose every write fails, as on a full device: the writes report
// it, the scratch file's do not fail with them.
TEST_F(Conversion, WriteFailuresAreReported) {
  test::SystemCallFaults faults;
  faults.Inject({.call = test::Call::kWrite, .path = "full.g1"});
  const std::int32_t output = Begin(dir_.Path("full.g1"), 2);
  // Creating the output succeeds even though its prefix cannot be written; a host learns of the
  // trouble from the later calls.
  ASSERT_GE(output, 0);
  EXPECT_EQ(WriteZoneTable(state_, 0, 2), 4);  // the scratch write succeeded
  // The first call whose result tells of the output: WriteZoneTable answers for the scratch file,
  // as shown above.
  EXPECT_EQ(ThirdPhaseWrite(state_, nullptr, nullptr), -1);
  EXPECT_EQ(ProcessIntTable(state_, 0, 0), -1);
  EXPECT_EQ(CloseAGridFile(state_, output), 0);
}

TEST_F(Conversion, CallsWithoutOpenFiles) {
  CompressorState idle;
  // Values that are not 0, so that the check below shows the count was really written.
  std::int32_t rows = 7, cols = 7;
  SecondPhaseWrite(idle, 4, 2, &rows, &cols);
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(ThirdPhaseWrite(idle, &rows, &cols), -1);
  EXPECT_EQ(WriteZoneTable(idle, 0, 2), -1);
  EXPECT_EQ(ProcessIntTable(idle, 0, 0), -1);
  EXPECT_EQ(CheckZone(idle, 1, 0), 0);
  EXPECT_EQ(CloseAGridFile(idle, -1), -1);
  EXPECT_LT(NewAGridFile(idle, nullptr), 0);
}

// Where the range check's blocks and the zone partition cover different
// cells, a cell can lie farther from its zone's base than an int16 holds:
// it is written held, as ever, and ProcessIntTable says so with -1.
TEST(Compression, ReportsCellsThatLoseTheirHeight) {
  using Cells = std::vector<std::pair<std::int32_t, std::int32_t>>;
  // The cells of one column from top to bottom, in the order in which a conversion going row by
  // row reports them.
  const auto column = [](std::int32_t col) {
    Cells cells;
    for (std::int32_t row = 0; row < 4; ++row) cells.emplace_back(col, row);
    return cells;
  };
  struct Case {
    const char* what;
    std::function<float(int col, int row)> height;
    std::int32_t n;
    float lastCell;  // the height of each row's extra cell, column 100
    Cells lost;
    std::int16_t heldAs = 0;  // what each lost cell holds
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // In units of 0.0001: 10 m against a base of 14 is -40000 and is held at -32768, while against
  // 13 it is -30000 and fits. The extra cell's 14 m over a base of 10 is 40000, held at 32766. The
  // NaN does not fail its block's check; it shows up when the cell is converted.
  const Case cases[] = {
      // Blocks: columns 0-49 and 50-99; partition: 0-48 and 49-100. Column
      // 49 passes block 0's check and is encoded against zone 1's base, 4 m
      // off.
      {"a block boundary", [](int col, int) { return col < 50 ? 10.0f : 14.0f; }, 2, 14.0f,
       column(49), -32768},
      {"a boundary within range",
       [](int col, int) { return col < 50 ? 10.0f : 13.0f; },
       2,
       13.0f,
       {}},
      // The row's extra cell lies in no block.
      {"the extra cell", [](int, int) { return 10.0f; }, 1, 14.0f, column(100), 32766},
      {"a NaN cell", [nan](int col, int row) { return col == 5 && row == 1 ? nan : 10.0f; }, 1,
       10.0f, Cells{{5, 1}}, 0},
      // Written as 0, which reads back as the base: the conversion's own
      // rule, not a held cell.
      {"a height below 1e-10",
       [](int col, int row) { return col == 3 && row == 0 ? 0.0f : 2.0f; },
       1,
       2.0f,
       {}},
  };
  TempDir dir;
  CurrentDir cd(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FloatGrid grid = test::MakeFloatGrid(FixtureGeometry{100, 4, 0.0f, 1.0f, 0.0f, 1.0f}, c.height);
    // Sets the extra cells apart from the height function, because the range check never sees them
    // and they can be out of range on their own.
    for (int row = 0; row < 4; ++row) grid.Cell(100, row) = c.lastCell;
    dir.Write("source.grd", test::FloatGridBytes(grid));
    CoreCompressor api;
    const test::ConversionResults results =
        test::RunConversion(api, dir.Path("source.grd"), dir.Path("out.g1"), c.n);
    // Every zone passes the range check, as the loop of a host demands.
    EXPECT_EQ(results.checks, std::vector<std::int32_t>(c.n * c.n, 1));
    EXPECT_EQ(results.failedCells, c.lost);
    // Every cell is counted once, as written or as failed, although a lost cell is present in the
    // file too.
    EXPECT_EQ(results.cellsWritten + results.cellsFailed, 101 * 4);
    // Every cell is written, the lost ones held as before.
    const std::vector<unsigned char> out = Bytes(dir.Path("out.g1"));
    ASSERT_EQ(out.size(), 408u + 4 + 4u * c.n * c.n + 4 + 2 * 101 * 4);
    for (const auto& [col, row] : c.lost) {
      // Prefix, zone count, bases and separator, then the cells row by row with 101 to a row. Cell
      // (49, 1) for n = 2 is at 432 + 2 * 150 = 732.
      const std::size_t at = 408 + 4 + 4 * c.n * c.n + 4 + 2 * (row * 101 + col);
      // Low byte first. The bytes 00 and 80 make 32768, which the cast turns into -32768.
      EXPECT_EQ(static_cast<std::int16_t>(out[at] | (out[at + 1] << 8)), c.heldAs);
    }
  }
}

}  // namespace
}  // namespace hovra
