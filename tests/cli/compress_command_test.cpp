#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "cli/compress/float_source.h"
#include "cli/compress/read_back.h"
#include "cli/compress/read_back_in_memory.h"
#include "cli/compress/zone_screen.h"
#include "cli/staging/progress_bar.h"
#include "hovra/conversion/grid_conversion.h"
#include "hovra/format/grid_format.h"
#include "hovra/format/records.h"
#include "hovra/format/zoned_reader.h"
#include "hovra/lookup/initialise.h"
#include "hovra/platform/platform.h"
#include "support/conversion.h"
#include "support/convert_fixtures.h"
#include "support/grid_writer.h"
#include "support/temp_dir.h"

namespace hovra::cli {
namespace {

using test::CommandRun;
using test::CurrentDir;
using test::FixtureGeometry;
using test::TempDir;

CommandRun Compress(const std::vector<std::string>& args) {
  return test::RunCommand(kCompressCommand, args);
}

// The number after `label` in the command's output.
long long Reported(const std::string& out, const std::string& label) {
  const std::size_t at = out.find(label);
  return at == std::string::npos ? -1 : std::atoll(out.c_str() + at + label.size());
}

// Whether every zone of the n x n division passes the core's range check.
bool AllPass(const std::string& source, std::int32_t n) {
  test::CoreCompressor api;
  const std::int32_t h = api.EnableTrnFile(source.c_str());
  api.SetIntvl(n);
  bool all = true;
  for (std::int32_t z = 0; z < n * n && all; ++z) all = api.CheckZone(n, z) == 1;
  api.DisableTrnFile(h);
  return all;
}

// The largest difference between the float source's nodes and the zoned
// file's, read through the core's ReadNodeHt one node at a time.
double LargestNodeError(const test::FloatGrid& source, const std::string& zoned) {
  const std::vector<unsigned char> bytes = test::ReadBytes(zoned);
  CatalogueRecord record;
  record.header = DecodeGridHeader(bytes.data() + kHeaderOffset);
  const std::size_t prefix = 4 * static_cast<std::size_t>(record.header.columnCount) + 8;
  record.zoneCount = static_cast<std::int32_t>(bytes[prefix] | bytes[prefix + 1] << 8 |
                                               bytes[prefix + 2] << 16 | bytes[prefix + 3] << 24);
  const os::Handle file = os::OpenExisting(zoned.c_str());
  double largest = 0.0;
  test::FloatGrid copy = source;
  for (int row = 0; row < record.header.rowCount; ++row) {
    for (int col = 0; col < record.header.columnCount; ++col) {
      const float got = ReadNodeHt(file, record, col, row);
      largest = std::max(largest, std::fabs(double{got} - double{copy.Cell(col, row)}));
    }
  }
  os::Close(file);
  return largest;
}

// Writes `grid` as src.grd of `dir` and holds its cells as the compress
// command reads them.
HeldGrid WriteAndHold(const TempDir& dir, const test::FloatGrid& grid) {
  dir.Write("src.grd", test::FloatGridBytes(grid));
  HeldGrid held;
  std::uint64_t size = 0;
  std::string error;
  EXPECT_TRUE(CheckFloatSource(dir.Path("src.grd"), held.header, size, error)) << error;
  EXPECT_TRUE(ReadFloatCells(dir.Path("src.grd"), held.header, held.cells));
  return held;
}

// A smooth surface of some 30 m relief on 60 x 40 nodes.
test::FloatGrid Smooth() {
  return test::MakeFloatGrid(FixtureGeometry{60, 40, 5.0f, 0.25f, 45.0f, 0.25f}, [](int c, int r) {
    return static_cast<float>(40.0 + 15.0 * std::sin(c * 0.1) + 0.3 * r);
  });
}

TEST(CompressCommand, ChoosesTheSmallestPassingZoneCount) {
  TempDir dir;
  CurrentDir cd(dir.path());
  const test::FloatGrid grid = Smooth();
  dir.Write("src.grd", test::FloatGridBytes(grid));
  const CommandRun run = Compress({dir.Path("src.grd"), dir.Path("G03U0001.G1")});
  ASSERT_EQ(run.status, 0) << run.err;
  const long long n = Reported(run.out, "n = ");
  ASSERT_GT(n, 1) << run.out;
  // Every smaller n fails the range check, or gives a file that does not read
  // back; the command read back each of the latter in memory, and wrote only
  // the one it chose.
  int writes = 1;
  for (std::int32_t m = 1; m < n; ++m) {
    if (!AllPass(dir.Path("src.grd"), m)) continue;
    ++writes;
    test::CoreCompressor api;
    test::RunConversion(api, dir.Path("src.grd"), dir.Path("smaller.g1"), m);
    EXPECT_GT(LargestNodeError(grid, dir.Path("smaller.g1")), 0.0001 + 4e-6) << m;
  }
  EXPECT_TRUE(AllPass(dir.Path("src.grd"), static_cast<std::int32_t>(n)));
  EXPECT_EQ(Reported(run.out, "read back in memory: "), writes);
  EXPECT_EQ(Reported(run.out, "written and read back: "), 1);
  dir.Remove("smaller.g1");

  // The file is the library's conversion under that n, byte for byte.
  test::CoreCompressor api;
  test::RunConversion(api, dir.Path("src.grd"), dir.Path("expected.g1"),
                      static_cast<std::int32_t>(n));
  const std::vector<unsigned char> written = test::ReadBytes(dir.Path("G03U0001.G1"));
  EXPECT_EQ(written, test::ReadBytes(dir.Path("expected.g1")));
  EXPECT_LE(LargestNodeError(grid, dir.Path("G03U0001.G1")), 0.0001 + 4e-6);

  EXPECT_EQ(Reported(run.out, "size: "),
            static_cast<long long>(test::ReadBytes(dir.Path("src.grd")).size()));
  EXPECT_EQ(Reported(run.out, "source, "), static_cast<long long>(written.size()));
  EXPECT_NE(run.out.find("ratio: "), std::string::npos);
  EXPECT_EQ(run.err.find('\r'), std::string::npos) << "no progress bar off a terminal";
}

// Every height within the range check's reach of its zone's base reads back
// within the tolerance, however close its offset falls below a whole unit:
// the float nearest 0.0001 is 2.53e-12 short, 8.3e-8 m over 32767 units.
TEST(ReadBackTolerance, HoldsEveryHeightWithinRangeOfItsBase) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> base(-100.0f, 100.0f);
  std::uniform_real_distribution<float> offset(-3.2765f, 3.2765f);
  // A pair found by a global grid: 0.977 m apart, 9769.99998 units.
  EXPECT_LE(
      std::fabs(conversion::ReadBackHeight(-2.094926357269287f, -3.0719263553619385f) -
                -2.094926357269287),
      ReadBackTolerance(conversion::ReadBackHeight(-2.094926357269287f, -3.0719263553619385f)));
  int beyond = 0;
  for (int i = 0; i < 1000000; ++i) {
    const float b = base(random);
    const float v = b + offset(random);
    const float got = conversion::ReadBackHeight(v, b);
    if (std::fabs(double{got} - double{v}) > ReadBackTolerance(got)) ++beyond;
  }
  EXPECT_EQ(beyond, 0);
}

// The kernel over many nodes gives each node's ReadBackHeight bit for bit
// and the largest miss, vector lanes and the heights they leave to the
// one-node path alike: awkward heights and bases (NaN, infinities, signed
// zeros, heights below 1e-10 m, saturated cells, sums beyond float's range)
// among ordinary ones, at every offset and length.
TEST(ReadBackHeights, GiveEachNodesReadBackHeightAndTheLargestMiss) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float big = std::numeric_limits<float>::max();
  const std::pair<float, float> awkward[] = {
      {nan, 1.0f},      {1.0f, nan},        {inf, 0.0f},         {-inf, 2.0f},
      {3.0f, inf},      {0.0f, -0.0f},      {-0.0f, -0.0f},      {5e-11f, 4.0f},
      {-1e-40f, -3.0f}, {3.3f, 0.0f},       {-3.3f, 0.0f},       {big, big},
      {-big, -big},     {big, big - 3e31f}, {1e6f, 1e6f + 0.5f}, {-0.00003f, -0.0f},
  };
  std::mt19937 random(5);
  std::uniform_real_distribution<float> base(-100.0f, 100.0f);
  std::uniform_real_distribution<float> offset(-3.4f, 3.4f);
  std::uniform_int_distribution<int> pick(0, 9);
  std::vector<float> heights(300);
  std::vector<float> bases(heights.size());
  for (std::size_t i = 0; i < heights.size(); ++i) {
    if (pick(random) == 0) {
      const auto& a = awkward[i % std::size(awkward)];
      heights[i] = a.first;
      bases[i] = a.second;
    } else {
      bases[i] = base(random);
      heights[i] = bases[i] + offset(random);
    }
  }
  const auto bits = [](float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
  };
  for (std::size_t first = 0; first < 9; ++first) {
    for (std::size_t count = 0; first + count <= heights.size(); count += 1 + count / 4) {
      SCOPED_TRACE(testing::Message() << "nodes " << first << " + " << count);
      std::vector<float> read(count, -1.0f);
      const double worst = conversion::ReadBackHeights(heights.data() + first, bases.data() + first,
                                                       count, read.data());
      double want = 0.0;
      for (std::size_t i = 0; i < count; ++i) {
        const float one = conversion::ReadBackHeight(heights[first + i], bases[first + i]);
        ASSERT_EQ(bits(read[i]), bits(one)) << "node " << first + i;
        const double miss = std::fabs(double{one} - double{heights[first + i]});
        want = std::max(want, std::isnan(miss) ? INFINITY : miss);
      }
      ASSERT_EQ(worst, want);
    }
  }
}

