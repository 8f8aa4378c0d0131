/*
 * Checks GeoidEngine against the table-based lookup it has to agree with. WriteFixtures fills a
 * temporary directory with grids chosen for awkward extents, holes, bases and lengths. InitNew
 * catalogues that directory into a table, and the engine under test reads the same directory by
 * itself. Positions derives query points from the catalogued headers, Expected answers them
 * through GetDirGeoHt, and SameBits compares heights as bit patterns. Other tests compare with the
 * shared library, share one engine between threads, remove or falsify grid files, and run with
 * floating-point traps on. The fixtures have to be on disk before either side catalogues them.
 */
#include <fenv.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "hovra/catalogue/grid_table.h"
#include "hovra/format/grid_format.h"
#include "hovra/lookup/height_lookup.h"
#include "hovra/lookup/initialise.h"
#include "hovra_engine.h"
#include "support/grid_writer.h"
#include "support/shared_library.h"
#include "support/temp_dir.h"

namespace hovra {
namespace {

using test::FixtureGeometry;
using test::TempDir;
using test::ZonedGrid;

// A zoned grid of n x n zones with random cells; `missing(col, row)` marks
// nodes without a value.
ZonedGrid RandomGrid(const FixtureGeometry& geometry, int n, std::uint32_t seed,
                     bool (*missing)(int col, int row)) {
  // One generator feeds first the bases and then the cells, so a seed, geometry and hole pattern
  // together fix the whole grid. A hole draws no number, so changing the hole pattern shifts the
  // values of the cells that follow it.
  std::mt19937 random(seed);
  ZonedGrid grid;
  grid.geometry = geometry;
  grid.bases.clear();
  // Bases run from 0.00 to 39.99 in steps of 0.01, one for each of the n * n zones.
  for (int z = 0; z < n * n; ++z) grid.bases.push_back(static_cast<float>(random() % 4000) * 0.01f);
  for (int row = 0; row < geometry.rows; ++row) {
    for (int col = 0; col <= geometry.columns; ++col) {
      // A row stores one cell more than it has nodes, hence the `<=` in the loop. That extra cell
      // is never a hole, and `missing` is not asked about it.
      const bool hole = col < geometry.columns && missing(col, row);
      grid.Cell(col, row) =
          hole ? std::int16_t{0x7FFF}
               : static_cast<std::int16_t>(static_cast<int>(random() % 60001) - 30000);
    }
  }
  return grid;
}

bool NoHoles(int, int) { return false; }
// A lone missing node, a missing row run, and a 5 x 5 block whose windows
// hold no node at all.
bool SomeHoles(int col, int row) {
  return (col == 3 && row == 4) || (row == 7 && col >= 10 && col < 14) ||
         (col >= 20 && col < 25 && row >= 10 && row < 15);
}

// Four grids of different geometry and zoning, overlapping in part, one
// across the 180-degree meridian, one cut short; and descriptions.
void WriteFixtures(const TempDir& dir) {
  dir.Write("G03U0001.G1", test::ZonedGridBytes(
                               RandomGrid({30, 20, -80.0f, 0.25f, 30.0f, 0.25f}, 2, 1, SomeHoles)));
  dir.Write("G03A0002.G1",
            test::ZonedGridBytes(RandomGrid({101, 61, -82.0f, 0.1f, 29.0f, 0.1f}, 3, 2, NoHoles)));
  dir.Write("wrap.g1", test::ZonedGridBytes(
                           RandomGrid({41, 25, 170.0f, 0.5f, -20.0f, 0.5f}, 4, 3, SomeHoles)));
  std::vector<unsigned char> shortGrid =
      test::ZonedGridBytes(RandomGrid({24, 12, 10.0f, 1.0f, 40.0f, 1.0f}, 1, 4, NoHoles));
  // A row of 24 columns takes 25 cells of two bytes, so four rows are 2 * 25 * 4 = 200 bytes. The
  // further 7 bytes end the file in the middle of a cell, not on a row or cell boundary.
  shortGrid.resize(shortGrid.size() - 2 * 25 * 4 - 7);  // the last four rows and a bit
  dir.Write("short.g1", shortGrid);
  // Zone bases without a finite height, NaN and infinite: their nodes are
  // missing. Bases of +-3.4e38 m: windows across their zones overflow.
  ZonedGrid notFinite = RandomGrid({30, 20, -40.0f, 0.25f, -10.0f, 0.25f}, 2, 5, NoHoles);
  // The list replaces the random bases and has to hold 2 x 2 values. Only zone 2 keeps a finite
  // base, so windows near the zone borders mix present and missing nodes.
  notFinite.bases = {std::nanf(""), INFINITY, 12.0f, -INFINITY};
  dir.Write("nan.g1", test::ZonedGridBytes(notFinite));
  ZonedGrid huge = RandomGrid({24, 10, 100.0f, 1.0f, 10.0f, 1.0f}, 2, 6, NoHoles);
  // The signs alternate like a chessboard, so zones that share an edge have bases of opposite
  // sign.
  huge.bases = {3.4e38f, -3.4e38f, -3.4e38f, 3.4e38f};
  dir.Write("huge.g1", test::ZonedGridBytes(huge));
  // Spacings so small that the coverage test's rounding to float reaches
  // far beyond the grid's extent.
  dir.Write("tiny.g1", test::ZonedGridBytes(
                           RandomGrid({24, 10, 60.0f, 1e-30f, -30.0f, 1e-30f}, 1, 7, NoHoles)));
  // Only two of the grids are listed with a description. The others are still expected in the
  // catalogue, which the fixed index of 7 below relies on.
  dir.Write("gridfile.pm1", std::string("G03U0001.G1>Test region\nwrap.g1>Across 180\n"));
}

// Within half a float step of `x`, on either side: the coverage test sees
// such a position as `x` itself.
double JustBelow(double x) {
  // For x = 170.0 the float step is 2^-16, about 1.5e-5, so the shift is about 6.9e-6 and a cast
  // to float gives 170.0 again. Each helper measures the step on its own side because, at a power
  // of two, the step below is half the step above.
  const float f = static_cast<float>(x);
  return x - 0.45 * (static_cast<double>(f) - std::nextafter(f, -INFINITY));
}
double JustAbove(double x) {
  const float f = static_cast<float>(x);
  return x + 0.45 * (std::nextafter(f, INFINITY) - static_cast<double>(f));
}

// One answer of GetDirGeoHt in the shape the tests compare. A negative slot means that nothing
// answered.
struct Reference {
  std::int32_t slot;
  double height;
  unsigned char kind;
};

class Engine : public ::testing::Test {
 protected:
  // The order matters: InitNew catalogues what is in the directory at that moment, and Positions
  // later reads its grid extents from table_.
  void SetUp() override {
    WriteFixtures(dir_);
    InitNew(table_, model_, dir_.path().c_str());
  }

