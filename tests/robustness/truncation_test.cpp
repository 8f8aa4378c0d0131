// A grid file cut to every length from 0 to its full size, before the
// catalogue is built and after it. A grid is catalogued only when its
// header and zone count are complete; a lookup on a node answers that node's
// height whenever the file still holds its cell and zone base, and otherwise
// from what remains of the window or from the built-in model. No length
// crashes, changes the file or leaves a handle open.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hovra/format/grid_format.h"
#include "hovra/lookup/height_lookup.h"
#include "hovra/lookup/initialise.h"
#include "support/grid_writer.h"
#include "support/system_call_faults.h"
#include "support/temp_dir.h"

namespace hovra {
namespace {

using test::TempDir;

constexpr std::int32_t kColumns = 24;
constexpr std::int32_t kRows = 6;
constexpr std::int32_t kZones = 4;

test::ZonedGrid NodesGrid() {
  test::ZonedGrid grid;
  grid.geometry = {kColumns, kRows, 10.0f, 0.5f, 20.0f, 0.5f};
  grid.bases = {1.0f, 2.0f, 3.0f, 4.0f};
  for (int row = 0; row < kRows; ++row) {
    for (int col = 0; col <= kColumns; ++col) {
      grid.Cell(col, row) = static_cast<std::int16_t>(100 * col + 7 * row);
    }
  }
  return grid;
}

struct Node {
  std::int32_t col;
  std::int32_t row;
};

// Nodes inside, on the edges and in the corners.
constexpr Node kNodes[] = {{0, 0}, {1, 1}, {12, 3}, {23, 5}, {23, 0}, {0, 5}, {11, 2}, {22, 4}};

void CheckEveryLength(bool truncateAfterCatalogue) {
  const test::ZonedGrid grid = NodesGrid();
  const std::vector<unsigned char> full = test::ZonedGridBytes(grid);
  const std::uint64_t zoneCountEnd = ZoneCountOffset(kColumns) + 4;
  BuiltInModel reference;
  BuildBuiltInModel(reference);
  TempDir dir;
  const test::SystemCallFaults faults;
  for (std::size_t length = 0; length <= full.size(); ++length) {
    SCOPED_TRACE(testing::Message() << "length " << length);
    const std::vector<unsigned char> cut(full.begin(), full.begin() + static_cast<long>(length));
    dir.Write("G03U0001.G1", truncateAfterCatalogue ? full : cut);
    GridTable table;
    BuiltInModel model;
    InitNew(table, model, dir.path().c_str());
    if (truncateAfterCatalogue) dir.Write("G03U0001.G1", cut);
    const bool catalogued = truncateAfterCatalogue || length >= zoneCountEnd;
    ASSERT_EQ(table.slots[0].kind, catalogued ? kKindGridFile : kKindBuiltIn);

    for (const Node& node : kNodes) {
      SCOPED_TRACE(testing::Message() << "node " << node.col << "," << node.row);
      const double lon = 10.0 + 0.5 * node.col;
      const double lat = 20.0 + 0.5 * node.row;
      double height = -1.0;
      unsigned char kind = 0;
      const std::int32_t slot =
          GetDirGeoHt(table, model, dir.path().c_str(), lon, lat, &height, &kind);
      ASSERT_GE(slot, 0);
      const std::int32_t zone = GetZoneIdx(kZones, kColumns, kRows, node.col, node.row);
      const bool held = catalogued &&
                        ZonedCellOffset(kColumns, kZones, node.col, node.row) + 2 <= length &&
                        ZoneBaseOffset(kColumns, zone) + 4 <= length;
      if (held) {
        EXPECT_EQ(slot, 0);
        EXPECT_EQ(height, test::ZonedHeight(grid.bases[static_cast<std::size_t>(zone)],
                                            grid.cells[CellIndex(kColumns, node.col, node.row)]));
      } else if (slot == table.builtInIndex) {
        EXPECT_EQ(kind, kKindBuiltIn);
        EXPECT_EQ(height, GetBuiltInGeoHt(reference, lon, lat));
      } else {
        EXPECT_EQ(slot, 0);  // from the rest of the window
        EXPECT_NE(height, static_cast<double>(kNoValue));
      }
    }
    EXPECT_EQ(test::ReadBytes(dir.Path("G03U0001.G1")), cut);
    EXPECT_EQ(faults.OpenPaths(), std::vector<std::string>{});
  }
}

TEST(Truncation, GridCutToEveryLengthBeforeTheCatalogue) { CheckEveryLength(false); }

TEST(Truncation, GridCutToEveryLengthAfterTheCatalogue) { CheckEveryLength(true); }

}  // namespace
}  // namespace hovra