// The largest difference of pairs, each pair's folded into what a column
// held, and the first pair beyond a limit, as scalar code computes them, NaN
// counting as infinitely far, at every offset and length.
TEST(LargestDifference, IsTheScalarOnesOverEveryRun) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::mt19937 random(9);
  std::uniform_real_distribution<float> height(-110.0f, 90.0f);
  std::vector<float> a(200);
  std::vector<float> b(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    a[i] = height(random);
    b[i] = i % 37 == 5 ? nan : i % 23 == 7 ? -a[i] : a[i] + 0.01f * static_cast<float>(i % 11);
  }
  for (std::size_t first = 0; first < 9; ++first) {
    for (std::size_t count = 0; first + count <= a.size(); count += 1 + count / 4) {
      SCOPED_TRACE(testing::Message() << "pairs " << first << " + " << count);
      double want = 0.0;
      std::vector<double> folded(count);
      std::vector<double> wantFolded(count);
      for (std::size_t i = 0; i < count; ++i) {
        const double d = std::fabs(double{a[first + i]} - double{b[first + i]});
        const double each = std::isnan(d) ? INFINITY : d;
        want = std::max(want, each);
        folded[i] = 3.0 * static_cast<double>(i % 3);
        wantFolded[i] = std::max(folded[i], each);
      }
      ASSERT_EQ(conversion::LargestDifference(a.data() + first, b.data() + first, count), want);
      conversion::FoldDifferences(a.data() + first, b.data() + first, count, folded.data());
      ASSERT_EQ(folded, wantFolded);
      for (const double limit : {-1.0, 0.0, 0.05, 0.1, 1.0, 300.0}) {
        std::size_t beyond = 0;
        while (beyond < count &&
               std::fabs(double{a[first + beyond]} - double{b[first + beyond]}) <= limit) {
          ++beyond;
        }
        ASSERT_EQ(
            conversion::FirstDifferenceBeyond(a.data() + first, b.data() + first, count, limit),
            beyond)
            << "limit " << limit;
      }
    }
  }
}

