#include "hovra/lookup/height_lookup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "hovra/format/grid_format.h"
#include "hovra/format/zoned_reader.h"
#include "hovra/lookup/grid_interpolation.h"
#include "hovra/lookup/initialise.h"
#include "support/grid_writer.h"
#include "support/temp_dir.h"

namespace hovra {
namespace {

using test::FixtureGeometry;
using test::TempDir;
using test::ZonedGrid;

// The return value and both outputs of one lookup, kept together so that a test can tell which of
// them were written.
struct Answer {
  std::int32_t slot;
  double height;
  unsigned char kind;
};

// A library state of the test's own over a temporary directory.
class Lookup : public ::testing::Test {
 protected:
  // Lists the files present at this moment; a grid added under a new name later needs another
  // call.
  void Init() { InitNew(table_, model_, dir_.path().c_str()); }

  Answer At(double lon, double lat) {
    // The initial height and kind are values the tests never expect as answers, so an output left
    // untouched can be recognised.
    Answer answer{0, -1.0, 0xEE};
    answer.slot =
        GetDirGeoHt(table_, model_, dir_.path().c_str(), lon, lat, &answer.height, &answer.kind);
    return answer;
  }

  // Writes the file only and leaves the table alone, so it can also replace a listed grid behind
  // the table's back.
  void Add(const std::string& name, const ZonedGrid& grid) {
    dir_.Write(name, test::ZonedGridBytes(grid));
  }

