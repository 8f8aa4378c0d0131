// The engine's coverage index against FindCoverGrid's walk over the table:
// random tables of every kind of record (odd origins, extents of nothing
// and of more than the globe, records named as the built-in one, empty
// slots between), probed at random and at every interval end and raster
// cell edge; and random directories through the whole engine.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine_fixtures.h"
#include "hovra/catalogue/grid_table.h"
#include "hovra/engine/cover_index.h"
#include "hovra/lookup/height_lookup.h"
#include "hovra/lookup/initialise.h"
#include "hovra_engine.h"
#include "support/temp_dir.h"

namespace hovra {
namespace {

// Random tables are filled record by record, a CoverIndex is built from each finished table, and
// its Find must return the very slot that FindCoverGrid returns. The probes are taken from the
// index's own axes, so they fall where an interval or raster cell begins and a rounding slip would
// show; this function turns the axes' integer keys back into floats for that. The last test does
// the same one level up, with grid files on disk and whole lookups compared by slot and height
// bits.
float KeyToFloat(std::uint32_t key) {
  return std::bit_cast<float>((key & 0x80000000u) != 0 ? key & 0x7FFFFFFFu : ~key);
}

// A random value of the kind a record's origin can hold.
float RandomOrigin(std::mt19937& random, float range) {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  // Eight of the twelve outcomes are special values; the other four, a third of the draws, are
  // uniform over the axis.
  switch (random() % 12) {
    case 0:
      return 0.0f;
    case 1:
      return -0.0f;
    case 2:
      return range * (unit(random) < 0.5f ? -1.0f : 1.0f);
    case 3:
      return -range * 1.5f + 3.0f * range * unit(random);  // beyond the axis
    case 4:
      return std::nextafter(-range, 0.0f);
    case 5:
      return (unit(random) < 0.5f ? 1.0f : -1.0f) * 1e30f;
    // So large that adding an ordinary extent does not change it in float, which leaves both ends
    // of the interval equal.
    case 6:
      return 1e-40f;  // subnormal
    case 7:
      // Whole degrees make it likely that several records begin at the same value.
      return std::round(-range + 2.0f * range * unit(random));
    default:
      return -range + 2.0f * range * unit(random);
  }
}

float RandomExtent(std::mt19937& random) {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  switch (random() % 10) {
    case 0:
      return 0.0f;
    case 1:
      return 360.0f;
    case 2:
      return 400.0f + 100.0f * unit(random);
    case 3:
      return std::numeric_limits<float>::infinity();
    case 4:
      // Lost when added to an origin such as 10, but not when the origin is 0.
      return 1e-30f;
    case 5:
      return 180.0f;
    default:
      // The product of two uniform draws favours small extents: the mean is 60 * 0.25 = 15
      // degrees.
      return 60.0f * unit(random) * unit(random);
  }
}

// A table of `count` records in random slots, some of them empty, the
// built-in record somewhere among them or last, one record perhaps named as
// it is.
std::unique_ptr<GridTable> RandomTable(std::mt19937& random, int count) {
  auto table = std::make_unique<GridTable>();
  int slot = 0;
  for (int i = 0; i < count && slot < kTableSlots - 1; ++i, ++slot) {
    if (random() % 10 == 0) ++slot;  // an empty slot
    // The skip above can reach the last slot, which is kept for the built-in record, so the bound
    // is tested again before a record is written.
    if (slot >= kTableSlots - 1) break;
    CatalogueRecord& r = table->slots[slot];
    const std::string name = "g" + std::to_string(i) + ".g1";  // i < kTableSlots: it fits
    std::memcpy(r.name, name.c_str(), name.size() + 1);
    if (random() % 40 == 0) std::memcpy(r.name, kBuiltInName, sizeof kBuiltInName);
    if (random() % 60 == 0) std::memcpy(r.name, "BUILT_IN GEO", 13);
    // Drawn apart from the name, so a record can bear the built-in name and still be a grid file,
    // or be of the built-in kind under a grid's name.
    r.kind = random() % 30 == 0 ? kKindBuiltIn : kKindGridFile;
    r.header.lonOrigin = RandomOrigin(random, 180.0f);
    r.header.latOrigin = RandomOrigin(random, 90.0f);
    // Extents are set directly and need not match the node counts and spacing below.
    r.lonExtent = RandomExtent(random);
    r.latExtent = RandomExtent(random) * 0.5f;
    r.header.columnCount = 3 + static_cast<int>(random() % 100);
    r.header.rowCount = 3 + static_cast<int>(random() % 100);
    r.header.lonSpacing = r.header.latSpacing = 0.25f;
  }
  // The end of the used range, with the gaps counted: 20 records and 2 skipped slots give 22. It
  // is set before the built-in record is appended, which a quarter of the tables go without.
  table->gridFileCount = slot;
  if (random() % 4 != 0) AppendBuiltInRecord(*table);
  return table;
}

// Positions at and beside every interval end and raster cell edge of the
// index, and at random.
std::vector<std::pair<float, float>> Probes(const CoverIndex& index, std::mt19937& random,
                                            int randomCount) {
  std::vector<float> lons, lats;
  const auto around = [](const CoverIndex::Axis& axis, double high, std::vector<float>& out) {
    for (const std::uint32_t key : axis.starts) {
      // Neighbouring keys are neighbouring floats, also across zero: 0x7FFFFFFF is -0.0 and
      // 0x80000000 is 0.0.
      for (std::uint32_t k : {key - 1, key, key + 1}) {
        const float x = KeyToFloat(k);
        // Also drops NaN, for which both comparisons are false. Key 0 gives one, and so does key 0
        // - 1, which wraps to 0xFFFFFFFF.
        if (x >= static_cast<float>(axis.low) && x <= static_cast<float>(high)) out.push_back(x);
      }
    }
    for (double cell = axis.low; cell <= high; cell += 1.0 / CoverIndex::kCellsPerDegree) {
      const float x = static_cast<float>(cell);
      out.push_back(x);
      out.push_back(std::nextafter(x, -INFINITY));
      out.push_back(std::nextafter(x, INFINITY));
    }
  };
  around(index.Longitude(), 180.0, lons);
  around(index.Latitude(), 90.0, lats);
  // Needed because the float beside an axis end can lie outside it, such as the one just above
  // 180.
  const auto clamp = [](float x, float limit) { return std::fmax(-limit, std::fmin(limit, x)); };
  std::uniform_real_distribution<float> lon(-180.0f, 180.0f), lat(-90.0f, 90.0f);
  std::vector<std::pair<float, float>> probes;
  for (const float x : lons) probes.emplace_back(clamp(x, 180.0f), lat(random));
  for (const float y : lats) probes.emplace_back(lon(random), clamp(y, 90.0f));
  for (int i = 0; i < randomCount; ++i) {
    // Puts both coordinates on or beside an edge at once. Neither list can be empty, since the
    // raster loop adds at least the low end of its axis.
    probes.emplace_back(lons[random() % lons.size()], lats[random() % lats.size()]);
    probes.emplace_back(lon(random), lat(random));
  }
  for (const float x : {-180.0f, 180.0f, 0.0f, -0.0f}) {
    for (const float y : {-90.0f, 90.0f, 0.0f, -0.0f}) probes.emplace_back(x, y);
  }
  return probes;
}

TEST(CoverIndex, FindsWhatTheWalkOverTheTableFinds) {
  std::mt19937 random(2026);
  // The full 300 tables are used from 1048576 positions per case upwards; smaller settings, as in
  // sanitizer builds, get 60.
  const int tables = test::CasePositions() >= (1u << 20) ? 300 : 60;
  for (int t = 0; t < tables; ++t) {
    const auto table = RandomTable(random, 1 + static_cast<int>(random() % 99));
    const CoverIndex index(*table);
    for (const auto& [lon, lat] : Probes(index, random, 3000)) {
      ASSERT_EQ(index.Find(lon, lat), FindCoverGrid(*table, lon, lat))
          << "table " << t << " at " << lon << " " << lat << " (" << std::hexfloat << lon << " "
          << lat << ")";
    }
  }
}

TEST(CoverIndex, OutsideTheAxesAsksTheTable) {
  std::mt19937 random(7);
  const auto table = RandomTable(random, 20);
  const CoverIndex index(*table);
  // Two longitudes beyond the axis and one that compares with nothing, so none of them has a
  // raster cell to start from.
  for (const float lon : {-200.0f, 200.0f, std::nanf("")}) {
    EXPECT_EQ(index.Find(lon, 0.0f), FindCoverGrid(*table, lon, 0.0f));
  }
}

TEST(CoverIndex, AnEmptyTableHasNoCover) {
  // Not even the built-in record is present, so -1 is the only possible answer, also at the corner
  // of both axes.
  const auto table = std::make_unique<GridTable>();
  const CoverIndex index(*table);
  EXPECT_EQ(index.Find(10.0f, 10.0f), -1);
  EXPECT_EQ(index.Find(-180.0f, 90.0f), -1);
}

TEST(CoverIndex, RandomDirectoriesAnswerAsGetDirGeoHt) {
  std::mt19937 random(99);
  for (int d = 0; d < 6; ++d) {
    test::TempDir dir;
    const int grids = 10 + static_cast<int>(random() % 90);
    for (int i = 0; i < grids; ++i) {
      const float lon = RandomOrigin(random, 180.0f), lat = RandomOrigin(random, 90.0f);
      // Origins of 1e30 get a step of 1; the others get 0.01 to 3.01 degrees.
      const float step = std::fabs(lon) > 1000.0f ? 1.0f : 0.01f + 0.5f * (random() % 7);
      char name[16];
      // Both patterns take the same number i, so names within a directory stay distinct, and both
      // fit in 12 characters.
      std::snprintf(name, sizeof name, random() % 3 == 0 ? "G93U%04d.G1" : "r%d.g1", i);
      dir.Write(name,
                test::ZonedGridBytes(test::RandomZonedGrid(
                    {22 + static_cast<int>(random() % 30), 3 + static_cast<int>(random() % 30),
                     std::isfinite(lon) ? lon : 0.0f, step, std::fmax(-1e30f, lat), step},
                    1, static_cast<std::uint32_t>(i))));
    }
    GridTable table;
    BuiltInModel model;
    InitNew(table, model, dir.path().c_str());
    const GeoidEngine engine(dir.path());
    // 1048576 / 8 = 131072 is cut to 100000, while 65536 gives 8192.
    const std::size_t count = std::min<std::size_t>(test::CasePositions() / 8, 100000);
    for (const EnginePosition& p : test::PositionsAround(table, count, 500 + d)) {
      double height = 0.0;
      unsigned char kind = 0;
      const std::int32_t slot =
          GetDirGeoHt(table, model, dir.path().c_str(), p.lon, p.lat, &height, &kind);
      const EngineAnswer got = engine.Lookup(p.lon, p.lat);
      ASSERT_EQ(got.slot, slot) << p.lon << " " << p.lat;
      ASSERT_TRUE(test::SameBits(got.height, height)) << p.lon << " " << p.lat;
    }
  }
}

// Origins beyond a turn: a 0 ... 360 grid from 350 E, a latitude origin of
// 1e10, each ahead of the grid that does cover the position; the index,
// the engine and the exported lookup all pass over them there.
TEST(CoverIndex, OriginsBeyondATurnCoverNothingThere) {
  test::TempDir dir;
  for (const auto& [name, bytes] : test::GridsBeyondATurn()) dir.Write(name, bytes);
  GridTable table;
  BuiltInModel model;
  InitNew(table, model, dir.path().c_str());
  ASSERT_EQ(table.builtInIndex, 4);  // every grid catalogued
  const CoverIndex index(table);
  const GeoidEngine engine(dir.path());
  struct Case {
    float lon, lat;
    double height;  // the answering grid's base
  };
  const Case cases[] = {
      {-120.0f, 35.0f, 13.0}, {-110.0f, 30.0f, 13.0}, {-15.0f, 35.0f, 14.0},
      {-10.0f, 35.0f, 11.0},  {5.0f, 39.0f, 11.0},    {-10.5f, 35.0f, 14.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lon << " " << c.lat);
    EXPECT_EQ(index.Find(c.lon, c.lat), FindCoverGrid(table, c.lon, c.lat));
    double height = 0.0;
    unsigned char kind = 0;
    const std::int32_t slot =
        GetDirGeoHt(table, model, dir.path().c_str(), c.lon, c.lat, &height, &kind);
    EXPECT_EQ(height, c.height);
    const EngineAnswer got = engine.Lookup(c.lon, c.lat);
    EXPECT_EQ(got.slot, slot);
    EXPECT_TRUE(test::SameBits(got.height, height));
  }
  // Everywhere else too.
  for (float lon = -180.0f; lon <= 180.0f; lon += 0.37f) {
    for (float lat = -90.0f; lat <= 90.0f; lat += 0.41f) {
      ASSERT_EQ(index.Find(lon, lat), FindCoverGrid(table, lon, lat)) << lon << " " << lat;
    }
  }
}

}  // namespace
}  // namespace hovra
