// The engine's bilinear and bicubic interpolations against references
// written here from the textbook formulas (bilinear in its polynomial form,
// the Catmull-Rom spline in its matrix form), at the grid's edges and
// across the 180-degree meridian, with missing nodes, and their continuity
// across the lines where the quadratic window jumps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "hovra_engine.h"
#include "support/grid_writer.h"
#include "support/temp_dir.h"

namespace hovra {
namespace {

using test::FixtureGeometry;
using test::TempDir;

// A grid of one zone with base 0 whose cells come from `cellOf`; Node gives
// the height each node holds, as the library reads it.
struct Fixture {
  FixtureGeometry geometry;
  std::function<std::int16_t(int, int)> cellOf;

  bool Missing(int col, int row) const { return cellOf(col, row) == 0x7FFF; }
  double Node(int col, int row) const { return test::ZonedHeight(0.0f, cellOf(col, row)); }
  std::string Write(const TempDir& dir, const char* name) const {
    dir.Write(name, test::ZonedGridBytes(test::SingleZoneGrid(geometry, 0.0f, cellOf)));
    return dir.path();
  }
};

std::int16_t RandomCell(int col, int row) {
  std::mt19937 random(static_cast<std::uint32_t>(col * 7919 + row * 104729 + 17));
  return static_cast<std::int16_t>(static_cast<int>(random() % 40001) - 20000);
}

// The cell of a position along one axis as a reader of the grid sees it.
struct Cell {
  int node;
  double t;
};
Cell CellOf(double x, double origin, double spacing, int count) {
  double q = (x - origin) / spacing;
  if (q < 0.0) q += 360.0 / spacing;
  int node = static_cast<int>(std::floor(q));
  if (node > count - 1) node = count - 1;
  return Cell{node, q - node};
}

// Bilinear interpolation as a + (b - a) x + (c - a) y + (a - b - c + d) x y.
double BilinearReference(const Fixture& f, double lon, double lat, bool wrapsAtEnd) {
  const FixtureGeometry& g = f.geometry;
  const Cell x = CellOf(lon, g.lonOrigin, g.lonSpacing, g.columns);
  const Cell y = CellOf(lat, g.latOrigin, g.latSpacing, g.rows);
  const int x2 = x.node + 1 < g.columns ? x.node + 1 : wrapsAtEnd ? 0 : g.columns - 1;
  const int y2 = y.node + 1 < g.rows ? y.node + 1 : g.rows - 1;
  const double a = f.Node(x.node, y.node), b = f.Node(x2, y.node);
  const double c = f.Node(x.node, y2), d = f.Node(x2, y2);
  return a + (b - a) * x.t + (c - a) * y.t + (a - b - c + d) * x.t * y.t;
}

// The Catmull-Rom spline through p0 ... p3 at t between p1 and p2.
double CatmullRom(double t, double p0, double p1, double p2, double p3) {
  return 0.5 * (2.0 * p1 + (p2 - p0) * t + (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3) * t * t +
                (3.0 * p1 - p0 - 3.0 * p2 + p3) * t * t * t);
}

// Keys' cubic convolution over 4 x 4 nodes; `wrap` columns make the globe
// (0: columns beyond the edge repeat the edge column); rows repeat the edge.
double BicubicReference(const Fixture& f, double lon, double lat, int wrap) {
  const FixtureGeometry& g = f.geometry;
  const Cell x = CellOf(lon, g.lonOrigin, g.lonSpacing, g.columns);
  const Cell y = CellOf(lat, g.latOrigin, g.latSpacing, g.rows);
  const auto column = [&](int c) {
    if (wrap != 0) return c < 0 ? c + wrap : c >= g.columns ? c - wrap : c;
    return c < 0 ? 0 : c >= g.columns ? g.columns - 1 : c;
  };
  const auto row = [&](int r) { return r < 0 ? 0 : r >= g.rows ? g.rows - 1 : r; };
  double across[4];
  for (int k = 0; k < 4; ++k) {
    const int r = row(y.node - 1 + k);
    across[k] = CatmullRom(x.t, f.Node(column(x.node - 1), r), f.Node(column(x.node), r),
                           f.Node(column(x.node + 1), r), f.Node(column(x.node + 2), r));
  }
  return CatmullRom(y.t, across[0], across[1], across[2], across[3]);
}

TEST(EngineInterpolation, NamesReadBackAndOthersAreRefused) {
  for (const Interpolation kind :
       {Interpolation::kQuadratic, Interpolation::kBilinear, Interpolation::kBicubic}) {
    Interpolation read = Interpolation::kQuadratic;
    ASSERT_TRUE(ParseInterpolation(InterpolationName(kind), &read)) << InterpolationName(kind);
    EXPECT_EQ(read, kind);
  }
  EXPECT_STREQ(InterpolationName(Interpolation::kBicubic), "bicubic");
  for (const char* bad : {"", "Bilinear", "cubic", "bicubic ", "linear", "nearest"}) {
    Interpolation read = Interpolation::kBicubic;
    EXPECT_FALSE(ParseInterpolation(bad, &read)) << bad;
    EXPECT_EQ(read, Interpolation::kBicubic) << bad;
  }
}

TEST(EngineInterpolation, TheDefaultIsTheQuadraticWindow) {
  TempDir dir;
  const Fixture f{{24, 10, 10.0f, 0.5f, 40.0f, 0.5f}, RandomCell};
  f.Write(dir, "G03U0001.G1");
  const GeoidEngine byDefault(dir.path()), quadratic(dir.path(), Interpolation::kQuadratic);
  const GeoidEngine bilinear(dir.path(), Interpolation::kBilinear);
  EXPECT_EQ(byDefault.GetInterpolation(), Interpolation::kQuadratic);
  EXPECT_EQ(bilinear.GetInterpolation(), Interpolation::kBilinear);
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> lon(10.0, 15.5), lat(40.0, 44.5);
  int differ = 0;
  for (int i = 0; i < 1000; ++i) {
    const double x = lon(random), y = lat(random);
    const EngineAnswer a = byDefault.Lookup(x, y), b = quadratic.Lookup(x, y);
    ASSERT_EQ(a.height, b.height);
    differ += a.height != bilinear.Lookup(x, y).height;
  }
  // Between nodes the kinds answer differently.
  EXPECT_GT(differ, 900);
}

// Positions inside a regional grid and on each of its edges and corners.
std::vector<EnginePosition> RegionalPositions(const FixtureGeometry& g) {
  const double east = g.lonOrigin + (g.columns - 1) * static_cast<double>(g.lonSpacing);
  const double north = g.latOrigin + (g.rows - 1) * static_cast<double>(g.latSpacing);
  std::vector<EnginePosition> positions = {{g.lonOrigin, g.latOrigin},
                                           {east, north},
                                           {east, g.latOrigin},
                                           {g.lonOrigin, north},
                                           {east, 0.5 * (g.latOrigin + north)},
                                           {0.5 * (g.lonOrigin + east), north},
                                           {g.lonOrigin + 0.1, g.latOrigin},
                                           {east - 0.1, north - 0.2},
                                           {g.lonOrigin + 1.0, g.latOrigin + 1.5}};
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> lon(g.lonOrigin, east), lat(g.latOrigin, north);
  for (int i = 0; i < 400; ++i) positions.push_back({lon(random), lat(random)});
  return positions;
}

TEST(EngineInterpolation, RegionalGridAgainstTheReferences) {
  TempDir dir;
  const Fixture f{{24, 10, 10.0f, 0.5f, 40.0f, 0.5f}, RandomCell};
  f.Write(dir, "G03U0001.G1");
  const GeoidEngine bilinear(dir.path(), Interpolation::kBilinear);
  const GeoidEngine bicubic(dir.path(), Interpolation::kBicubic);
  for (const EnginePosition& p : RegionalPositions(f.geometry)) {
    SCOPED_TRACE(std::to_string(p.lon) + " " + std::to_string(p.lat));
    const EngineAnswer a = bilinear.Lookup(p.lon, p.lat), b = bicubic.Lookup(p.lon, p.lat);
    ASSERT_EQ(a.slot, 0);
    ASSERT_EQ(b.slot, 0);
    EXPECT_NEAR(a.height, BilinearReference(f, p.lon, p.lat, false), 1e-9);
    EXPECT_NEAR(b.height, BicubicReference(f, p.lon, p.lat, 0), 1e-9);
  }
  // Both pass through the nodes.
  for (const auto& [col, row] : {std::pair{0, 0}, {23, 9}, {5, 4}, {23, 0}, {3, 9}}) {
    const double lon = 10.0 + 0.5 * col, lat = 40.0 + 0.5 * row;
    EXPECT_EQ(bilinear.Lookup(lon, lat).height, f.Node(col, row)) << col << " " << row;
    EXPECT_NEAR(bicubic.Lookup(lon, lat).height, f.Node(col, row), 1e-12) << col << " " << row;
  }
}

TEST(EngineInterpolation, GlobalGridWrapsRoundTheMeridian) {
  // 37 columns from -180 to 180 (the last repeats the first, as global
  // grids do), 36 of them making the globe; and 30 columns from -175, which
  // do not reach round.
  const auto seam = [](int col, int row) { return RandomCell(col % 36, row); };
  const Fixture global{{37, 9, -180.0f, 10.0f, -40.0f, 10.0f}, seam};
  TempDir dir;
  global.Write(dir, "round.g1");
  const GeoidEngine bilinear(dir.path(), Interpolation::kBilinear);
  const GeoidEngine bicubic(dir.path(), Interpolation::kBicubic);
  struct Row {
    double lon, lat;
  };
  const Row rows[] = {{-179.0, 0.0}, {-175.0, 12.0}, {175.0, -3.0}, {179.9, 25.0},
                      {180.0, 5.0},  {-180.0, 5.0},  {185.0, 5.0},  {-5.0, 38.0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.lon) + " " + std::to_string(r.lat));
    const double lon = r.lon > 180.0 ? r.lon - 360.0 : r.lon;
    EXPECT_NEAR(bilinear.Lookup(r.lon, r.lat).height, BilinearReference(global, lon, r.lat, true),
                1e-9);
    EXPECT_NEAR(bicubic.Lookup(r.lon, r.lat).height, BicubicReference(global, lon, r.lat, 36),
                1e-9);
  }
  // Near the meridian the wrapped window differs from one held at the edge.
  EXPECT_GT(std::fabs(BicubicReference(global, -175.0, 12.0, 36) -
                      BicubicReference(global, -175.0, 12.0, 0)),
            1e-6);