  // Answers through GetDirGeoHt on the fixture's own table. The height starts at -1.0, so whatever
  // a failed call leaves there is what the engine's height has to equal. The calls also work on
  // table_, whose `used` marks a later check reads.
  Reference Expected(double lon, double lat) {
    Reference r{0, -1.0, HOVRA_KIND_EMPTY};
    r.slot = GetDirGeoHt(table_, model_, dir_.path().c_str(), lon, lat, &r.height, &r.kind);
    // Without a slot the kind is set to empty whatever the call left in it, so that it can be
    // compared with the engine's answer directly.
    if (r.slot < 0) r.kind = HOVRA_KIND_EMPTY;
    return r;
  }

  // Positions that exercise each grid's edges, the rounding slack of the
  // coverage test, the meridian, the poles, the range limits and NaN.
  std::vector<EnginePosition> Positions() const {
    std::vector<EnginePosition> positions;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Both signs of zero and the values just past 360 and 90 degrees are separate cases, since a
    // comparison or a sign test may treat them differently from their neighbours.
    for (double lon : {-360.0, -180.0, -179.75, 0.0, -0.0, 179.999, 180.0, 190.0, 360.0,
                       360.0000001, -360.0000001, nan, inf}) {
      for (double lat : {-90.0, -45.5, 0.0, 41.0, 90.0, 90.0000001, nan}) {
        positions.push_back({lon, lat});
      }
    }
    // Slots below builtInIndex are the grids; the built-in model has no extent to walk around.
    for (int slot = 0; slot < table_.builtInIndex; ++slot) {
      const CatalogueRecord& r = table_.slots[slot];
      const double west = r.header.lonOrigin, south = r.header.latOrigin;
      // The edges are computed in double, so the small offsets below are not lost before the
      // lookup gets them.
      const double east = west + r.lonExtent, north = south + r.latExtent;
      const double slack = 1e-6;
      // 12 longitudes times 10 latitudes give 120 points around each grid. The entries with -
      // 360.0 name the east edge one turn away, which the lookup has to bring back to the grid.
      for (double lon : {west, west - slack, west + slack, east, east - slack, east + slack,
                         east + 1e-3, (west + east) / 2, east - 360.0, east - 360.0 + 1e-9,
                         JustBelow(west), JustAbove(east)}) {
        for (double lat : {south, south - slack, south + slack, north, north + slack, north - 1e-9,
                           (south + north) / 2, north + 1e-3, JustBelow(south), JustAbove(north)}) {
          positions.push_back({lon, lat});
        }
      }
      // A seed per slot makes the points repeatable. They reach half a degree past each edge, so
      // grids with neighbours or overlaps are also queried from outside.
      std::mt19937 random(100 + slot);
      std::uniform_real_distribution<double> x(west - 0.5, east + 0.5), y(south - 0.5, north + 0.5);
      for (int i = 0; i < 4000; ++i) positions.push_back({x(random), y(random)});
      // Every node, and halfway between nodes.
      for (int row = 0; row < r.header.rowCount; row += 3) {
        // For the grid with 1e-30 spacing these sums collapse: 60.0 + 23e-30 is still 60.0 in
        // double, so its nodes all give the same position.
        for (int col = 0; col < r.header.columnCount; ++col) {
          positions.push_back({west + col * static_cast<double>(r.header.lonSpacing),
                               south + row * static_cast<double>(r.header.latSpacing)});
          positions.push_back({west + (col + 0.5) * r.header.lonSpacing,
                               south + (row + 0.5) * r.header.latSpacing});
        }
      }
    }
    // The ranges overshoot 360 and 90 degrees, so some of these points lie beyond the limits and
    // have to come back without a slot.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> x(-400.0, 400.0), y(-95.0, 95.0);
    for (int i = 0; i < 20000; ++i) positions.push_back({x(random), y(random)});
    return positions;
  }

