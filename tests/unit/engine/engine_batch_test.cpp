// The vector batch lookups against GetDirGeoHt (for the bilinear and bicubic
// interpolations, against the engine's one-position lookup), bit for bit, on
// every instruction set this machine runs (each forced in turn), case by case:
// random positions, edges, the 180-degree meridian, missing nodes,
// overlapping grids, tiny and huge grids, non-finite zone bases, short
// files and a full table of small grids.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine_fixtures.h"
#include "hovra/engine/batch_targets.h"
#include "hovra/lookup/height_lookup.h"
#include "hovra/lookup/initialise.h"
#include "hovra_engine.h"
#include "support/batch_columns.h"
#include "support/grid_writer.h"
#include "support/temp_dir.h"

namespace hovra {
namespace {

using test::FixtureGeometry;
using test::TempDir;
using test::ZonedGridBytes;

// Random grid files go into a temporary directory, the one-position reference lookup answers a
// list of positions over them, and each batch target must then return the same slot, kind and
// height bits. The files come first, since Around draws its positions from the grids it finds
// there and Check builds both the reference table and the engine from the directory. Check
// computes the reference answers once and holds every target to them. The forced target is state
// outside the fixture, so it has to be undone after each test.
struct Expected {
  double height;
  std::int32_t slot;
  unsigned char kind;
};

// Lets each test force targets and gives back the automatic choice after.
class EngineBatch : public ::testing::Test {
 protected:
  // GoogleTest runs this even after a failed ASSERT has left the test body early, so a target
  // forced in Check's loop does not carry over into the next test.
  void TearDown() override { engine_testing::ForceBatchTarget(-1); }

  // Check for each interpolation: the quadratic against GetDirGeoHt, the
  // others against the engine's one-position lookup.
  void Check(const std::vector<EnginePosition>& positions, double minVector = 0.0) {
    for (const Interpolation interpolation :
         {Interpolation::kQuadratic, Interpolation::kBilinear, Interpolation::kBicubic}) {
      SCOPED_TRACE(InterpolationName(interpolation));
      // The bilinear and bicubic windows leave more positions to the
      // one-position lookup: at a grid's edges, where PROJ's rule or the
      // bicubic window's wrap takes over, and, for the bicubic window's 16
      // nodes, next to missing ones and in grids of few rows.
      const double share = interpolation == Interpolation::kQuadratic  ? 1.0
                           : interpolation == Interpolation::kBilinear ? 0.9
                                                                       : 0.25;
      CheckOne(positions, interpolation, share * minVector);
    }
  }