// The first height that is not finite, and the running extremes of a row's
// blocks, as scalar code finds them, at every offset, length and division.
TEST(ScanKernels, AreTheScalarOnesOverEveryRun) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> height(-110.0f, 90.0f);
  std::vector<float> cells(120);
  for (float& v : cells) v = height(random);
  for (const float odd : {NAN, INFINITY, -INFINITY}) {
    for (std::size_t at = 0; at <= cells.size(); ++at) {
      std::vector<float> row = cells;
      if (at < row.size()) row[at] = odd;
      if (at + 7 < row.size()) row[at + 7] = odd;
      for (std::size_t count = 0; count <= row.size(); count += 1 + count / 8) {
        SCOPED_TRACE(testing::Message() << odd << " at " << at << ", " << count << " heights");
        ASSERT_EQ(conversion::FirstNonFinite(row.data(), count), std::min(at, count));
      }
    }
  }
  for (const std::int32_t columns : {22, 57, 119}) {
    for (std::int32_t n = 1; n <= columns + 2; n += 1 + n / 5) {
      SCOPED_TRACE(testing::Message() << columns << " columns, n = " << n);
      const conversion::AxisDivision cols = conversion::DivideAxis(columns, n);
      const std::size_t blocks = cols.first.size();
      std::vector<float> high(blocks), low(blocks), wantHigh(blocks), wantLow(blocks);
      for (std::size_t b = 0; b < blocks; ++b) {
        // Open extremes on some blocks, extremes from earlier rows on others.
        high[b] = b % 3 == 0 ? -INFINITY : 80.0f - static_cast<float>(b);
        low[b] = b % 3 == 0 ? INFINITY : -100.0f + static_cast<float>(b);
        wantHigh[b] = high[b];
        wantLow[b] = low[b];
        for (std::int64_t col = cols.first[b]; col <= cols.last[b]; ++col) {
          wantHigh[b] = std::max(wantHigh[b], cells[static_cast<std::size_t>(col)]);
          wantLow[b] = std::min(wantLow[b], cells[static_cast<std::size_t>(col)]);
        }
      }
      conversion::FoldBlockExtremes(cells.data(), cols, high.data(), low.data());
      ASSERT_EQ(high, wantHigh);
      ASSERT_EQ(low, wantLow);
    }
  }
}