  TempDir dir_;
  GridTable table_;
  BuiltInModel model_;
};

// Stricter than ==: 0.0 and -0.0 differ, while a NaN equals another NaN with the same bits.
bool SameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

TEST_F(Engine, CataloguesAsTheLibraryDoes) {
  const GeoidEngine engine(dir_.path());
  EXPECT_EQ(engine.RecordCount(), table_.gridFileCount);
  EXPECT_EQ(engine.BuiltInIndex(), table_.builtInIndex);
  EXPECT_EQ(engine.BuiltInIndex(), 7);
  // Runs from one below the first slot to one past the last, so that both sides also have to agree
  // on refusing an index outside the table.
  for (std::int32_t slot = -1; slot <= kTableSlots; ++slot) {
    unsigned char expected[kGridFileRecordSize] = {};
    ::GridFileRecord got;
    // Both buffers start as zeros, so bytes that a call leaves alone, padding included, compare
    // equal in the memcmp below.
    std::memset(&got, 0, sizeof got);
    const bool present = engine.GetRecord(slot, &got);
    EXPECT_EQ(present, GetGridFileTbl(table_, slot, expected) == 1) << slot;
    if (present) {
      EXPECT_EQ(std::memcmp(&got, expected, sizeof got), 0) << slot;
    }
  }
  for (std::int32_t slot = 0; slot < engine.BuiltInIndex(); ++slot) {
    EXPECT_TRUE(engine.IsGridLoaded(slot)) << slot;
  }
  // The built-in model's slot has a record but no grid behind it.
  EXPECT_FALSE(engine.IsGridLoaded(engine.BuiltInIndex()));
  // Every entry was catalogued; one file ends inside row 7, at column 21.
  EXPECT_TRUE(engine.PassedOver().empty());
  ASSERT_EQ(engine.ShortGrids().size(), 1u);
  const ShortGridFile& cut = engine.ShortGrids()[0];
  EXPECT_STREQ(table_.slots[cut.slot].name, "short.g1");
  EXPECT_EQ(cut.expectedBytes, cut.fileBytes + 2 * 25 * 4 + 7);
  // 207 bytes are gone: rows 8 to 11 take 200, and the other 7 come off the end of row 7. Its
  // cells 22, 23 and 24 use six of them and the seventh is half of cell 21, so column 21 is the
  // first one missing.
  EXPECT_EQ(cut.firstMissingCol, 21);
  EXPECT_EQ(cut.firstMissingRow, 7);
}

TEST_F(Engine, AnswersBitForBitAsGetDirGeoHt) {
  const GeoidEngine engine(dir_.path());
  const std::vector<EnginePosition> positions = Positions();
  // LookupBatch writes into storage that the caller has already sized, one answer per position and
  // in the same order.
  std::vector<EngineAnswer> batch(positions.size());
  engine.LookupBatch(positions, batch);
  // Indexed by kind, so the array has to be longer than the largest kind value.
  int fromEachKind[4] = {};
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const auto [lon, lat] = positions[i];
    // Expected has to run for every position: the check of `used` at the end depends on these
    // calls, not on the engine's.
    const Reference expected = Expected(lon, lat);
    const EngineAnswer single = engine.Lookup(lon, lat);
    for (const EngineAnswer& got : {single, batch[i]}) {
      ASSERT_EQ(got.slot, expected.slot) << lon << " " << lat;
      ASSERT_EQ(got.kind, expected.kind) << lon << " " << lat;
      ASSERT_TRUE(SameBits(got.height, expected.height))
          << lon << " " << lat << ": " << got.height << " vs " << expected.height;
    }
    ++fromEachKind[expected.kind];
  }
  // The positions reach every grid, the built-in model and the range checks.
  EXPECT_GT(fromEachKind[HOVRA_KIND_GRID], 10000);
  EXPECT_GT(fromEachKind[HOVRA_KIND_BUILT_IN], 10000);
  EXPECT_GT(fromEachKind[HOVRA_KIND_EMPTY], 50);
  // The bound is inclusive so that the built-in model's slot is checked too. A slot never used
  // would mean that the comparison had said nothing about that grid.
  for (std::int32_t slot = 0; slot <= table_.builtInIndex; ++slot) {
    EXPECT_EQ(table_.slots[slot].used, 1) << "slot " << slot << " never answered";
  }
}

TEST_F(Engine, AnswersAsTheExportedFunctionOfTheSharedLibrary) {
  // The built library, loaded from the fixtures' directory, catalogues them
  // as its own.
  const test::SharedLibrary library(dir_.path());
  // The library keeps its own catalogue, which has to be filled before its first lookup.
  library.hovra_init_new();
  const GeoidEngine engine(dir_.path());
  for (const EnginePosition& p : Positions()) {
    double height = -1.0;
    unsigned char kind = HOVRA_KIND_EMPTY;
    const std::int32_t slot = library.GetDirGeoHt(p.lon, p.lat, &height, &kind);
    const EngineAnswer got = engine.Lookup(p.lon, p.lat);
    ASSERT_EQ(got.slot, slot) << p.lon << " " << p.lat;
    // The kind means something only when a slot answered. The height is compared either way,
    // starting from the same -1.0 as in Expected.
    if (slot >= 0) {
      ASSERT_EQ(got.kind, kind) << p.lon << " " << p.lat;
    }
    ASSERT_TRUE(SameBits(got.height, height)) << p.lon << " " << p.lat;
  }
}

TEST_F(Engine, ManyThreadsLookUpThroughOneEngine) {
  const GeoidEngine engine(dir_.path());
  const std::vector<EnginePosition> positions = Positions();
  std::vector<EngineAnswer> reference(positions.size());
  engine.LookupBatch(positions, reference);
  // The four result vectors are sized before the threads start and not resized afterwards, so the
  // references the threads hold stay valid and no two threads write to the same vector.
  std::vector<std::vector<EngineAnswer>> answers(4, std::vector<EngineAnswer>(positions.size()));
  std::vector<std::thread> threads;
  for (auto& out : answers) {
    // `out` is itself a reference, so the capture names the vector inside `answers` and outlives
    // the loop step.
    threads.emplace_back([&engine, &positions, &out] { engine.LookupBatch(positions, out); });
  }
  // All threads have to finish before their results are read below.
  for (std::thread& t : threads) t.join();
  for (const auto& out : answers) {
    for (std::size_t i = 0; i < positions.size(); ++i) {
      ASSERT_EQ(out[i].slot, reference[i].slot);
      ASSERT_TRUE(SameBits(out[i].height, reference[i].height));
    }
  }
}

TEST_F(Engine, HoldsItsGridsAfterTheFilesGo) {
  const GeoidEngine engine(dir_.path());
  const EngineAnswer before = engine.Lookup(-79.0, 31.0);
  ASSERT_EQ(before.kind, HOVRA_KIND_GRID);
  // table_ was filled in SetUp and still lists this grid, so the next Expected call picks a slot
  // whose file is gone. G03A0002.G1 spans the same point, yet the answer expected there is the
  // built-in model and not that grid.
  dir_.Remove("G03U0001.G1");
  const EngineAnswer after = engine.Lookup(-79.0, 31.0);
  EXPECT_EQ(after.slot, before.slot);
  EXPECT_TRUE(SameBits(after.height, before.height));
  // The exported lookup opens the file per call and now falls back.
  EXPECT_EQ(Expected(-79.0, 31.0).kind, HOVRA_KIND_BUILT_IN);
  // A new engine over the directory sees it as it is.
  const GeoidEngine fresh(dir_.path());
  // The table still counts the removed grid, so the new engine's built-in slot lies one lower, 6
  // instead of 7.
  EXPECT_EQ(fresh.BuiltInIndex(), table_.builtInIndex - 1);
}

TEST(EngineDirectories, EnginesOverOtherDirectoriesCoexist) {
  TempDir withGrid, empty;
  withGrid.Write("region.g1", test::ZonedGridBytes(
                                  test::SingleZoneGrid({24, 10, 5.0f, 1.0f, 5.0f, 1.0f}, 7.5f,
                                                       [](int, int) { return std::int16_t{0}; })));
  std::string noSeparator = withGrid.path();
  // The path ends in a separator. The engine is given the path without it, and Directory() is
  // expected to return it with the separator restored.
  noSeparator.pop_back();
  const GeoidEngine a(noSeparator);
  const GeoidEngine b(empty.path());
  EXPECT_EQ(a.Directory(), withGrid.path());
  const EngineAnswer fromGrid = a.Lookup(10.0, 10.0);
  const EngineAnswer fromModel = b.Lookup(10.0, 10.0);
  EXPECT_EQ(fromGrid.kind, HOVRA_KIND_GRID);
  // All nodes are base 7.5 plus a zero cell, so interpolation between them gives exactly 7.5 and
  // == is enough.
  EXPECT_EQ(fromGrid.height, 7.5);
  EXPECT_EQ(fromModel.kind, HOVRA_KIND_BUILT_IN);
  EXPECT_EQ(fromModel.slot, 0);
  EXPECT_EQ(b.RecordCount(), 1);
}

TEST(EngineDirectories, AGridClaimingFarMoreNodesThanItsFileHoldsIsHeldAsFarAsItGoes) {
  // Three rows of cells behind a header that claims a billion rows: the
  // engine holds what the file has, and answers as GetDirGeoHt does.
  TempDir dir;
  std::vector<unsigned char> bytes = test::ZonedGridBytes(
      test::SingleZoneGrid({2000, 3, 5.0f, 0.001f, 5.0f, 1e-7f}, 7.5f,
                           [](int col, int row) { return static_cast<std::int16_t>(col + row); }));
  // The row count is patched after the bytes are built, so the file still holds three rows. At
  // 1e-7 degrees per row a billion rows claim 100 degrees, from latitude 5 to 105.
  test::PutI32(bytes, kHeaderOffset + 4, 1000000000);
  dir.Write("claims.g1", bytes);
  GridTable table;
  BuiltInModel model;
  InitNew(table, model, dir.path().c_str());
  ASSERT_EQ(table.builtInIndex, 1);  // the grid is catalogued
  const GeoidEngine engine(dir.path());
  EXPECT_TRUE(engine.IsGridLoaded(0));
  // Latitude 5.0000001 lies about one row up, among the rows present. Latitude 30.0 is near row
  // 250,000,000, inside the claimed extent but far past the end of the file, and 104.0 lies beyond
  // the pole as well.
  for (const auto [lon, lat] : {EnginePosition{5.5, 5.0000001}, EnginePosition{6.0, 5.0},
                                EnginePosition{5.2, 30.0}, EnginePosition{6.99, 104.0}}) {
    double height = 0.0;
    unsigned char kind = 0;
    const std::int32_t slot =
        GetDirGeoHt(table, model, dir.path().c_str(), lon, lat, &height, &kind);
    const EngineAnswer got = engine.Lookup(lon, lat);
    EXPECT_EQ(got.slot, slot) << lon << " " << lat;
    EXPECT_EQ(got.kind, kind) << lon << " " << lat;
    EXPECT_TRUE(SameBits(got.height, height)) << lon << " " << lat;
  }
}

TEST(EngineDirectories, ADirectoryThatIsNotThereHoldsTheBuiltInModelAlone) {
  const GeoidEngine engine("/nonexistent/hovra/dir");
  EXPECT_EQ(engine.RecordCount(), 1);
  // With no grid to consult, this is the built-in model's own height at 5, 5.
  EXPECT_EQ(engine.Lookup(5.0, 5.0).height, 18.75);
}

#if defined(__GLIBC__)
// Under a host that unmasks invalid, divide-by-zero and overflow, positions
// and grids that are not numbers, infinite or huge answer as under a masked
// one, bit for bit, through every lookup of the engine, and the host's
// masks and flags come back as they were.
TEST(EngineHosts, AnswerATrappingHostAsAMaskedOne) {
  TempDir dir;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  dir.Write("G03U0001.G1", test::FlatGridBytes({24, 10, -80.0f, 0.5f, 30.0f, 0.5f}, 5.0f));
  dir.Write("nanbase.g1", test::FlatGridBytes({24, 10, -100.0f, 1.0f, 40.0f, 1.0f}, nan));
  dir.Write("infbase.g1", test::FlatGridBytes({24, 10, 170.0f, 1.0f, 28.0f, 1.0f}, inf));
  dir.Write("hugebase.g1", test::FlatGridBytes({24, 10, 0.0f, 1.0f, -5.0f, 1.0f}, 3e38f));
  // Steps of 3e38 from an origin of -3e38 pass float's limit of about 3.4e38 within a few columns,
  // so working out the extent overflows.
  dir.Write("huge.g1", test::FlatGridBytes({24, 10, -3e38f, 3e38f, -3e38f, 3e38f}, 1.0f));
  dir.Write("nanorigin.g1", test::FlatGridBytes({24, 10, nan, 0.5f, nan, 0.5f}, 1.0f));
  // 14 values, paired with each other, give 196 positions. -78 with 32 falls in the plain grid,
  // 175 with 32 in the one with the infinite base, and 0 with 0 in the one with the huge base.
  const double values[] = {std::numeric_limits<double>::quiet_NaN(),
                           INFINITY,
                           -INFINITY,
                           1e308,
                           -1e308,
                           std::numeric_limits<double>::denorm_min(),
                           360.0,
                           -360.0,
                           90.0,
                           -90.0,
                           0.0,
                           -78.0,
                           32.0,
                           175.0};
  std::vector<EnginePosition> positions;
  std::vector<double> lons, lats;
  for (const double lon : values) {
    for (const double lat : values) {
      positions.push_back({lon, lat});
      lons.push_back(lon);
      lats.push_back(lat);
    }
  }
  // Builds its own engine on each call, so reading and cataloguing the files also run under the
  // traps, not just the lookups.
  const auto answers = [&]() {
    const GeoidEngine engine(dir.path());
    std::vector<EngineAnswer> batch(positions.size());
    engine.LookupBatch(positions, batch);
    std::vector<double> height(positions.size());
    std::vector<std::int32_t> slot(positions.size());
    std::vector<unsigned char> kind(positions.size());
    engine.LookupColumns(lons, lats, height, slot, kind);
    std::vector<std::uint64_t> bits;
    for (std::size_t i = 0; i < positions.size(); ++i) {
      const EngineAnswer one = engine.Lookup(positions[i].lon, positions[i].lat);
      for (const EngineAnswer& a : {one, batch[i], EngineAnswer{height[i], slot[i], kind[i]}}) {
        // Answers are kept as integers, so comparing two runs needs no floating-point operation
        // and NaN heights compare by their bits.
        bits.insert(bits.end(), {std::bit_cast<std::uint64_t>(a.height),
                                 static_cast<std::uint64_t>(a.slot), a.kind});
      }
    }
    return bits;
  };
  const std::vector<std::uint64_t> masked = answers();
  // A host that unmasks exceptions gets its flags back as they were: clear.
  feclearexcept(FE_ALL_EXCEPT);
  const int traps = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;
  // feenableexcept and its companions are GNU extensions, hence the __GLIBC__ condition around
  // this test. From here on an unmasked invalid operation raises SIGFPE and ends the program
  // instead of failing an expectation.
  feenableexcept(traps);
  const std::vector<std::uint64_t> trapping = answers();
  // Flags and masks are read before anything else can change them; fedisableexcept on the next
  // line would alter the second value.
  const int flags = fetestexcept(FE_ALL_EXCEPT), unmasked = fegetexcept();
  fedisableexcept(traps);
  // FE_ALL_EXCEPT also covers inexact and underflow, so even ordinary rounding inside the engine
  // may leave no flag behind.
  EXPECT_EQ(flags, 0);
  EXPECT_EQ(unmasked, traps);
  EXPECT_EQ(masked, trapping);
}
#endif

}  // namespace
}  // namespace hovra