  // The reference over the directory for every position, then every target's
  // LookupBatch and LookupColumns against it. `minVector` is the least
  // share of positions the vector lookup must answer itself on a vector
  // target, so that the case tests it: what is left are the rare paths
  // (the built-in model, missing nodes, windows beyond the nodes held,
  // positions out of range).
  void CheckOne(const std::vector<EnginePosition>& positions, Interpolation interpolation,
                double minVector) {
    GridTable table;
    BuiltInModel model;
    InitNew(table, model, dir_.path().c_str());
    const GeoidEngine engine(dir_.path(), interpolation);
    std::vector<Expected> expected(positions.size());
    int kinds[4] = {};
    for (std::size_t i = 0; i < positions.size(); ++i) {
      Expected& e = expected[i];
      e.kind = HOVRA_KIND_EMPTY;
      if (interpolation == Interpolation::kQuadratic) {
        e.slot = GetDirGeoHt(table, model, dir_.path().c_str(), positions[i].lon, positions[i].lat,
                             &e.height, &e.kind);
      } else {
        const EngineAnswer one = engine.Lookup(positions[i].lon, positions[i].lat);
        e = Expected{one.height, one.slot, one.kind};
      }
      if (e.slot < 0) e.kind = HOVRA_KIND_EMPTY;
      ++kinds[e.kind];
    }
    EXPECT_GT(kinds[HOVRA_KIND_GRID], 0);
    test::BatchColumns columns(positions);
    std::vector<EngineAnswer>& answers = columns.answers;
    const std::vector<double>& height = columns.height;
    const std::vector<std::int32_t>& slot = columns.slot;
    const std::vector<unsigned char>& kind = columns.kind;
    for (const engine_testing::BatchTarget& target : engine_testing::BatchTargets()) {
      SCOPED_TRACE("target " + target.name);
      engine_testing::ForceBatchTarget(target.id);
      ASSERT_STREQ(BatchInstructionSet(), target.name.c_str());
      if (target.id != 0) {
        const std::size_t left = engine_testing::LeftToScalar(engine, positions);
        const double share =
            1.0 - static_cast<double>(left) / static_cast<double>(positions.size());
        std::printf("%s, %s: %.1f %% answered by the vector lookup\n", target.name.c_str(),
                    InterpolationName(interpolation), 100.0 * share);
        EXPECT_GE(share, minVector)
            << left << " of " << positions.size() << " left to the one-position lookup";
      }
      std::fill(answers.begin(), answers.end(), EngineAnswer{-1.0, 12345, 0xEE});
      engine.LookupBatch(positions, answers);
      engine.LookupColumns(columns.lon, columns.lat, columns.height, columns.slot, columns.kind);
      for (std::size_t i = 0; i < positions.size(); ++i) {
        const Expected& e = expected[i];
        const auto where = [&] {
          char text[160];
          std::snprintf(text, sizeof text, "position %zu: %a %a (%.17g %.17g)", i, positions[i].lon,
                        positions[i].lat, positions[i].lon, positions[i].lat);
          return std::string(text);
        };
        ASSERT_EQ(answers[i].slot, e.slot) << where();
        ASSERT_EQ(answers[i].kind, e.kind) << where();
        ASSERT_TRUE(test::SameBits(answers[i].height, e.height))
            << where() << ": " << answers[i].height << " vs " << e.height;
        ASSERT_EQ(slot[i], e.slot) << where();
        ASSERT_EQ(kind[i], e.kind) << where();
        ASSERT_TRUE(test::SameBits(height[i], e.height)) << where();
      }
    }
  }

  void Write(const std::string& name, const test::ZonedGrid& grid) const {
    dir_.Write(name, ZonedGridBytes(grid));
  }

  // Opens the directory only to learn which grids it holds, so the grids must be written before
  // this call. The same seed over the same files gives the same positions.
  std::vector<EnginePosition> Around(std::uint32_t seed) const {
    GridTable table;
    BuiltInModel model;
    InitNew(table, model, dir_.path().c_str());
    return test::PositionsAround(table, test::CasePositions(), seed);
  }