// The read-back decided in memory is the written file's, node for node:
// the same failures, largest error and worst node, for grids and zone
// counts that pass and that fail (block edges off the partition's, heights
// the compressor writes as their zone's base, saturated cells).
TEST(ReadBackInMemory, GivesWhatTheWrittenFileReadsBack) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> noise(-2.0f, 2.0f);
  std::vector<float> rough(30 * 12);
  for (float& v : rough) v = noise(random);
  const struct {
    const char* what;
    FixtureGeometry geometry;
    std::function<float(int, int)> height;
    int zeros;  // nodes of height 0
  } grids[] = {
      {"smooth", FixtureGeometry{60, 40, 5.0f, 0.25f, 45.0f, 0.25f},
       [](int c, int r) { return static_cast<float>(40.0 + 15.0 * std::sin(c * 0.1) + 0.3 * r); },
       0},
      {"a 7 m step at column 50", FixtureGeometry{100, 6, 0.0f, 0.1f, 0.0f, 0.1f},
       [](int c, int r) { return static_cast<float>(c < 50 ? 0.5 + 0.01 * r : 7.5 + 0.01 * r); },
       0},
      {"rough", FixtureGeometry{30, 12, 0.0f, 1.0f, 0.0f, 1.0f},
       [&](int c, int r) { return 2.0f + rough[r * 30 + c]; }, 0},
      {"rough, with heights of 0", FixtureGeometry{30, 12, 0.0f, 1.0f, 0.0f, 1.0f},
       [&](int c, int r) { return c == 7 && r == 3 ? 0.0f : 20.0f + rough[r * 30 + c]; }, 1},
  };
  TempDir dir;
  for (const auto& g : grids) {
    const HeldGrid held = WriteAndHold(dir, test::MakeFloatGrid(g.geometry, g.height));
    std::string error;
    for (const std::int32_t n : {1, 2, 3, 5, 8, 13, 26, 51, 61}) {
      SCOPED_TRACE(testing::Message() << g.what << ", n = " << n);
      std::int32_t failing = -1;
      ASSERT_TRUE(
          conversion::WriteZonedGrid(dir.Path("src.grd"), dir.Path("out.g1"), n, failing, error))
          << error;
      ProgressBar none = MakeProgressBar(nullptr, false, "", 0);
      ReadBackResult written;
      ASSERT_TRUE(ReadBack(dir.Path("out.g1"), dir.Path("src.grd"), held.header, held.cells, none,
                           written, error))
          << error;
      const ReadBackResult memory = ReadBackInMemory(held, n, false);
      EXPECT_EQ(memory.failures, written.failures);
      EXPECT_EQ(memory.largestError, written.largestError);
      EXPECT_EQ(memory.worstCol, written.worstCol);
      EXPECT_EQ(memory.worstRow, written.worstRow);
      EXPECT_EQ(memory.zoneCount, written.zoneCount);
      const ReadBackResult first = ReadBackInMemory(held, n, true);
      EXPECT_EQ(first.failures, written.failures > 0 ? 1 : 0);
      // The quick check of the nodes next to block edges finds a miss only
      // where there is one, and, when every block passes the range check,
      // every miss there is (heights of 0 aside, which read back as their
      // zone's base wherever they lie).
      const bool edgeMiss = EdgeNodeMisses(held, n);
      if (edgeMiss) {
        EXPECT_GT(written.failures, 0);
      }
      ZoneScreen screen = MakeZoneScreen(held);
      const bool screened = ScreenPasses(screen, n);
      if (g.zeros == 0 && screened) {
        EXPECT_EQ(edgeMiss, written.failures > 0);
      }
      // The bases taken from the extremes the passing scan kept read back
      // as those of a pass of their own.
      if (screened && screen.passed.n == n) {
        const ReadBackResult kept = ReadBackInMemory(held, n, false, &screen.passed);
        EXPECT_EQ(kept.failures, written.failures);
        EXPECT_EQ(kept.largestError, written.largestError);
        EXPECT_EQ(kept.worstCol, written.worstCol);
        EXPECT_EQ(kept.worstRow, written.worstRow);
      }
    }
  }
}

TEST(CompressCommand, MovesPastZoneCountsWhoseFileFailsTheReadBack) {
  // Columns 0-49 near 0 m, 50-99 at 7 m. Two blocks per axis pass the range
  // check (columns 0-49 and 50-99), but the zones that cells are encoded
  // against put column 49 with the 7 m zone, 7 m from its height: the file
  // fails its read-back, and so do other counts whose block edge falls on
  // column 50.
  TempDir dir;
  CurrentDir cd(dir.path());
  const test::FloatGrid grid = test::MakeFloatGrid(
      FixtureGeometry{100, 6, 0.0f, 0.1f, 0.0f, 0.1f},
      [](int c, int r) { return static_cast<float>(c < 50 ? 0.5 + 0.01 * r : 7.5 + 0.01 * r); });
  dir.Write("src.grd", test::FloatGridBytes(grid));
  ASSERT_TRUE(AllPass(dir.Path("src.grd"), 2));

  const CommandRun two = Compress({dir.Path("src.grd"), dir.Path("out.g1"), "--zones", "2"});
  EXPECT_EQ(two.status, 1);
  EXPECT_NE(two.err.find("read back beyond 0.0001 m"), std::string::npos) << two.err;
  EXPECT_NE(two.err.find("column 49"), std::string::npos) << two.err;
  EXPECT_FALSE(test::FileExists(dir.Path("out.g1")));

  const CommandRun chosen = Compress({dir.Path("src.grd"), dir.Path("out.g1")});
  ASSERT_EQ(chosen.status, 0) << chosen.err;
  EXPECT_GT(Reported(chosen.out, "n = "), 2);
  EXPECT_GT(Reported(chosen.out, "read back in memory: "), 1) << chosen.out;
  EXPECT_EQ(Reported(chosen.out, "written and read back: "), 1) << chosen.out;
  EXPECT_LE(LargestNodeError(grid, dir.Path("out.g1")), 0.0001 + 1e-6);
  // Only the source and the output are left: no staging or scratch file.
  EXPECT_EQ(test::DirEntries(dir.path()).size(), 2u);
}

