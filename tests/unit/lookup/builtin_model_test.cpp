/*
 * Checks the built-in table of heights and the bilinear interpolation over it. Row 0 lies at the
 * south pole and column 0 at 180 W, with 10 degrees between nodes, and a model answers with
 * heights only once it has been built.
 */
#include "hovra/lookup/builtin_model.h"

#include <gtest/gtest.h>

namespace hovra {
namespace {

BuiltInModel Model() {
  BuiltInModel model;
  BuildBuiltInModel(model);
  return model;
}

TEST(BuiltInModel, HoldsItsTable) {
  const BuiltInModel model = Model();
  EXPECT_EQ(model.heights[0][0], -30);    // south pole
  EXPECT_EQ(model.heights[18][20], 13);   // north pole
  EXPECT_EQ(model.heights[9][26], -102);  // 0 N 80 E
  EXPECT_EQ(model.heights[1][0], -107);   // 80 S 180 W
  EXPECT_EQ(model.heights[8][33], 76);    // 10 S 150 E
  for (int row = 0; row < kModelRows; ++row) {
    // 180 W and 180 E are one meridian, so both end columns must agree or heights would jump
    // there.
    EXPECT_EQ(model.heights[row][0], model.heights[row][36]) << row;
  }
  // This model is already built once; a second build must leave the same table, not add to it.
  BuiltInModel again = Model();
  BuildBuiltInModel(again);
  for (int row = 0; row < kModelRows; ++row) {
    for (int col = 0; col < kModelColumns; ++col) {
      EXPECT_EQ(again.heights[row][col], model.heights[row][col]) << row << "," << col;
    }
  }
}

TEST(BuiltInModel, BilinearHeights) {
  const BuiltInModel model = Model();
  struct Case {
    double lon, lat, height;
  };
  const Case cases[] = {
      {5, 5, 18.75},   // corners 18, 12, 22, 23 equally weighted
      {-5, -5, 16.0},  // corners 14, 12, 20, 18
      {35, 47.5, 24.125},
      {-75.25, 40.125, -33.9425},
      {80, 0, -102.0},  // a node
      {180, -80, -107.0},
      {0, 90, 13.0},
      {-170, 90, 13.0},
      {180, 90, 13.0},
      {123.4, -90, -30.0},
      {180, -90, -30.0},
      {0, 0, 18.0},
      {-1e-15, 0, 18.0},  // a hair below 0 snaps onto the meridian
      {1e-6, 0, 18.0},
      {0, -5e-6, 18.0},
      {179.999999, 0, 32.0 + 0.9999999 * (22.0 - 32.0)},
  };
  // The tolerance of 1e-9 is tight enough to prove the snapping: from 18 to 12 over 10 degrees,
  // 1e-6 degrees east of 0 would otherwise change the height by 6e-7. The case just short of 180
  // does not snap and gives 22.000001, not 22.
  for (const Case& c : cases) {
    EXPECT_NEAR(GetBuiltInGeoHt(model, c.lon, c.lat), c.height, 1e-9) << c.lon << " " << c.lat;
  }
  // Exact where the arithmetic is exact.
  EXPECT_EQ(GetBuiltInGeoHt(model, 5, 5), 18.75);
  EXPECT_EQ(GetBuiltInGeoHt(model, 80, 0), -102.0);
  EXPECT_EQ(GetBuiltInGeoHt(model, -1e-15, 0), 18.0);
}

TEST(BuiltInModel, EmptyModelGivesZero) {
  // Never built: the lookup before initialisation relies on this zero.
  const BuiltInModel model;
  EXPECT_EQ(GetBuiltInGeoHt(model, 12.3, 45.6), 0.0);
}

}  // namespace
}  // namespace hovra