  TempDir dir_;
};

TEST_F(EngineBatch, TargetsIncludeScalarAndTheBestFirst) {
  const std::vector<engine_testing::BatchTarget> targets = engine_testing::BatchTargets();
  ASSERT_FALSE(targets.empty());
  EXPECT_EQ(targets.back().id, 0);
  EXPECT_EQ(targets.back().name, "scalar");
  // The automatic choice is the widest vector target, never Highway's
  // one-lane target.
  const std::string chosen = BatchInstructionSet();
  EXPECT_NE(chosen, "HWY_SCALAR");
  // With targets X, Y and scalar the choice must be X. With only HWY_SCALAR and scalar it must be
  // scalar, although HWY_SCALAR stands first.
  EXPECT_EQ(chosen,
            targets.size() > 1 && targets[0].name != "HWY_SCALAR" ? targets[0].name : "scalar");
  for (const auto& target : targets) std::printf("batch target: %s\n", target.name.c_str());
}

TEST_F(EngineBatch, RandomPositionsInOneGrid) {
  Write("G03U0001.G1", test::RandomZonedGrid({400, 300, -110.0f, 0.05f, 25.0f, 0.05f}, 12, 1));
  std::vector<EnginePosition> positions;
  std::mt19937_64 random(11);
  // The upper bounds are the last nodes: -110 + 399 * 0.05 = -90.05 and 25 + 299 * 0.05 = 39.95.
  // Positions therefore stay between nodes that exist, which is why nearly all must be answered by
  // the vector lookup.
  std::uniform_real_distribution<double> lon(-110.0, -90.05), lat(25.0, 39.95);
  for (std::size_t i = 0; i < test::CasePositions(); ++i) {
    positions.push_back({lon(random), lat(random)});
  }
  Check(positions, 0.99);
}

// A grid too large to stay in the processor's caches, whose window rows the
// vector lookup asks for ahead of reading them.
TEST_F(EngineBatch, RandomPositionsInALargeGrid) {
  Write("G03U0001.G1", test::RandomZonedGrid({2100, 2100, -60.0f, 0.02f, -20.0f, 0.02f}, 30, 30));
  std::vector<EnginePosition> positions;
  std::mt19937_64 random(31);
  std::uniform_real_distribution<double> lon(-60.0, -18.02), lat(-20.0, 21.98);
  for (std::size_t i = 0; i < test::CasePositions(); ++i) {
    positions.push_back({lon(random), lat(random)});
  }
  Check(positions, 0.99);
}

TEST_F(EngineBatch, EdgesAndNodeLines) {
  // Origins and spacings that floats do not hold exactly, grids that touch.
  Write("G03U0001.G1", test::RandomZonedGrid({60, 40, -75.3f, 0.1f, 40.1f, 0.1f}, 4, 2));
  // Starts where the grid before it ends: -75.3 + 59 * 0.1 = -69.4, so positions on that line test
  // which of the two is chosen.
  Write("G03U0002.G1", test::RandomZonedGrid({33, 27, -69.4f, 1.0f / 3.0f, 40.1f, 0.3f}, 3, 3));
  Write("edge.g1", test::RandomZonedGrid({24, 5, 0.0f, 0.7f, -89.9f, 0.1f}, 2, 4));
  // The top row lies on the pole, 87 + 3 * 1 = 90, and the last column at -180 + 89 * 4 = 176,
  // which leaves a gap before the meridian.
  Write("pole.g1", test::RandomZonedGrid({90, 4, -180.0f, 4.0f, 87.0f, 1.0f}, 2, 5));
  Check(Around(21), 0.45);
}

TEST_F(EngineBatch, AcrossTheMeridian) {
  // Runs from 170 to 170 + 40 * 0.5 = 190, so its eastern half is reached by longitudes from -180
  // to -170.
  Write("G03U0001.G1", test::RandomZonedGrid({41, 25, 170.0f, 0.5f, -20.0f, 0.5f}, 4, 6));
  // A grid from 0 going once round, and one whose origin lies west of -180.
  Write("round.g1", test::RandomZonedGrid({1441, 21, 0.0f, 0.25f, 50.0f, 0.25f}, 8, 7));
  Write("west.g1", test::RandomZonedGrid({40, 20, -200.0f, 1.0f, 10.0f, 1.0f}, 2, 8));
  Write("late.g1", test::RandomZonedGrid({30, 30, 179.9f, 0.01f, 0.0f, 0.01f}, 2, 9));
  std::vector<EnginePosition> positions = Around(22);
  std::mt19937_64 random(12);
  std::uniform_real_distribution<double> lon(-190.0, -170.0), lat(-21.0, 60.0);
  for (std::size_t i = 0; i < positions.size(); i += 2) {
    double x = lon(random);
    // Every second position is moved to within 10 degrees of the meridian, on either side: a draw
    // of -185 becomes 175, while -175 stays as it is.
    positions[i] = {x < -180.0 ? x + 360.0 : x, lat(random)};
  }
  Check(positions, 0.33);
}

// Marks a lone node, a run of four in one row, a 5 x 5 block, and the whole west and north edges
// of the 60 x 40 grid that uses it, row 39 being its last.
bool Blocks(int col, int row) {
  return (col == 3 && row == 4) || (row == 7 && col >= 10 && col < 14) ||
         (col >= 20 && col < 25 && row >= 10 && row < 15) || col == 0 || row == 39;
}

TEST_F(EngineBatch, MissingNodes) {
  Write("G03U0001.G1",
        test::RandomZonedGrid({60, 40, 10.0f, 0.25f, 40.0f, 0.25f}, 4, 10, 0.05, Blocks));
  // With half the nodes missing, a cell has all four corners about once in sixteen, so the share
  // asked of the vector lookup is low.
  Write("sparse.g1", test::RandomZonedGrid({50, 50, 30.0f, 0.2f, 40.0f, 0.2f}, 5, 11, 0.5));
  Check(Around(23), 0.12);
}

TEST_F(EngineBatch, OverlappingGrids) {
  Write("G03U0001.G1", test::RandomZonedGrid({40, 40, 0.0f, 0.25f, 0.0f, 0.25f}, 2, 12));
  Write("G03P0002.G1", test::RandomZonedGrid({40, 40, 5.0f, 0.25f, 5.0f, 0.25f}, 2, 13));
  Write("G93H0003.G1", test::RandomZonedGrid({80, 80, -5.0f, 0.25f, -5.0f, 0.25f}, 3, 14));
  Write("G03A0004.G1", test::RandomZonedGrid({30, 30, 2.0f, 0.5f, 2.0f, 0.5f}, 2, 15, 0.1));
  Write("a.g1", test::RandomZonedGrid({200, 200, -10.0f, 0.2f, -10.0f, 0.2f}, 6, 16));
  // Covers 3.3 to 3.3 + 24 * 0.1 = 5.7 on both axes, so a position such as (5.5, 5.5) lies in all
  // six grids and the slot comparison shows whether the right one was picked.
  Write("b.g1", test::RandomZonedGrid({25, 25, 3.3f, 0.1f, 3.3f, 0.1f}, 1, 17));
  Check(Around(24), 0.6);
}

TEST_F(EngineBatch, TinyAndHugeGrids) {
  // Spacings so small that the coverage test's rounding reaches far beyond
  // the grid; a few nodes spanning the globe; and a big grid.
  Write("tiny.g1", test::RandomZonedGrid({24, 10, 60.0f, 1e-30f, -30.0f, 1e-30f}, 1, 18));
  // Near 60.5 neighbouring floats are about 3.8e-6 apart, more than the 1e-6 between columns, so
  // several columns share one float longitude.
  Write("small.g1", test::RandomZonedGrid({24, 10, -60.5f, 1e-6f, 20.25f, 3e-7f}, 1, 19));
  Write("wide.g1", test::RandomZonedGrid({24, 3, -180.0f, 15.0f, -90.0f, 90.0f}, 1, 20));
  Write("G03U0001.G1", test::RandomZonedGrid({2400, 1200, -100.0f, 0.01f, 20.0f, 0.01f}, 40, 21));
  Check(Around(25), 0.65);
}

TEST_F(EngineBatch, NonFiniteAndOverflowingBases) {
  test::ZonedGrid notFinite = test::RandomZonedGrid({30, 20, -40.0f, 0.25f, -10.0f, 0.25f}, 2, 22);
  // One base for each of the 2 x 2 zones; a replacement list must keep that length.
  notFinite.bases = {std::nanf(""), INFINITY, 12.0f, -INFINITY};
  Write("nan.g1", notFinite);
  test::ZonedGrid huge = test::RandomZonedGrid({24, 10, 100.0f, 1.0f, 10.0f, 1.0f}, 2, 23);
  // Neighbouring zones differ by 6.8e38, beyond the largest float of about 3.4e38, although each
  // base is finite. A step done in float instead of double would show here.
  huge.bases = {3.4e38f, -3.4e38f, -3.4e38f, 3.4e38f};
  Write("huge.g1", huge);
  test::ZonedGrid big = test::RandomZonedGrid({24, 10, 130.0f, 1.0f, 10.0f, 1.0f}, 2, 24);
  big.bases = {3.0e38f, 3.4028e38f, 1e10f, 1.7e38f};
  Write("big.g1", big);
  Check(Around(26), 0.28);
}

TEST_F(EngineBatch, ShortFiles) {
  std::vector<unsigned char> cut =
      ZonedGridBytes(test::RandomZonedGrid({60, 40, 10.0f, 0.25f, 40.0f, 0.25f}, 3, 25));
  // Drops 17 rows of 61 two-byte cells, a row storing one cell more than its 60 columns, and 9
  // bytes more. The odd number makes the file stop inside a cell.
  cut.resize(cut.size() - 2 * 61 * 17 - 9);
  dir_.Write("cut.g1", cut);
  std::vector<unsigned char> bases =
      ZonedGridBytes(test::RandomZonedGrid({30, 30, -30.0f, 0.5f, 0.0f, 0.5f}, 30, 26));
  // The prefix takes 4 * 30 + 8 bytes and the zone count 4, so these 2132 bytes end after 500 of
  // the 30 x 30 = 900 bases.
  bases.resize(4 * 30 + 8 + 4 + 4 * 500);  // half the zone bases, no cells
  dir_.Write("bases.g1", bases);
  Check(Around(27), 0.12);
}

TEST_F(EngineBatch, AFullTableOfSmallGrids) {
  std::mt19937 random(27);
  for (int i = 0; i < 99; ++i) {
    const float lon = static_cast<float>(static_cast<int>(random() % 340) - 170) + 0.1f * (i % 7);
    const float lat = static_cast<float>(static_cast<int>(random() % 160) - 80) + 0.05f * (i % 5);
    // Steps run from 0.05 to 0.3 degrees, so the widest grid spans 60 * 0.3 = 18 degrees and one
    // that starts near 169 crosses the meridian.
    const float step = 0.05f * static_cast<float>(1 + random() % 6);
    const int columns = 22 + static_cast<int>(random() % 40),
              rows = 3 + static_cast<int>(random() % 40);
    char name[16];
    std::snprintf(name, sizeof name, "g%02d.g1", i);
    // A seed of its own gives each grid different cells, so reading the wrong grid changes the
    // height.
    Write(name, test::RandomZonedGrid({columns, rows, lon, step, lat, step}, 2, 100 + i, 0.01));
  }
  Check(Around(28), 0.4);
}

TEST_F(EngineBatch, EveryCountAndEveryStart) {
  // Batches of every small size, from every offset: each target's tail.
  Write("G03U0001.G1", test::RandomZonedGrid({40, 40, 0.0f, 0.25f, 0.0f, 0.25f}, 2, 29));
  GridTable table;
  BuiltInModel model;
  InitNew(table, model, dir_.path().c_str());
  const std::vector<EnginePosition> positions = test::PositionsAround(table, 600, 30);
  for (const Interpolation interpolation :
       {Interpolation::kQuadratic, Interpolation::kBilinear, Interpolation::kBicubic})
    for (const engine_testing::BatchTarget& target : engine_testing::BatchTargets()) {
      const GeoidEngine engine(dir_.path(), interpolation);
      SCOPED_TRACE("target " + target.name + ", " + InterpolationName(interpolation));
      engine_testing::ForceBatchTarget(target.id);
      for (std::size_t start = 0; start < 9; ++start) {
        for (std::size_t count = 0; start + count <= positions.size(); count += 1 + count / 3) {
          std::vector<EngineAnswer> answers(count + 1, EngineAnswer{-7.0, 77, 7});
          engine.LookupBatch(std::span(positions).subspan(start, count),
                             std::span(answers).first(count));
          for (std::size_t i = 0; i < count; ++i) {
            const EngineAnswer one =
                engine.Lookup(positions[start + i].lon, positions[start + i].lat);
            ASSERT_EQ(answers[i].slot, one.slot) << start << " " << count << " " << i;
            ASSERT_TRUE(test::SameBits(answers[i].height, one.height));
          }
          // Nothing is written beyond the answers' span.
          ASSERT_EQ(answers[count].slot, 77);
        }
      }
    }
}

}  // namespace
}  // namespace hovra