TEST(CompressCommand, SeparatesEveryNodeWhenNothingCoarserHolds) {
  // Neighbours 7 m apart everywhere: only one-node blocks pass the range
  // check. Under n = C (24) a row's last two nodes still share the zone they
  // are encoded against, so that file fails its read-back and no old file
  // is touched; n = C + 1 gives every node a zone of its own.
  TempDir dir;
  CurrentDir cd(dir.path());
  const test::FloatGrid grid =
      test::MakeFloatGrid(FixtureGeometry{24, 24, 0.0f, 1.0f, 0.0f, 1.0f},
                          [](int c, int r) { return (c + r) % 2 == 0 ? 0.5f : 7.5f; });
  dir.Write("src.grd", test::FloatGridBytes(grid));
  dir.Write("out.g1", std::string("older"));
  const CommandRun n24 =
      Compress({dir.Path("src.grd"), dir.Path("out.g1"), "--force", "--zones", "24"});
  EXPECT_EQ(n24.status, 1);
  EXPECT_NE(n24.err.find("with 24 zones per axis"), std::string::npos) << n24.err;
  EXPECT_NE(n24.err.find("column 23, row 0"), std::string::npos) << n24.err;
  EXPECT_EQ(test::ReadBytes(dir.Path("out.g1")).size(), 5u) << "the old file stays";
  EXPECT_EQ(test::DirEntries(dir.path()).size(), 2u);

  const CommandRun chosen = Compress({dir.Path("src.grd"), dir.Path("out.g1"), "--force"});
  ASSERT_EQ(chosen.status, 0) << chosen.err;
  EXPECT_EQ(Reported(chosen.out, "n = "), 25);
  EXPECT_LE(LargestNodeError(grid, dir.Path("out.g1")), 0.0001 + 4e-6);

  const CommandRun given = Compress({dir.Path("src.grd"), dir.Path("new.g1"), "--zones", "3"});
  EXPECT_EQ(given.status, 1);
  EXPECT_NE(given.err.find("zone 0 fails the range check"), std::string::npos) << given.err;
  EXPECT_FALSE(test::FileExists(dir.Path("new.g1")));
}