  TempDir cutDir;
  const Fixture cut{{30, 9, -175.0f, 10.0f, -40.0f, 10.0f}, RandomCell};
  cut.Write(cutDir, "cut.g1");
  const GeoidEngine cutCubic(cutDir.path(), Interpolation::kBicubic);
  for (const double lon : {-174.0, -170.0, 100.0, 110.0, 115.0}) {
    EXPECT_NEAR(cutCubic.Lookup(lon, 1.0).height, BicubicReference(cut, lon, 1.0, 0), 1e-9) << lon;
  }
}

TEST(EngineInterpolation, MissingNodes) {
  // Node (4, 3) missing, and the four nodes of the cell from (8, 6).
  const auto holes = [](int col, int row) -> std::int16_t {
    if ((col == 4 && row == 3) || ((col == 8 || col == 9) && (row == 6 || row == 7))) {
      return 0x7FFF;
    }
    return RandomCell(col, row);
  };
  const Fixture f{{24, 10, 10.0f, 0.5f, 40.0f, 0.5f}, holes};
  TempDir dir;
  f.Write(dir, "G03U0001.G1");
  const GeoidEngine quadratic(dir.path(), Interpolation::kQuadratic);
  const GeoidEngine bilinear(dir.path(), Interpolation::kBilinear);
  const GeoidEngine bicubic(dir.path(), Interpolation::kBicubic);

  // Bilinear: the missing node drops out, the others' weights scaled to 1.
  const double x = 0.3, y = 0.6;  // in the cell from (3, 2), node (4, 3) its far corner
  const double wa = (1 - x) * (1 - y), wb = x * (1 - y), wc = (1 - x) * y;
  const double expected =
      (f.Node(3, 2) * wa + f.Node(4, 2) * wb + f.Node(3, 3) * wc) / (wa + wb + wc);
  const EngineAnswer a = bilinear.Lookup(10.0 + 0.5 * (3 + x), 40.0 + 0.5 * (2 + y));
  EXPECT_EQ(a.slot, 0);
  EXPECT_NEAR(a.height, expected, 1e-9);
  // On a missing node, its neighbours weigh nothing: no value, the built-in
  // model answers; the same where all four nodes are missing.
  EXPECT_EQ(bilinear.Lookup(12.0, 41.5).slot, bilinear.BuiltInIndex());
  EXPECT_EQ(bilinear.Lookup(14.2, 43.2).slot, bilinear.BuiltInIndex());
  // The quadratic window bridges them.
  EXPECT_EQ(quadratic.Lookup(14.2, 43.2).slot, 0);

  // Bicubic: a window holding a missing node answers as the quadratic one.
  for (const EnginePosition p :
       {EnginePosition{11.2, 40.7}, {12.3, 42.1}, {14.2, 43.2}, {13.3, 42.6}, {15.4, 44.4}}) {
    SCOPED_TRACE(std::to_string(p.lon) + " " + std::to_string(p.lat));
    const EngineAnswer b = bicubic.Lookup(p.lon, p.lat), q = quadratic.Lookup(p.lon, p.lat);
    EXPECT_EQ(b.slot, q.slot);
    EXPECT_EQ(b.height, q.height);
  }
  // One whose 16 nodes are all present does not.
  EXPECT_NEAR(bicubic.Lookup(11.3, 43.6).height, BicubicReference(f, 11.3, 43.6, 0), 1e-9);
}

// The largest change of the height across lines of one axis at `phase`
// spacings past a node (0.5: half-way between nodes), from `step` degrees
// before to `step` after, and of the slope there (from one side, then the
// other, over `step`).
struct Jumps {
  double height = 0.0, slope = 0.0;
};
Jumps JumpsAcross(const GeoidEngine& engine, bool alongLon, double phase, double step) {
  Jumps jumps;
  std::mt19937_64 random(3);
  std::uniform_real_distribution<double> other(0.0, 1.0);
  for (int k = 2; k < 9; ++k) {
    for (int i = 0; i < 20; ++i) {
      const double line = (alongLon ? 10.0 : 40.0) + 0.5 * (k + phase);
      const double across = alongLon ? 41.0 + 3.0 * other(random) : 11.0 + 4.0 * other(random);
      const auto at = [&](double offset) {
        return alongLon ? engine.Lookup(line + offset, across).height
                        : engine.Lookup(across, line + offset).height;
      };
      const double before = at(-step), on = at(0.0), after = at(step);
      jumps.height = std::max(jumps.height, std::fabs(after - before));
      const double slopeBefore = (on - at(-2 * step)) / (2 * step);
      const double slopeAfter = (at(2 * step) - on) / (2 * step);
      jumps.slope = std::max(jumps.slope, std::fabs(slopeAfter - slopeBefore));
    }
  }
  return jumps;
}

TEST(EngineInterpolation, ContinuityAcrossNodeAndHalfNodeLines) {
  TempDir dir;
  const Fixture f{{24, 10, 10.0f, 0.5f, 40.0f, 0.5f}, RandomCell};
  f.Write(dir, "G03U0001.G1");
  const double step = 1e-7;
  struct Row {
    Interpolation kind;
    double phase;      // 0: node lines, 0.5: half-node lines
    bool heightJumps;  // the height changes by more than 1e-3 m across them
    bool slopeJumps;   // the slope changes by more than 0.01 m a degree
  };
  const Row rows[] = {
      {Interpolation::kQuadratic, 0.5, true, true},   // the nearest node changes
      {Interpolation::kBilinear, 0.5, false, false},  // inside one cell
      {Interpolation::kBilinear, 0.0, false, true},   // a kink at each node
      {Interpolation::kBicubic, 0.5, false, false},
      {Interpolation::kBicubic, 0.0, false, false},  // continuous gradient
  };
  for (const Row& r : rows) {
    const GeoidEngine engine(dir.path(), r.kind);
    for (const bool alongLon : {true, false}) {
      SCOPED_TRACE(std::string(InterpolationName(r.kind)) + " phase " + std::to_string(r.phase) +
                   (alongLon ? " longitude" : " latitude"));
      const Jumps jumps = JumpsAcross(engine, alongLon, r.phase, step);
      if (r.heightJumps) {
        EXPECT_GT(jumps.height, 1e-3);
      } else {
        // A few times the slope (metres a degree) over the step.
        EXPECT_LT(jumps.height, 1e-4);
      }
      if (r.slopeJumps) {
        EXPECT_GT(jumps.slope, 0.01);
      } else {
        EXPECT_LT(jumps.slope, 1e-3);
      }
    }
  }
}

}  // namespace
}  // namespace hovra
