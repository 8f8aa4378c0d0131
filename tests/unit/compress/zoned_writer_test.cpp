// The zoned grid file in large writes against the compressor's calling
// sequence: the same bytes, on grids whose blocks pass and fail, whose cells
// saturate the int16 range, and whose heights hold NaNs, infinities, signed
// zeros and heights below 1e-10 m, for every zone count from one up to
// beyond the node counts (empty blocks).
#include "hovra/compress/zoned_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "support/conversion.h"
#include "support/grid_writer.h"
#include "support/temp_dir.h"

namespace hovra {
namespace {

using test::FixtureGeometry;
using test::FloatGrid;
using test::TempDir;

// One case of the byte comparison: a grid and the name a failure reports. Sources builds the
// cases, and the first test runs each of them through every zone count.
struct Source {
  const char* what;
  FloatGrid grid;
};

// Heights for every cell, the rows' extra cells included.
FloatGrid Heights(const FixtureGeometry& g, std::uint32_t seed,
                  float (*height)(std::mt19937& random, int col, int row)) {
  // A generator seeded afresh on each call makes a grid the same in every run. The draws go row by
  // row, so changing the loop order below would change the random grids.
  std::mt19937 random(seed);
  FloatGrid grid = test::MakeFloatGrid(g, [](int, int) { return 0.0f; });
  for (int row = 0; row < g.rows; ++row) {
    // The bound is inclusive because each row holds columns + 1 cells: 30 columns and 20 rows make
    // 31 * 20 = 620 cells.
    for (int col = 0; col <= g.columns; ++col) grid.Cell(col, row) = height(random, col, row);
  }
  return grid;
}

std::vector<Source> Sources() {
  std::vector<Source> sources;
  sources.push_back(
      {"smooth",
       Heights({30, 20, -80.0f, 0.25f, 30.0f, 0.25f}, 1, [](std::mt19937&, int col, int row) {
         return static_cast<float>(20.0 * std::sin(col * 0.2) + 9.0 * std::cos(row * 0.3));
       })});
  // Heights run from 0 to 19.99 m, while int16 offsets of 0.0001 m span only about 6.55 m. A block
  // holding both ends has its mid-range near 10 m and offsets near 100000 units, far past 32767.
  sources.push_back({"noisy, saturating", Heights({25, 9, 0.0f, 1.0f, 0.0f, 1.0f}, 2,
                                                  [](std::mt19937& random, int, int) {
                                                    return static_cast<float>(random() % 2000) *
                                                           0.01f;
                                                  })});
  sources.push_back(
      {"odd heights",
       Heights({23, 7, 5.0f, 0.5f, 5.0f, 0.5f}, 3, [](std::mt19937& random, int, int) {
         // 3.0 and 2.5 stand twice, so each is drawn twice as often as the others and equal finite
         // heights meet in a block more often.
         const float odd[] = {0.0f,   -0.0f,    std::nanf(""), INFINITY, -INFINITY,
                              5e-11f, -5e-11f,  1e10f,         3.0f,     3.0f,
                              -3.0f,  32766.0f, -4.0f,         2.5f,     2.5f};
         return odd[random() % std::size(odd)];
       })});
  // The two zeros compare equal but differ in their sign bit, a difference that a comparison of
  // the files' bytes can show and one of values cannot.
  FloatGrid zeros = Heights({24, 5, 0.0f, 1.0f, 0.0f, 1.0f}, 4, [](std::mt19937& random, int, int) {
    return random() % 2 == 0 ? 0.0f : -0.0f;
  });
  zeros.Cell(0, 0) = std::nanf("");  // a NaN first in a block is its base
  sources.push_back({"signed zeros and a NaN first", zeros});
  // Offsets from a base near 10 m (the mid-range of 6.7 and 13.3) on both
  // sides of where cells are held, at -32769 and 32767 units.
  sources.push_back(
      {"offsets at the holding limits",
       Heights({40, 6, 0.0f, 1.0f, 0.0f, 1.0f}, 6, [](std::mt19937& random, int, int) {
         // In units of 0.0001 m from 10 m, the entries after the first two are -32769, -32768.5,
         // -32768, -32767.5, 32766, 32766.5, 32767 and 32767.5. The halves test the rounding next
         // to each limit. A block needs both 6.7 and 13.3 for its mid-range to be 10.
         const float near[] = {6.7f,
                               13.3f,
                               10.0f - 3.2769f,
                               10.0f - 3.27685f,
                               10.0f - 3.2768f,
                               10.0f - 3.27675f,
                               10.0f + 3.2766f,
                               10.0f + 3.27665f,
                               10.0f + 3.2767f,
                               10.0f + 3.27675f};
         return near[random() % std::size(near)];
       })});
  sources.push_back({"a step between the last two columns",
                     Heights({22, 4, 0.0f, 1.0f, 0.0f, 1.0f}, 5, [](std::mt19937&, int col, int) {
                       // Column 21 is the last of 22 and column 22 is the extra cell, so both are
                       // 17 m. A block with both heights has its mid-range at 13.5 m and offsets
                       // of 35000 units either way, which int16 cannot hold.
                       return col >= 21 ? 17.0f : 10.0f;
                     })});
  return sources;
}

TEST(ZonedWriter, WritesWhatTheCallingSequenceWrites) {
  TempDir dir;
  // Locals are destroyed in reverse order, so cd must stay declared after dir to end before the
  // directory it names is gone.
  const test::CurrentDir cd(dir.path());
  for (const Source& source : Sources()) {
    dir.Write("source.grd", test::FloatGridBytes(source.grid));
    // The same cells as a caller holds them, row by row.
    FloatGrid copy = source.grid;
    std::vector<float> held;
    for (std::int32_t row = 0; row < copy.geometry.rows; ++row) {
      for (std::int32_t col = 0; col <= copy.geometry.columns; ++col) {
        held.push_back(copy.Cell(col, row));
      }
    }
    // Two more than the larger node count also exceeds the columns + 1 cells of a row: for 30 by
    // 20 nodes, n reaches 32 against 31 cells.
    const int most = std::max(source.grid.geometry.columns, source.grid.geometry.rows) + 2;
    for (std::int32_t n = 1; n <= most; ++n) {
      SCOPED_TRACE(testing::Message() << source.what << ", n = " << n);
      test::CoreCompressor api;
      const test::ConversionResults sequence =
          test::RunConversion(api, dir.Path("source.grd"), dir.Path("sequence.g1"), n);
      ZonedWrite result;
      std::string error;
      // An assertion, not an expectation, since the comparisons below read the file this call
      // writes.
      ASSERT_TRUE(WriteZonedGridFile(dir.Path("source.grd").c_str(), dir.Path("fast.g1").c_str(), n,
                                     result, error))
          << error;
      // Every cell is written; those the sequence reports lost are the
      // writer's held cells.
      EXPECT_EQ(sequence.cellsWritten + sequence.cellsFailed,
                std::int64_t{source.grid.geometry.columns + 1} * source.grid.geometry.rows);
      EXPECT_EQ(sequence.cellsFailed, result.heldCells);
      const std::vector<unsigned char> expected = test::ReadBytes(dir.Path("sequence.g1"));
      ASSERT_EQ(test::ReadBytes(dir.Path("fast.g1")), expected);
      EXPECT_EQ(result.bytes, expected.size());
      // The overload that takes the cells must give the same file and the same counts as the one
      // that reads them from the source.
      ZonedWrite fromHeld;
      ASSERT_TRUE(WriteZonedGridFile(dir.Path("source.grd").c_str(), dir.Path("held.g1").c_str(), n,
                                     held, fromHeld, error))
          << error;
      ASSERT_EQ(test::ReadBytes(dir.Path("held.g1")), expected);
      EXPECT_EQ(fromHeld.heldCells, result.heldCells);
      EXPECT_EQ(fromHeld.firstFailingZone, result.firstFailingZone);
      EXPECT_EQ(fromHeld.failingZones, result.failingZones);
      std::int32_t failing = 0;
      std::int32_t first = -1;
      for (std::size_t z = 0; z < sequence.checks.size(); ++z) {
        // Any check other than 1 counts as a failing zone. Checks of 1, 0, 1, 0 give failing = 2
        // and first = 1, counted from zero; first stays -1 when all pass.
        if (sequence.checks[z] == 1) continue;
        ++failing;
        if (first < 0) first = static_cast<std::int32_t>(z);
      }
      EXPECT_EQ(result.failingZones, failing);
      EXPECT_EQ(result.firstFailingZone, first);
    }
  }
}

TEST(ZonedWriter, RefusesWhatItCannotWrite) {
  TempDir dir;
  FloatGrid grid = test::MakeFloatGrid({24, 4, 0.0f, 1.0f, 0.0f, 1.0f},
                                       [](int col, int) { return static_cast<float>(col); });
  std::vector<unsigned char> bytes = test::FloatGridBytes(grid);
  dir.Write("source.grd", bytes);
  // One byte less leaves the last cell incomplete.
  bytes.resize(bytes.size() - 1);
  dir.Write("short.grd", bytes);
  dir.MakeDir("folder");
  struct Case {
    const char* what;
    std::string source, output;
    std::int32_t n;
    const char* message;
  };
  // The two zone counts lie just outside the accepted range. 46340 squared is 2147395600, which
  // fits a signed 32-bit integer; 46341 squared is 2147488281, which does not.
  const Case cases[] = {
      {"no zones", dir.Path("source.grd"), dir.Path("out.g1"), 0, "1 ... 46340"},
      {"too many zones", dir.Path("source.grd"), dir.Path("out.g1"), 46341, "1 ... 46340"},
      {"missing source", dir.Path("missing.grd"), dir.Path("out.g1"), 2, "cannot be opened"},
      {"short source", dir.Path("short.grd"), dir.Path("out.g1"), 2, "shorter"},
      {"output is the source", dir.Path("source.grd"), dir.Path("source.grd"), 2, "source itself"},
      {"output is a directory", dir.Path("source.grd"), dir.Path("folder"), 2, "cannot be created"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZonedWrite result;
    // Fresh for each case, so a message left by an earlier refusal cannot satisfy the search
    // below.
    std::string error;
    EXPECT_FALSE(WriteZonedGridFile(c.source.c_str(), c.output.c_str(), c.n, result, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  {
    // Held cells that are not the source's: one too few.
    SCOPED_TRACE("held cells of another grid");
    // The source has 24 columns and 4 rows, so 25 * 4 = 100 cells with the extra ones; 99 are
    // given.
    const std::vector<float> held(25 * 4 - 1, 1.0f);
    ZonedWrite result;
    std::string error;
    EXPECT_FALSE(WriteZonedGridFile(dir.Path("source.grd").c_str(), dir.Path("out.g1").c_str(), 2,
                                    held, result, error));
    EXPECT_NE(error.find("not the source's"), std::string::npos) << error;
  }
  // A refusal must leave the source as it was, above all where the output path is the source:
  // opening the output for writing before that check would empty it.
  EXPECT_EQ(test::ReadBytes(dir.Path("source.grd")), test::FloatGridBytes(grid));
}

}  // namespace
}  // namespace hovra