TEST(CompressCommand, SaysWhyASteepGridGrowsAndWhatTheReadBackAllows) {
  // Neighbours 7 m apart: every node a zone of its own, 41 x 41 zones for
  // 40 x 40 nodes, a file larger than its source. A smooth grid shrinks.
  TempDir dir;
  CurrentDir cd(dir.path());
  const test::FloatGrid steep =
      test::MakeFloatGrid(FixtureGeometry{40, 40, 0.0f, 1.0f, 0.0f, 1.0f},
                          [](int c, int r) { return (c + r) % 2 == 0 ? 80.5f : 87.5f; });
  dir.Write("steep.grd", test::FloatGridBytes(steep));
  dir.Write("smooth.grd", test::FloatGridBytes(Smooth()));
  const struct {
    const char* source;
    const char* says;  // or null: no such line
  } cases[] = {
      {"steep.grd",
       "larger than the source: 1,681 zones for 1,600 nodes; the 16-bit cells of a zone span at "
       "most 6.55 m of heights"},
      {"smooth.grd", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const CommandRun run = Compress({dir.Path(c.source), dir.Path("out.g1"), "--force"});
    ASSERT_EQ(run.status, 0) << run.err;
    if (c.says != nullptr) {
      EXPECT_NE(run.out.find(c.says), std::string::npos) << run.out;
    } else {
      EXPECT_EQ(run.out.find("larger than the source"), std::string::npos) << run.out;
    }
    EXPECT_NE(run.out.find(" m (allowed: 0.0001 m and the float32 rounding of the height)\n"),
              std::string::npos)
        << run.out;
  }
}

TEST(CompressCommand, FindsTheCountThatSeparatesTheLastTwoNodes) {
  // Flat but for a 7 m step between the last two columns (or rows): only
  // n = C + 1 (or R + 1) puts them in zones of their own for both the range
  // check and the encoding.
  struct Case {
    const char* what;
    FixtureGeometry geometry;
    bool stepInColumns;
    long long n;
  } cases[] = {
      {"columns", {30, 10, 0.0f, 1.0f, 0.0f, 1.0f}, true, 31},
      {"columns of a square grid", {40, 40, 0.0f, 1.0f, 0.0f, 1.0f}, true, 41},
      {"rows", {24, 40, 0.0f, 1.0f, 0.0f, 1.0f}, false, 41},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    CurrentDir cd(dir.path());
    const test::FloatGrid grid = test::MakeFloatGrid(c.geometry, [&](int col, int row) {
      const bool last =
          c.stepInColumns ? col == c.geometry.columns - 1 : row == c.geometry.rows - 1;
      return last ? 8.0f : 1.0f;
    });
    dir.Write("src.grd", test::FloatGridBytes(grid));
    const CommandRun run = Compress({dir.Path("src.grd"), dir.Path("out.g1")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Reported(run.out, "n = "), c.n) << run.out;
    EXPECT_LE(LargestNodeError(grid, dir.Path("out.g1")), 0.0001 + 4e-6);
    EXPECT_EQ(test::DirEntries(dir.path()).size(), 2u);
  }
}

TEST(CompressCommand, StopsAtANodeNoZoneCountCanEncode) {
  // A node of exactly 0 m is written as its zone's base.
  TempDir dir;
  CurrentDir cd(dir.path());
  test::FloatGrid grid = test::MakeFloatGrid(FixtureGeometry{30, 10, 0.0f, 1.0f, 0.0f, 1.0f},
                                             [](int c, int) { return 1.0f + 0.05f * c; });
  grid.Cell(7, 3) = 0.0f;
  dir.Write("src.grd", test::FloatGridBytes(grid));
  const CommandRun run = Compress({dir.Path("src.grd"), dir.Path("out.g1")});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("column 7, row 3"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("below 1e-10 m"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("with 1 zones per axis"), std::string::npos) << "stops at once";
  EXPECT_EQ(test::DirEntries(dir.path()).size(), 1u);
}

TEST(CompressCommand, RefusesHeightsThatAreNotFinite) {
  // The range check passes a block whose heights are all NaN or all
  // infinite, and a block of one infinite node: such sources are refused
  // with the first such node, before any zone count is tried.
  struct Case {
    const char* what;
    std::function<float(int, int)> height;
    const char* where;
    const char* value;
  } cases[] = {
      {"all NaN", [](int, int) { return NAN; }, "column 0, row 0 (longitude 5, latitude 45)",
       "height nan"},
      {"all infinite", [](int, int) { return INFINITY; },
       "column 0, row 0 (longitude 5, latitude 45)", "height inf"},
      {"one infinite node",
       [](int c, int r) { return c == 12 && r == 7 ? -INFINITY : 1.0f + 0.01f * c; },
       "column 12, row 7 (longitude 8, latitude 46.75)", "height -inf"},
      {"one NaN node", [](int c, int r) { return c == 59 && r == 39 ? NAN : 2.0f; },
       "column 59, row 39 (longitude 19.75, latitude 54.75)", "height nan"},
  };
  for (const Case& c : cases) {
    for (const bool given : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (given ? ", --zones 1" : ""));
      TempDir dir;
      CurrentDir cd(dir.path());
      dir.Write("src.grd", test::FloatGridBytes(test::MakeFloatGrid(
                               FixtureGeometry{60, 40, 5.0f, 0.25f, 45.0f, 0.25f}, c.height)));
      std::vector<std::string> args = {dir.Path("src.grd"), dir.Path("out.g1")};
      if (given) args.insert(args.end(), {"--zones", "1"});
      const CommandRun run = Compress(args);
      EXPECT_EQ(run.status, 1);
      EXPECT_NE(run.err.find(c.where), std::string::npos) << run.err;
      EXPECT_NE(run.err.find(c.value), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("not a finite number"), std::string::npos) << run.err;
      EXPECT_EQ(test::DirEntries(dir.path()).size(), 1u);
    }
  }
}

TEST(CompressCommand, RefusesBadSourcesAndTargets) {
  TempDir dir;
  CurrentDir cd(dir.path());
  const std::vector<unsigned char> good = test::FloatGridBytes(Smooth());
  dir.Write("src.grd", good);
  std::vector<unsigned char> longer = good;
  longer.resize(good.size() + 2);
  dir.Write("long.grd", longer);
  dir.Write("narrow.grd",
            test::FloatGridBytes(test::MakeFloatGrid(
                FixtureGeometry{21, 10, 0.0f, 1.0f, 0.0f, 1.0f}, [](int, int) { return 1.0f; })));
  std::vector<unsigned char> nomagic = good;
  nomagic[0] = 'X';
  dir.Write("nomagic.grd", nomagic);
  std::vector<unsigned char> flat = good;
  test::PutF32(flat, 80, 0.0f);
  dir.Write("flat.grd", flat);
  dir.Write("taken.g1", std::string("keep"));
  dir.MakeDir("folder");
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {"longer than its cells", {"long.grd", "a.g1"}, "bytes, but a float grid"},
      {"fewer than 22 columns", {"narrow.grd", "a.g1"}, "at least 22 columns"},
      {"not a grid file", {"nomagic.grd", "a.g1"}, "not a grid file"},
      {"zero spacing", {"flat.grd", "a.g1"}, "spacings positive"},
      {"missing source", {"none.grd", "a.g1"}, "cannot be opened"},
      {"existing output", {"src.grd", "taken.g1"}, "give --force"},
      {"output is a directory", {"src.grd", "folder", "--force", "--any-name"}, "is a directory"},
      {"output is the source",
       {"src.grd", "src.grd", "--force", "--any-name"},
       "the source file itself"},
      {"zones not a count", {"src.grd", "a.g1", "--zones", "2.5"}, "--zones needs"},
      {"zones zero", {"src.grd", "a.g1", "--zones", "0"}, "--zones needs"},
      {"zones beyond the grid", {"src.grd", "a.g1", "--zones", "62"}, "at most 61"},
      {"one path", {"src.grd"}, "expected SRC and OUT"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args;
    for (const std::string& a : c.args)
      args.push_back(a[0] == '-' || std::isdigit(static_cast<unsigned char>(a[0])) ? a
                                                                                   : dir.Path(a));
    const CommandRun run = Compress(args);
    EXPECT_NE(run.status, 0) << c.what;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
    EXPECT_FALSE(test::FileExists(dir.Path("a.g1"))) << c.what;
  }
  EXPECT_EQ(test::ReadBytes(dir.Path("taken.g1")).size(), 4u);
  EXPECT_EQ(test::ReadBytes(dir.Path("src.grd")), good);

  const CommandRun forced = Compress({dir.Path("src.grd"), dir.Path("taken.g1"), "--force"});
  ASSERT_EQ(forced.status, 0) << forced.err;
  EXPECT_GT(test::ReadBytes(dir.Path("taken.g1")).size(), 4u);
}

TEST(CompressCommand, RefusesNamesTheLibraryNeverCataloguesUnlessAnyName) {
  // Each name is written into a directory of its own, which the library then
  // catalogues: a name is refused exactly when the grid would not be taken,
  // and --any-name writes it all the same.
  TempDir dir;
  CurrentDir cd(dir.path());
  dir.Write("src.grd", test::FloatGridBytes(test::MakeFloatGrid(
                           FixtureGeometry{24, 4, 0.0f, 1.0f, 0.0f, 1.0f},
                           [](int c, int r) { return static_cast<float>(1.0 + 0.01 * (c + r)); })));
  const struct {
    const char* name;
    const char* reason;  // in the refusal; null: taken
  } cases[] = {
      {"G03U0001.G1", nullptr},
      {"g99p0001.g1", nullptr},
      {"GA9H.g1", nullptr},
      {"G3A.g1", nullptr},
      {"region.G1", nullptr},
      {"abcdefghi.g1", nullptr},
      {"abcdefghij.g1", "longer than 12 characters"},
      {"region.grd", "does not end in .g1"},
      {"region.g1x", "does not end in .g1"},
      {"G01U0001.G1", "9 or 3 third"},
      {"gxxa.g1", "9 or 3 third"},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string sub = "out" + std::to_string(index++);
    dir.MakeDir(sub);
    const std::string subdir = dir.Path(sub) + dir.path().back();  // with the separator
    const std::string out = subdir + c.name;
    CommandRun run = Compress({dir.Path("src.grd"), out});
    if (c.reason == nullptr) {
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err.find("hovra compress: refusing " + out +
                             ", a name the library never catalogues: "),
                0u)
          << run.err;
      EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("--any-name"), std::string::npos) << run.err;
      EXPECT_FALSE(test::FileExists(out));
      run = Compress({dir.Path("src.grd"), out, "--any-name"});
      ASSERT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.err, "");
    }
    EXPECT_TRUE(test::FileExists(out));
    GridTable table;
    BuiltInModel model;
    InitNew(table, model, subdir.c_str());
    EXPECT_EQ(table.gridFileCount, c.reason == nullptr ? 2 : 1) << "grids and built-in record";
  }
}