  TempDir dir_;
  GridTable table_;
  BuiltInModel model_;
};

// Heights on a tilted plane, h = 10 + 0.01 col + 0.002 row metres, stored as
// cells of 0.0001 m over one base.
std::int16_t PlaneCell(int col, int row) { return static_cast<std::int16_t>(100 * col + 20 * row); }
// Takes fractional columns and rows, unlike PlaneCell. At node (12, 12) both agree: the cell is
// 1200 + 240 = 1440, or 0.144 m over the base of 10, and the plane gives 10 + 0.12 + 0.024.
double PlaneHeight(double col, double row) { return 10.0 + 0.01 * col + 0.002 * row; }

ZonedGrid PlaneGrid(const FixtureGeometry& geometry) {
  return test::SingleZoneGrid(geometry, 10.0f, PlaneCell);
}

// 30 x 20 nodes at 0.25 degrees from -80 W 30 N.
const FixtureGeometry kRegion{30, 20, -80.0f, 0.25f, 30.0f, 0.25f};

TEST_F(Lookup, BuiltInModelAnswersAnEmptyDirectory) {
  Init();
  struct Case {
    double lon, lat, height;
  };
  const Case cases[] = {{5, 5, 18.75},       {-5, -5, 16.0},
                        {35, 47.5, 24.125},  {-75.25, 40.125, -33.9425},
                        {80, 0, -102.0},     {180, -80, -107.0},
                        {-180, -80, -107.0}, {77, 90, 13.0},
                        {-77, -90, -30.0},   {-0.000000000000001, 0, 18.0},
                        {360, 0, 18.0},      {-360, 0, 18.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lon << " " << c.lat);
    const Answer a = At(c.lon, c.lat);
    EXPECT_EQ(a.slot, 0);
    EXPECT_EQ(a.kind, kKindBuiltIn);
    EXPECT_NEAR(a.height, c.height, 1e-9);
  }
  // Longitudes up to a full turn either way are accepted and name the same place as their
  // equivalent within 180 degrees.
  EXPECT_EQ(At(190, 12.5).height, At(-170, 12.5).height);
  EXPECT_EQ(At(-190, 12.5).height, At(170, 12.5).height);
  EXPECT_EQ(table_.slots[0].used, 1);
}

TEST_F(Lookup, PositionsOutOfRange) {
  Init();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const double cases[][2] = {{360.0000001, 0}, {-360.0000001, 0}, {0, 90.0000001}, {0, -90.0000001},
                             {nan, 0},         {0, nan},          {inf, 0},        {0, -inf}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c[0] << " " << c[1]);
    const Answer a = At(c[0], c[1]);
    EXPECT_EQ(a.slot, -1);
    // A refused position still has its height set to zero, unlike a call refused for a null
    // output.
    EXPECT_EQ(a.height, 0.0);
    EXPECT_EQ(a.kind, 0xEE);  // not written
  }
  // Checked before the valid lookups below, since those mark the slot as used.
  EXPECT_EQ(table_.slots[0].used, 0);
  // The limits themselves are valid; only positions beyond them are refused.
  EXPECT_EQ(At(360, 90).slot, 0);
  EXPECT_EQ(At(-360, -90).slot, 0);
}

// With no Init the table holds no record and the model is all zeros, yet the lookup still answers
// from slot 0 and marks it used.
TEST_F(Lookup, BeforeInitialisationAnswersZeroFromSlotZero) {
  const Answer a = At(12.0, 34.0);
  EXPECT_EQ(a.slot, 0);
  EXPECT_EQ(a.height, 0.0);
  EXPECT_EQ(a.kind, kKindEmpty);
  EXPECT_EQ(table_.slots[0].used, 1);
}

TEST_F(Lookup, NodesReadBackExactly) {
  Add("G03U0001.G1", PlaneGrid(kRegion));
  Init();
  for (int row = 0; row < kRegion.rows; ++row) {
    for (int col = 0; col < kRegion.columns; ++col) {
      // Origins and steps are exact in binary, so each position falls exactly on its node and the
      // heights can be compared without tolerance.
      const double lon = -80.0 + 0.25 * col;
      const double lat = 30.0 + 0.25 * row;
      SCOPED_TRACE(testing::Message() << "node " << col << "," << row);
      const Answer a = At(lon, lat);
      ASSERT_EQ(a.slot, 0);
      ASSERT_EQ(a.kind, kKindGridFile);
      ASSERT_EQ(a.height, test::ZonedHeight(10.0f, PlaneCell(col, row)));
    }
  }
  EXPECT_EQ(table_.slots[0].used, 1);
  // Slot 1 is the built-in record, which follows the only grid; unused, it shows that no node fell
  // back to the model.
  EXPECT_EQ(table_.slots[1].used, 0);
}

TEST_F(Lookup, BetweenNodesFollowsTheSurface) {
  // The quadratic reproduces a plane, to the float rounding of the nodes.
  Add("G03U0001.G1", PlaneGrid(kRegion));
  Init();
  // A fixed seed keeps a failure repeatable.
  std::mt19937 random(11);
  std::uniform_real_distribution<double> col(0.0, kRegion.columns - 1);
  std::uniform_real_distribution<double> row(0.0, kRegion.rows - 1);
  for (int i = 0; i < 2000; ++i) {
    const double c = col(random), r = row(random);
    SCOPED_TRACE(testing::Message() << "column " << c << ", row " << r);
    const Answer a = At(-80.0 + 0.25 * c, 30.0 + 0.25 * r);
    ASSERT_EQ(a.kind, kKindGridFile);
    ASSERT_NEAR(a.height, PlaneHeight(c, r), 5e-6);
  }
}

TEST_F(Lookup, EdgesAreInsideTheGrid) {
  Add("G03U0001.G1", PlaneGrid(kRegion));
  Init();
  // The last of 30 columns is number 29 and the last of 20 rows number 19, so the far corner lies
  // at -72.75, 34.75.
  const double east = -80.0 + 0.25 * 29, north = 30.0 + 0.25 * 19;
  struct Case {
    double lon, lat;
    int col, row;
  };
  for (const Case& c : {Case{-80.0, 30.0, 0, 0}, Case{east, 30.0, 29, 0}, Case{-80.0, north, 0, 19},
                        Case{east, north, 29, 19}, Case{east, 32.0, 29, 8}}) {
    SCOPED_TRACE(testing::Message() << c.lon << " " << c.lat);
    const Answer a = At(c.lon, c.lat);
    EXPECT_EQ(a.kind, kKindGridFile);
    EXPECT_NEAR(a.height, test::ZonedHeight(10.0f, PlaneCell(c.col, c.row)), 1e-6);
  }
  // Just beyond an edge, farther than float rounding reaches: the model answers.
  EXPECT_EQ(At(east + 1e-3, 32.0).kind, kKindBuiltIn);
  // Floats near 80 are about 7.6e-6 apart, so 1e-3 degrees survives the rounding and really lies
  // outside.
  EXPECT_EQ(At(-80.0 - 1e-3, 32.0).kind, kKindBuiltIn);
  EXPECT_EQ(At(-75.0, 30.0 - 1e-3).kind, kKindBuiltIn);
  EXPECT_EQ(At(-75.0, north + 1e-3).kind, kKindBuiltIn);
}

TEST_F(Lookup, JustOutsideTheOriginThroughRoundingReadsTheEdge) {
  FixtureGeometry g = kRegion;
  g.lonOrigin = 100.0f;
  Add("G03U0001.G1", PlaneGrid(g));
  Init();
  const Answer edge = At(100.0, 32.0);
  // The longitude rounds to 100 as a float and counts as covered, but its true offset is -1e-6.
  // That offset has to be read as 0; taken a full turn east it would become almost 360 degrees and
  // land at the far edge.
  const Answer rounded = At(100.0 - 1e-6, 32.0 - 1e-7);
  ASSERT_EQ(rounded.kind, kKindGridFile);
  EXPECT_NEAR(rounded.height, edge.height, 1e-5);
  ASSERT_EQ(static_cast<float>(30.0 - 1e-7), 30.0f);
  // The same for the latitude, where the assertion above confirms that the position does round to
  // the origin.
  EXPECT_NEAR(At(100.0, 30.0 - 1e-7).height, At(100.0, 30.0).height, 1e-6);
}

// Within half a float step of `x` beyond it: the coverage test sees the
// position as `x`.
double JustAbove(double x) {
  const float f = static_cast<float>(x);
  // The factor stays below one half so that the sum rounds back to x, not up to the next float.
  // This holds only when x is itself a float value, as the edges used here are. At 107.25 the step
  // is 7.6e-6, giving an offset of about 3.4e-6.
  return x + 0.45 * (std::nextafter(f, INFINITY) - static_cast<double>(f));
}

TEST_F(Lookup, JustBeyondTheFarEdgesThroughRoundingReadsTheEdge) {
  FixtureGeometry g = kRegion;
  g.lonOrigin = 100.0f;
  Add("G03U0001.G1", PlaneGrid(g));
  Init();
  const double east = 100.0 + 0.25 * 29, north = 30.0 + 0.25 * 19;
  struct Case {
    const char* what;
    double lon, lat;          // beyond the edge
    double edgeLon, edgeLat;  // on it
  };
  const Case cases[] = {
      {"east", JustAbove(east), 32.0, east, 32.0},
      {"north", 103.0, JustAbove(north), 103.0, north},
      {"north-east corner", JustAbove(east), JustAbove(north), east, north},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Makes sure the small offset was not lost in double arithmetic, which would leave nothing to
    // test.
    ASSERT_GT(c.lon + c.lat, c.edgeLon + c.edgeLat);
    const Answer beyond = At(c.lon, c.lat);
    const Answer edge = At(c.edgeLon, c.edgeLat);
    ASSERT_EQ(beyond.kind, kKindGridFile);
    // Unless held to the edge, 3.4e-6 degrees would be 1.4e-5 columns and shift the height by
    // about 1.4e-7 m, enough to fail this comparison.
    EXPECT_EQ(beyond.height, edge.height);  // the edge's own value, bit for bit
  }
}

TEST_F(Lookup, TinySpacingsAreNeverExtrapolated) {
  // At a spacing of 1e-30 degrees the coverage test's rounding of the
  // position to float accepts offsets some 1e22 spacings beyond the grid.
  // Such positions are read on the edge the rounding put them on.
  Add("G03U0001.G1", PlaneGrid({24, 10, 10.0f, 1e-30f, 40.0f, 1e-30f}));
  Init();
  struct Case {
    double lon, lat;
    int col, row;  // the node they read
  };
  // The grid has 24 columns and 10 rows, so column 23 and row 9 are the far edges.
  for (const Case& c : {Case{JustAbove(10.0), 40.0, 23, 0}, Case{10.0, JustAbove(40.0), 0, 9},
                        Case{JustAbove(10.0), JustAbove(40.0), 23, 9}}) {
    SCOPED_TRACE(testing::Message() << c.lon << " " << c.lat);
    const Answer a = At(c.lon, c.lat);
    ASSERT_EQ(a.kind, kKindGridFile);
    EXPECT_NEAR(a.height, test::ZonedHeight(10.0f, PlaneCell(c.col, c.row)), 1e-5);
  }
}

TEST_F(Lookup, NodesWithoutAFiniteHeightAreMissing) {
  // 2 x 2 zones: NaN, +inf, 10 m and -inf bases. Zone 0 holds columns 0-10
  // of rows 0-3, zone 1 columns 11-23 of rows 0-3, zones 2 and 3 rows 4-9.
  ZonedGrid grid = test::SingleZoneGrid({24, 10, 0.0f, 1.0f, 0.0f, 1.0f}, 0.0f,
                                        [](int, int) { return std::int16_t{0}; });
  // The cells are all zero, so each zone's height is simply its base.
  grid.bases = {std::nanf(""), INFINITY, 10.0f, -INFINITY};
  Add("nan.g1", grid);
  Init();
  struct Case {
    double lon, lat;
    unsigned char kind;
  };
  // The first three windows lie wholly inside a zone without finite heights. The others reach a
  // neighbour in the 10 m zone: latitude 3.4 reads rows 2 to 4, of which only row 4 is finite, and
  // longitude 10.6 reads columns 10 to 12, of which only column 10 is.
  for (const Case& c : {Case{5.0, 1.5, kKindBuiltIn}, Case{15.0, 1.5, kKindBuiltIn},
                        Case{17.0, 8.0, kKindBuiltIn}, Case{5.0, 3.4, kKindGridFile},
                        Case{10.6, 6.0, kKindGridFile}, Case{5.0, 7.0, kKindGridFile}}) {
    SCOPED_TRACE(testing::Message() << c.lon << " " << c.lat);
    const Answer a = At(c.lon, c.lat);
    EXPECT_EQ(a.kind, c.kind);
    if (c.kind == kKindGridFile) {
      EXPECT_EQ(a.height, 10.0);  // the finite nodes alone, bridged
    } else {
      EXPECT_EQ(a.height, GetBuiltInGeoHt(model_, c.lon, c.lat));
    }
  }
  // Sweeps the whole grid, zone borders included, so that no mixture of finite and other nodes
  // lets a NaN or infinity through.
  for (double lon = 0.0; lon <= 23.0; lon += 0.1) {
    for (double lat = 0.0; lat <= 9.0; lat += 0.1) {
      ASSERT_TRUE(std::isfinite(At(lon, lat).height)) << lon << " " << lat;
    }
  }
}

TEST_F(Lookup, WindowsThatOverflowAreAnsweredByTheModel) {
  // Nodes of +3.4e38 and -3.4e38 m side by side: the quadratic through them
  // overshoots the float range between them.
  ZonedGrid grid = test::SingleZoneGrid({24, 10, 0.0f, 1.0f, 0.0f, 1.0f}, 0.0f,
                                        [](int, int) { return std::int16_t{0}; });
  // Columns 0 to 10 are positive and 11 to 23 negative in both zone rows, so the sign changes
  // between columns 10 and 11.
  grid.bases = {3.4e38f, -3.4e38f, 3.4e38f, -3.4e38f};
  Add("huge.g1", grid);
  Init();
  const Answer inside = At(5.0, 5.0);
  EXPECT_EQ(inside.kind, kKindGridFile);
  EXPECT_EQ(inside.height, static_cast<double>(3.4e38f));
  // The weights at t = 0.5 are 0.375, 0.75 and -0.125. With the third node negative they add up to
  // 1.25 * 3.4e38 = 4.25e38, beyond the largest float of about 3.4e38.
  const Answer across = At(9.5, 5.0);  // columns 9, 10 and 11 at t = 0.5
  EXPECT_EQ(across.kind, kKindBuiltIn);
  EXPECT_EQ(across.height, GetBuiltInGeoHt(model_, 9.5, 5.0));
}

TEST_F(Lookup, GridAcrossTheMeridian) {
  // 41 columns at 0.5 degrees from 170 E reach 170 W.
  const FixtureGeometry g{41, 21, 170.0f, 0.5f, -5.0f, 0.5f};
  Add("G03U0001.G1", PlaneGrid(g));
  Init();
  struct Case {
    double lon;
    int col;
  };
  // Both ways of writing a longitude must reach the same column: -175 is 185, which is 15 degrees
  // or 30 columns from the origin. Latitude 0 is row 10.
  for (const Case& c : {Case{170.0, 0}, Case{180.0, 20}, Case{-180.0, 20}, Case{-175.0, 30},
                        Case{185.0, 30}, Case{-170.0, 40}, Case{190.0, 40}}) {
    const Answer a = At(c.lon, 0.0);
    EXPECT_EQ(a.kind, kKindGridFile) << c.lon;
    EXPECT_NEAR(a.height, test::ZonedHeight(10.0f, PlaneCell(c.col, 10)), 1e-6) << c.lon;
  }
  const Answer between = At(-178.3, 1.1);
  // -178.3 is 181.7, so the position is column 23.4 and row 12.2.
  EXPECT_NEAR(between.height, PlaneHeight((181.7 - 170.0) / 0.5, 6.1 / 0.5), 2e-6);
  EXPECT_EQ(At(-169.9, 0.0).kind, kKindBuiltIn);
  EXPECT_EQ(At(169.9, 0.0).kind, kKindBuiltIn);
}

TEST_F(Lookup, MissingNodes) {
  ZonedGrid grid = PlaneGrid(kRegion);
  // A 3 x 3 block around node (10, 10) holds no heights at all; node
  // (20, 10) is the only one left around it; node (5, 5) lacks its middle.
  for (int r = 9; r <= 11; ++r) {
    for (int c = 9; c <= 11; ++c) grid.Cell(c, r) = kNoValueCode;
  }
  for (int r = 9; r <= 11; ++r) {
    for (int c = 19; c <= 21; ++c)
      grid.Cell(c, r) = (c == 20 && r == 10) ? PlaneCell(c, r) : kNoValueCode;
  }
  grid.Cell(5, 5) = kNoValueCode;
  Add("G03U0001.G1", grid);
  Init();

  // The window around node (10, 10) is exactly the block without heights, so there is nothing to
  // interpolate from.
  const Answer none = At(-80.0 + 0.25 * 10, 30.0 + 0.25 * 10);
  EXPECT_EQ(none.slot, table_.builtInIndex);
  EXPECT_EQ(none.kind, kKindBuiltIn);
  EXPECT_EQ(table_.slots[0].used, 0);  // the grid did not answer

  // Column 20.2 and row 9.9 are nearest to node (20, 10), so the window is centred on it. Its one
  // height is returned unchanged wherever the position lies within the window.
  const Answer single = At(-80.0 + 0.25 * 20.2, 30.0 + 0.25 * 9.9);
  EXPECT_EQ(single.kind, kKindGridFile);
  EXPECT_EQ(single.height, test::ZonedHeight(10.0f, PlaneCell(20, 10)));
  EXPECT_EQ(table_.slots[0].used, 1);

  // The missing node is bridged by the mean of its neighbours, which on a
  // plane is the node's own height: the surface is still followed.
  const Answer bridged = At(-80.0 + 0.25 * 5.2, 30.0 + 0.25 * 5.0);
  EXPECT_EQ(bridged.kind, kKindGridFile);
  EXPECT_NEAR(bridged.height, PlaneHeight(5.2, 5.0), 2e-6);
}

TEST_F(Lookup, FirstCoveringGridAnswersEvenWithoutValue) {
  // Two grids over the same area: the lettered one comes first. Where it
  // has no value, the model answers, not the second grid.
  ZonedGrid first = PlaneGrid(kRegion);
  for (int r = 0; r < kRegion.rows; ++r) {
    // Each stored row has one cell more than the grid has columns, hence the inclusive bound.
    for (int c = 0; c <= kRegion.columns; ++c) first.Cell(c, r) = kNoValueCode;
  }
  Add("G03U0001.G1", first);
  Add("broad.g1", PlaneGrid(kRegion));
  Init();
  ASSERT_STREQ(table_.slots[0].name, "G03U0001.G1");
  const Answer a = At(-77.0, 33.0);
  EXPECT_EQ(a.kind, kKindBuiltIn);
  // Slots 0 and 1 are the two grids, and the built-in record comes after them.
  EXPECT_EQ(a.slot, 2);
}

TEST_F(Lookup, EarlierSlotWinsWhereGridsOverlap) {
  ZonedGrid high = test::SingleZoneGrid(kRegion, 50.0f, PlaneCell);
  // Written first and alphabetically first, yet it must not take slot 0: neither creation order
  // nor plain name order decides.
  Add("G03A0001.G1", high);
  Add("G03U0001.G1", PlaneGrid(kRegion));
  Init();
  EXPECT_STREQ(table_.slots[0].name, "G03U0001.G1");
  EXPECT_EQ(At(-77.0, 33.0).slot, 0);
  EXPECT_NEAR(At(-77.0, 33.0).height, PlaneHeight(12, 12), 1e-5);
}

TEST_F(Lookup, GridFileChangesAreSeenAtOnce) {
  Add("G03U0001.G1", PlaneGrid(kRegion));
  Init();
  EXPECT_EQ(At(-77.0, 33.0).kind, kKindGridFile);
  // No Init follows, so the extra 10 m can only come from reading the file again. The geometry is
  // unchanged, and the record made at Init still fits.
  Add("G03U0001.G1", test::SingleZoneGrid(kRegion, 20.0f, PlaneCell));
  EXPECT_NEAR(At(-77.0, 33.0).height, PlaneHeight(12, 12) + 10.0, 1e-5);
  dir_.Remove("G03U0001.G1");
  const Answer gone = At(-77.0, 33.0);
  EXPECT_EQ(gone.kind, kKindBuiltIn);
  // The removed grid keeps its slot, so the built-in record stays at index 1.
  EXPECT_EQ(gone.slot, 1);
}

TEST_F(Lookup, ClearedSlotZeroIsPassedOver) {
  Add("G03U0001.G1", PlaneGrid(kRegion));
  Init();
  ClearSlotZero(table_);
  const Answer a = At(-77.0, 33.0);
  // Clearing does not move later slots up; the built-in record keeps index 1.
  EXPECT_EQ(a.slot, 1);
  EXPECT_EQ(a.kind, kKindBuiltIn);
}

TEST_F(Lookup, NullOutputsAreRefused) {
  Init();
  double height = 5.0;
  unsigned char kind = 9;
  EXPECT_EQ(GetDirGeoHt(table_, model_, dir_.path().c_str(), 1, 1, nullptr, &kind), -1);
  EXPECT_EQ(GetDirGeoHt(table_, model_, dir_.path().c_str(), 1, 1, &height, nullptr), -1);
  // The checks come before any output is written, so the pointer that was valid keeps its old
  // value too.
  EXPECT_EQ(height, 5.0);
  EXPECT_EQ(kind, 9);
}

TEST_F(Lookup, GridAnswerIsTheWindowInterpolation) {
  // The lookup equals the interpolation of nine single-node reads, bit for
  // bit, on a grid of four zones with irregular heights.
  ZonedGrid grid;
  grid.geometry = FixtureGeometry{40, 30, 10.0f, 0.1f, 45.0f, 0.1f};
  grid.bases = {100.25f, 101.5f, 99.75f, 100.0f};
  std::mt19937 random(5);
  for (int r = 0; r < 30; ++r) {
    for (int c = 0; c <= 40; ++c) {
      // The subtraction is unsigned and wraps for small remainders; the cast keeps the low 16
      // bits, so a remainder of 10 becomes -29990. About one cell in 17 has no value, so many
      // windows need bridging.
      grid.Cell(c, r) =
          random() % 17 == 0 ? kNoValueCode : static_cast<std::int16_t>(random() % 60000 - 30000);
    }
  }
  Add("G03U0001.G1", grid);
  Init();
  const CatalogueRecord& record = table_.slots[0];
  const os::Handle file = os::OpenExisting(dir_.Path("G03U0001.G1").c_str());
  ASSERT_GE(file, 0);
  // The upper limits are the last nodes, 10 + 39 * 0.1 and 45 + 29 * 0.1, so every position is
  // covered.
  std::uniform_real_distribution<double> lon(10.0, 13.9), lat(45.0, 47.9);
  for (int i = 0; i < 3000; ++i) {
    const double x = lon(random), y = lat(random);
    SCOPED_TRACE(testing::Message() << x << " " << y);
    // The windows are computed from the same record the lookup uses, so both work from identical
    // origins and spacings.
    const NodeWindow cols = GetNodeWindow(Axis::kLongitude, record, x, y);
    const NodeWindow rows = GetNodeWindow(Axis::kLatitude, record, x, y);
    WindowNodes nodes;
    for (int r = 0; r < kWindowSize; ++r) {
      for (int c = 0; c < kWindowSize; ++c)
        nodes[r][c] = ReadNodeHt(file, record, cols.first - 1 + c, rows.first - 1 + r);
    }
    // Node numbers in a window start at 1 while ReadNodeHt counts from 0, hence the -1 in the
    // reads above.
    const double expected = InterpolateWindow(cols.fraction, rows.fraction, nodes);
    const Answer a = At(x, y);
    if (expected == static_cast<double>(kNoValue)) {
      ASSERT_EQ(a.kind, kKindBuiltIn);
    } else {
      // Compares bytes because == would accept -0.0 for 0.0.
      ASSERT_EQ(std::memcmp(&a.height, &expected, sizeof expected), 0);
    }
  }
  os::Close(file);
}

// The lookup without the floating-point guard either answers exactly as
// GetDirGeoHt, marks included, or leaves the position to it untouched: it
// answers what is out of range and what the built-in model answers, and
// leaves tiny coordinates, covered positions and records that are not
// finite, normal floats to the guarded lookup.
TEST_F(Lookup, UnguardedLookupAnswersAsTheGuardedOneOrLeavesItToIt) {
  Add("G03U0001.G1", PlaneGrid(kRegion));
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  constexpr float inf = std::numeric_limits<float>::infinity();
  const double tiny = std::ldexp(1.0, -64);  // the smallest magnitude it takes
  using Change = void (*)(CatalogueRecord&);
  struct Case {
    const char* what;
    double lon, lat;
    bool guarded;   // left to GetDirGeoHt behind the guard
    Change change;  // made to the grid's record before the lookup
  };
  const Change none = [](CatalogueRecord&) {};
  const Case cases[] = {
      {"built-in", 10.0, 10.0, false, none},
      {"built-in, normalised", 350.0, -45.5, false, none},
      {"built-in at the range's ends", -360.0, 90.0, false, none},
      {"zeros", -0.0, 0.0, false, none},
      {"2^-64", tiny, -tiny, false, none},
      {"out of range", 360.0000001, 0.0, false, none},
      {"not a number", std::numeric_limits<double>::quiet_NaN(), 0.0, false, none},
      {"infinite", 0.0, -std::numeric_limits<double>::infinity(), false, none},
      {"covered by the grid", -79.0, 31.0, true, none},
      {"below 2^-64", tiny / 2, 10.0, true, none},
      {"denormal", 10.0, -std::numeric_limits<double>::denorm_min(), true, none},
      {"a grid of -inf origin", 10.0, 10.0, true,
       [](CatalogueRecord& r) { r.header.lonOrigin = -inf; }},
      {"a grid of denormal origin", 10.0, 10.0, true,
       [](CatalogueRecord& r) { r.header.latOrigin = std::numeric_limits<float>::denorm_min(); }},
      {"a grid of NaN extent", 10.0, 10.0, true, [](CatalogueRecord& r) { r.lonExtent = nan; }},
      {"a grid of infinite extent", 10.0, 10.0, true,
       [](CatalogueRecord& r) { r.latExtent = inf; }},
  };
  const auto marks = [](const GridTable& table) {
    std::string used;
    for (const CatalogueRecord& record : table.slots) used += static_cast<char>(record.used);
    return used;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Init();
    c.change(table_.slots[0]);
    const std::string before = marks(table_);
    Answer quick{0, -1.0, 0xEE};
    quick.slot = GetDirGeoHtUnguarded(table_, model_, c.lon, c.lat, &quick.height, &quick.kind);
    if (c.guarded) {
      EXPECT_EQ(quick.slot, kNeedsFloatGuard);
      EXPECT_EQ(quick.height, -1.0);
      EXPECT_EQ(quick.kind, 0xEE);
      EXPECT_EQ(marks(table_), before);
      continue;
    }
    const std::string quickMarks = marks(table_);
    ClearUsedFiles(table_);
    const Answer guarded = At(c.lon, c.lat);
    EXPECT_EQ(quick.slot, guarded.slot);
    EXPECT_EQ(std::memcmp(&quick.height, &guarded.height, sizeof quick.height), 0);
    EXPECT_EQ(quick.kind, guarded.kind);
    EXPECT_EQ(quickMarks, marks(table_));
  }
}

TEST(FindCoverGrid, BuiltInRecordIsNeverTheAnswer) {
  GridTable table;
  AppendBuiltInRecord(table);
  EXPECT_EQ(FindCoverGrid(table, 10.0f, 10.0f), -1);
  // A different letter case must not turn the record into an ordinary grid. The twelve characters
  // and their terminator just fill the 13-byte name.
  std::strcpy(table.slots[0].name, "BUILT_IN GEO");
  EXPECT_EQ(FindCoverGrid(table, 10.0f, 10.0f), -1);
}

// The coverage test on each axis: an offset from 0 up to the extent, a
// negative one taken once round the globe, and one still negative after
// that beyond a turn from the origin, which covers nothing.
TEST(FindCoverGrid, ReachesOnceRoundTheGlobeAndNoFurther) {
  struct Case {
    const char* what;
    float lonOrigin, lonExtent, latOrigin, latExtent;
    float lon, lat;
    bool covered;
  };
  const Case cases[] = {
      // A 0 ... 360 grid from 350 E to 10 E.
      {"350 E origin, at -120", 350.0f, 20.0f, -90.0f, 180.0f, -120.0f, 0.0f, false},
      {"350 E origin, at -179", 350.0f, 20.0f, -90.0f, 180.0f, -179.0f, 0.0f, false},
      {"350 E origin, at -10.5", 350.0f, 20.0f, -90.0f, 180.0f, -10.5f, 0.0f, false},
      {"350 E origin, at -10 (its west edge)", 350.0f, 20.0f, -90.0f, 180.0f, -10.0f, 0.0f, true},
      {"350 E origin, at -5", 350.0f, 20.0f, -90.0f, 180.0f, -5.0f, 0.0f, true},
      {"350 E origin, at 10 (its east edge)", 350.0f, 20.0f, -90.0f, 180.0f, 10.0f, 0.0f, true},
      {"350 E origin, at 10.5", 350.0f, 20.0f, -90.0f, 180.0f, 10.5f, 0.0f, false},
      {"540 E origin, at -175", 540.0f, 30.0f, -90.0f, 180.0f, -175.0f, 0.0f, false},
      {"190 E origin, at -170", 190.0f, 20.0f, -90.0f, 180.0f, -170.0f, 0.0f, true},
      {"190 E origin, at 179", 190.0f, 20.0f, -90.0f, 180.0f, 179.0f, 0.0f, false},
      {"1e10 latitude origin, at 0", -180.0f, 360.0f, 1e10f, 10.0f, 0.0f, 0.0f, false},
      {"1e10 latitude origin, at 90", -180.0f, 360.0f, 1e10f, 10.0f, 0.0f, 90.0f, false},
      {"1e10 longitude origin", 1e10f, 10.0f, -90.0f, 180.0f, 0.0f, 0.0f, false},
      {"-1e10 latitude origin", -180.0f, 360.0f, -1e10f, 10.0f, 0.0f, 0.0f, false},
      // Ordinary grids, as ever.
      {"across the meridian, at -175", 170.0f, 20.0f, -90.0f, 180.0f, -175.0f, 0.0f, true},
      {"across the meridian, at -170", 170.0f, 20.0f, -90.0f, 180.0f, -170.0f, 0.0f, true},
      {"across the meridian, at -169.9", 170.0f, 20.0f, -90.0f, 180.0f, -169.9f, 0.0f, false},
      {"a region, at its origin", -80.0f, 7.25f, 30.0f, 4.75f, -80.0f, 30.0f, true},
      {"a region, at its far corner", -80.0f, 7.25f, 30.0f, 4.75f, -72.75f, 34.75f, true},
      {"a region, west of it", -80.0f, 7.25f, 30.0f, 4.75f, -81.0f, 31.0f, false},
      {"a region, south of it", -80.0f, 7.25f, 30.0f, 4.75f, -79.0f, 29.0f, false},
      {"a global grid, at -180", -180.0f, 360.0f, -90.0f, 180.0f, -180.0f, -90.0f, true},
      {"a latitude origin beyond the pole, at 80", -180.0f, 360.0f, 100.0f, 400.0f, 0.0f, 80.0f,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GridTable table;
    CatalogueRecord& r = table.slots[0];
    std::strcpy(r.name, "g.g1");
    r.kind = kKindGridFile;
    r.header.lonOrigin = c.lonOrigin;
    r.header.latOrigin = c.latOrigin;
    r.lonExtent = c.lonExtent;
    r.latExtent = c.latExtent;
    EXPECT_EQ(FindCoverGrid(table, c.lon, c.lat), c.covered ? 0 : -1);
  }
}

}  // namespace
}  // namespace hovra
