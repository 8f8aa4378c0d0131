/*
 * Checks the two halves of grid interpolation without any file. GetNodeWindow turns a position
 * into the three nodes around it on one axis and a fraction measured from the first, and
 * InterpolateWindow applies QuadIntp3 along each row and then across the three results. Missing
 * nodes carry a marker value through both passes, so it comes out only if all nine are missing.
 */
#include <gtest/gtest.h>

#include "hovra/format/grid_format.h"
#include "hovra/lookup/grid_interpolation.h"

namespace hovra {
namespace {

constexpr float kMissing = kNoValue;

// Ten nodes span nine spacings, hence the extent of 4.5. The origins keep their initial zero, so a
// position is also its offset.
CatalogueRecord TenNodeRecord() {
  CatalogueRecord record;
  record.kind = kKindGridFile;
  record.header.columnCount = 10;
  record.header.rowCount = 10;
  record.header.lonSpacing = 0.5f;
  record.header.latSpacing = 0.5f;
  record.lonExtent = 4.5f;
  record.latExtent = 4.5f;
  record.zoneCount = 1;
  return record;
}

TEST(GetNodeWindow, WindowsAlongBothAxes) {
  // Ten nodes at spacing 0.5 from 0; node numbers 1 to 10.
  struct Case {
    double offset;
    int first;
    float fraction;
  };
  // The window is centred on the nearest node and kept inside the grid, with the fraction running
  // from 0 to 2. Offset 0.8 is 1.6 spacings, nearest to node number 3, so the window starts at 2
  // with fraction 0.6. Offset 1.25 is halfway and goes to the upper node. At 4.3 the nearest node
  // is the last, so the window stays at 8 to 10 and the fraction grows to 1.6.
  const Case cases[] = {{0.0, 1, 0.0f}, {0.2, 1, 0.4f}, {0.7, 1, 1.4f},  {0.8, 2, 0.6f},
                        {1.2, 2, 1.4f}, {1.3, 3, 0.6f}, {1.25, 3, 0.5f}, {4.0, 8, 1.0f},
                        {4.3, 8, 1.6f}, {4.5, 8, 2.0f}};
  const CatalogueRecord record = TenNodeRecord();
  for (const Case& c : cases) {
    const NodeWindow lon = GetNodeWindow(Axis::kLongitude, record, c.offset, 2.0);
    EXPECT_EQ(lon.first, c.first) << c.offset;
    EXPECT_FLOAT_EQ(lon.fraction, c.fraction) << c.offset;
    const NodeWindow lat = GetNodeWindow(Axis::kLatitude, record, 2.0, c.offset);
    EXPECT_EQ(lat.first, c.first) << c.offset;
    EXPECT_FLOAT_EQ(lat.fraction, c.fraction) << c.offset;
  }
}

TEST(GetNodeWindow, ReachesAcrossTheMeridian) {
  CatalogueRecord record = TenNodeRecord();
  record.header.columnCount = 41;
  record.header.lonOrigin = 170.0f;
  record.lonExtent = 20.0f;
  // -175 is 15 degrees east of 170: node number 31 in the middle.
  const NodeWindow window = GetNodeWindow(Axis::kLongitude, record, -175.0, 0.0);
  EXPECT_EQ(window.first, 30);
  EXPECT_EQ(window.fraction, 1.0f);
}

TEST(GetNodeWindow, PositionTakenOnlyThroughRoundingLiesOnTheEdge) {
  CatalogueRecord record = TenNodeRecord();
  record.header.lonOrigin = 100.0f;
  record.header.latOrigin = 40.0f;
  // Both round to the origin as floats, so the coverage test accepts them.
  const double lon = 100.0 - 1e-6;
  const double lat = 40.0 - 1e-6;
  ASSERT_EQ(static_cast<float>(lon), 100.0f);
  ASSERT_EQ(static_cast<float>(lat), 40.0f);
  const NodeWindow cols = GetNodeWindow(Axis::kLongitude, record, lon, lat);
  const NodeWindow rows = GetNodeWindow(Axis::kLatitude, record, lon, lat);
  EXPECT_EQ(cols.first, 1);
  // An offset of -1e-6 has to become exactly 0, not wrap a full turn to the far end.
  EXPECT_EQ(cols.fraction, 0.0f);
  EXPECT_EQ(rows.first, 1);
  EXPECT_EQ(rows.fraction, 0.0f);
}

TEST(GetNodeWindow, ExtremeQuotientsStayDefined) {
  CatalogueRecord record = TenNodeRecord();
  record.header.lonSpacing = 1e-38f;
  // 4.5 / 1e-38 is far beyond the int range, so the quotient must be limited before it is
  // converted; the window ends up at the last three nodes.
  const NodeWindow far = GetNodeWindow(Axis::kLongitude, record, 4.5, 0.0);
  EXPECT_EQ(far.first, 8);
  record.header.lonOrigin = 1000.0f;  // offsets stay negative after one turn
  const NodeWindow before = GetNodeWindow(Axis::kLongitude, record, 0.0, 0.0);
  // 0 - 1000 + 360 is still -640. Node numbers start at 1, so a first node of 0 or less lies
  // outside the grid.
  EXPECT_LE(before.first, 0);
}

TEST(QuadIntp3, BridgesMissingNodes) {
  struct Case {
    float t, y0, y1, y2;
    double result;
  };
  const Case cases[] = {
      {0.5f, 1, 2, 4, 1.375},
      {0.5f, kMissing, 2, 4, 1.75},   // y0 taken as y1
      {0.5f, 1, kMissing, 4, 1.75},   // y1 taken as the mean, 2.5
      {0.5f, 1, 2, kMissing, 1.625},  // y2 taken as y1
      {0.5f, kMissing, kMissing, 7, 7},
      {1.9f, kMissing, kMissing, 7, 7},
      {0.3f, kMissing, 5, kMissing, 5},
      {1.3f, 3, kMissing, kMissing, 3},
      {0.5f, kMissing, kMissing, kMissing, kMissing},
      {0.0f, 1, 2, 4, 1},
      {1.0f, 1, 2, 4, 2},
      {2.0f, 1, 2, 4, 4},
      {3.0f, 1, 2, 4, 7},  // beyond 2 it extrapolates
  };
  for (const Case& c : cases) {
    // Exact comparison works because the weights at these fractions are exact in binary or a lone
    // node is returned as it is. At t = 0.5 they are 0.375, 0.75 and -0.125, so 1, 2, 4 gives
    // 0.375 + 1.5 - 0.5 = 1.375.
    EXPECT_EQ(QuadIntp3(c.t, c.y0, c.y1, c.y2), c.result)
        << c.t << ": " << c.y0 << " " << c.y1 << " " << c.y2;
  }
}

TEST(InterpolateWindow, RowsFirstThenLatitude) {
  // Heights 10 * row + col: the quadratic reproduces the plane.
  WindowNodes nodes;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) nodes[r][c] = static_cast<float>(10 * r + c);
  }
  // Row 1.5 and column 0.5 of the plane give 15 + 0.5; swapped fractions would give 6.5.
  EXPECT_EQ(InterpolateWindow(0.5f, 1.5f, nodes), 15.5);
  nodes[0][0] = nodes[0][1] = nodes[0][2] = kMissing;
  EXPECT_EQ(InterpolateWindow(1.0f, 0.0f, nodes), 11.0);  // the missing row takes row 1
  for (auto& row : nodes) row[0] = row[1] = row[2] = kMissing;
  EXPECT_EQ(InterpolateWindow(1.0f, 1.0f, nodes), kMissing);
  nodes[2][1] = 4.25f;
  EXPECT_EQ(InterpolateWindow(0.2f, 1.7f, nodes), 4.25);  // one node is enough
}

}  // namespace
}  // namespace hovra