TEST(ZoneScreen, DividesTheAxesAsBlockOfDoes) {
  // Every zone's block is column block z mod n and row block z div n of the
  // axes' divisions, including counts beyond the nodes (empty blocks).
  for (const FixtureGeometry& g : {FixtureGeometry{22, 3}, FixtureGeometry{30, 10},
                                   FixtureGeometry{1441, 721}, FixtureGeometry{97, 1000}}) {
    ::GridHeader header{};
    header.columnCount = g.columns;
    header.rowCount = g.rows;
    for (const std::int32_t n : {1, 2, 3, 7, 21, 22, 23, 97, 98, 721, 722, 1183, 1441, 1442}) {
      SCOPED_TRACE(std::to_string(g.columns) + " x " + std::to_string(g.rows) +
                   ", n = " + std::to_string(n));
      const conversion::AxisDivision cols = conversion::DivideAxis(g.columns, n);
      const conversion::AxisDivision rows = conversion::DivideAxis(g.rows, n);
      ASSERT_EQ(cols.first.size(), static_cast<std::size_t>(n));
      for (std::int32_t b = 0; b < n; ++b) {
        const conversion::ZoneBlock inRow = conversion::BlockOf(header, n, b);
        const conversion::ZoneBlock inColumn = conversion::BlockOf(header, n, b * n);
        ASSERT_EQ(cols.first[b], inRow.firstCol);
        ASSERT_EQ(cols.last[b], inRow.lastCol);
        ASSERT_EQ(rows.first[b], inColumn.firstRow);
        ASSERT_EQ(rows.last[b], inColumn.lastRow);
        ASSERT_EQ(conversion::BlockStart(g.columns, n, b), cols.first[b]);
      }
    }
  }
}

TEST(ZoneScreen, ItsVerdictIsCheckZonesForEveryCount) {
  // Grids where many counts pass and many fail, for different reasons: the
  // screen decides each n as the library's CheckZone does over all its
  // zones, whether it is asked in rising order (as the search asks) or in
  // falling order (other witnesses, found in another order).
  std::mt19937 random(11);
  const auto noise = [&](double amplitude) {
    return std::uniform_real_distribution<double>(0.0, amplitude)(random);
  };
  // Heights whose span from kHigh lies within 1e-13 m of the limit, on
  // either side of it and on it as near as floats come.
  const float kHigh = std::nextafter(6.553f, 10.0f);
  const float nearest = static_cast<float>(double{kHigh} - 6.553);
  const float nearLimit[3] = {std::nextafter(nearest, -1.0f), nearest,
                              std::nextafter(nearest, 1.0f)};
  ASSERT_TRUE(double{kHigh} - double{nearLimit[0]} >= 6.553);
  ASSERT_TRUE(double{kHigh} - double{nearLimit[2]} < 6.553);
  struct Case {
    const char* what;
    FixtureGeometry geometry;
    std::function<float(int, int)> height;
  };
  std::vector<Case> cases = {
      {"smooth",
       {40, 30, 5.0f, 0.25f, 45.0f, 0.25f},
       [](int c, int r) { return static_cast<float>(40.0 + 15.0 * std::sin(c * 0.1) + 0.3 * r); }},
      {"noise near the limit",
       {30, 20, 0.0f, 1.0f, 0.0f, 1.0f},
       [&](int, int) { return static_cast<float>(noise(7.0)); }},
      {"a step between the last two rows",
       {22, 33, 0.0f, 1.0f, 0.0f, 1.0f},
       [](int, int r) { return r == 32 ? 8.0f : 1.0f; }},
      {"a spike",
       {45, 25, 0.0f, 1.0f, 0.0f, 1.0f},
       [](int c, int r) { return c == 31 && r == 17 ? 11.0f : 2.0f + 0.01f * c; }},
      {"a diagonal ridge",
       {26, 26, 0.0f, 1.0f, 0.0f, 1.0f},
       [](int c, int r) { return static_cast<float>(3.3 * ((c + r) % 3)); }},
      {"large heights, coarse floats",
       {24, 12, 0.0f, 1.0f, 0.0f, 1.0f},
       [&](int, int) { return static_cast<float>(1.0e6 + noise(8.0)); }},
      {"signed zeros and tiny heights",
       {23, 9, 0.0f, 1.0f, 0.0f, 1.0f},
       [&](int c, int r) {
         const int k = (c * 7 + r * 3) % 5;
         return k == 0 ? 0.0f : k == 1 ? -0.0f : k == 2 ? 1e-40f : k == 3 ? -6.553f : 0.0000001f;
       }},
      {"tall: a slope, and a step halfway down half the columns",
       {22, 300, 0.0f, 1.0f, 0.0f, 1.0f},
       [](int c, int r) {
         return static_cast<float>(0.02 * r + (r >= 150 && c >= 11 ? 7.0 : 0.0));
       }},
      {"within 1e-13 m of the limit",
       {22, 4, 0.0f, 1.0f, 0.0f, 1.0f},
       [&](int c, int r) { return c % 11 == 10  ? kHigh
                                  : c % 11 == 4 ? nearLimit[r % 3]
                                                : kHigh; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const HeldGrid held = WriteAndHold(dir, test::MakeFloatGrid(c.geometry, c.height));
    const std::int32_t most = MostZonesPerAxis(held.header);
    std::vector<bool> library(static_cast<std::size_t>(most) + 1);
    int passing = 0;
    for (std::int32_t n = 1; n <= most; ++n) {
      library[n] = AllPass(dir.Path("src.grd"), n);
      passing += library[n] ? 1 : 0;
    }
    EXPECT_GT(passing, 0);
    ZoneScreen rising = MakeZoneScreen(held);
    for (std::int32_t n = 1; n <= most; ++n) {
      ASSERT_EQ(ScreenPasses(rising, n), library[n]) << "n = " << n << ", rising";
    }
    ZoneScreen falling = MakeZoneScreen(held);
    for (std::int32_t n = most; n >= 1; --n) {
      ASSERT_EQ(ScreenPasses(falling, n), library[n]) << "n = " << n << ", falling";
    }
  }
}

TEST(ProgressBar, PhaseSharesGiveEachPhaseItsTimeAndShare) {
  struct Case {
    const char* what;
    std::vector<ProgressPhase> phases;
    const char* text;
  };
  const Case cases[] = {
      {"four phases",
       {{"import", 0.5}, {"zone search", 1.0}, {"write", 0.3}, {"read-back", 0.2}},
       "import 0.50 s (25%), zone search 1.00 s (50%), write 0.30 s (15%), read-back 0.20 s (10%)"},
      {"one phase", {{"write", 2.0}}, "write 2.00 s (100%)"},
      {"no time at all", {{"import", 0.0}, {"write", 0.0}}, "import 0.00 s, write 0.00 s"},
      {"none", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PhaseShares(c.phases), c.text);
  }
}

TEST(ProgressBar, DrawsOnlyOnATerminal) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(IsTerminal(file));
  ProgressBar hidden = MakeProgressBar(file, IsTerminal(file), "writing", 10);
  UpdateProgress(hidden, 5);
  FinishProgress(hidden);
  ProgressBar shown = MakeProgressBar(file, true, "writing", 4);
  UpdateProgress(shown, 1);
  UpdateProgress(shown, 1);
  UpdateProgress(shown, 2);
  FinishProgress(shown);
  std::rewind(file);
  char text[512] = {};
  const std::size_t length = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  const std::string drawn(text, length);
  const std::string dots(40, '.');
  EXPECT_EQ(drawn, "\rwriting [##########" + dots.substr(10) + "]  25%" + "\rwriting [" +
                       std::string(20, '#') + dots.substr(20) + "]  50%" + "\rwriting [" +
                       std::string(40, '#') + "] 100%\n");

#if !defined(_WIN32)
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::FILE* terminal = std::fopen(ptsname(master), "w");
  ASSERT_NE(terminal, nullptr);
  EXPECT_TRUE(IsTerminal(terminal));
  std::fclose(terminal);
  close(master);
#endif
}

}  // namespace
}  // namespace hovra::cli
