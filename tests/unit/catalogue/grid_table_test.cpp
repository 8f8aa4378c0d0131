/*
 * Checks the table of grid file records through its free functions: a fresh table, the built-in
 * record and the slot it goes to, the used marks, and the ways of emptying slots. The tests set
 * slot fields directly and read them back through GetGridFileTbl and GetUsedFiles, which return 1
 * when they have something to give and 0 when not. Most tests start from a table that holds the
 * built-in record alone.
 */
#include "hovra/catalogue/grid_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hovra/format/byte_order.h"

namespace hovra {
namespace {

GridTable TableWithBuiltIn() {
  GridTable table;
  AppendBuiltInRecord(table);
  return table;
}

TEST(GridTable, EmptyTableYieldsNothing) {
  const GridTable table;
  unsigned char record[kGridFileRecordSize];
  char name[kNameSize];
  // The loop runs one past each end, to -1 and kTableSlots, so slots outside the table must be
  // answered with 0 just like empty ones.
  for (int slot = -1; slot <= kTableSlots; ++slot) {
    EXPECT_EQ(GetGridFileTbl(table, slot, record), 0) << slot;
    EXPECT_EQ(GetUsedFiles(table, slot, name, record), 0) << slot;
  }
}

TEST(GridTable, BuiltInRecordHasItsFixedValues) {
  const GridTable table = TableWithBuiltIn();
  EXPECT_EQ(table.gridFileCount, 1);
  EXPECT_EQ(table.builtInIndex, 0);
  unsigned char bytes[kGridFileRecordSize];
  ASSERT_EQ(GetGridFileTbl(table, 0, bytes), 1);
  // Thirteen bytes take in the terminating zero after the 12 characters.
  EXPECT_EQ(std::memcmp(bytes, "built_in geo", 13), 0);
  EXPECT_EQ(bytes[record_offset::kKind], kKindBuiltIn);
  // The two counts fit the half-degree steps with both edges included: 360 / 0.5 + 1 = 721 and 180
  // / 0.5 + 1 = 361.
  EXPECT_EQ(LoadI32(bytes + 15), 721);
  EXPECT_EQ(LoadI32(bytes + 19), 361);
  EXPECT_EQ(LoadU32(bytes + 23), 0u);
  EXPECT_EQ(LoadF32(bytes + 27), -180.0f);
  EXPECT_EQ(LoadF32(bytes + 31), 0.5f);
  EXPECT_EQ(LoadF32(bytes + 35), -90.0f);
  EXPECT_EQ(LoadF32(bytes + 39), 0.5f);
  EXPECT_EQ(LoadU32(bytes + 43), 0u);
  EXPECT_EQ(LoadF32(bytes + 47), 360.0f);
  EXPECT_EQ(LoadF32(bytes + 51), 180.0f);
  EXPECT_EQ(GetGridFileTbl(table, 1, bytes), 0);
}

TEST(GridTable, BuiltInRecordFollowsTheGridFiles) {
  GridTable table;
  table.gridFileCount = 3;
  AppendBuiltInRecord(table);
  // The count alone decides the place: the record goes to slot 3, the old count, which then rises
  // to 4 and so includes the built-in record.
  EXPECT_EQ(table.builtInIndex, 3);
  EXPECT_EQ(table.gridFileCount, 4);
  EXPECT_EQ(table.slots[3].kind, kKindBuiltIn);
}

TEST(GridTable, UsedMarksAreReportedAndCleared) {
  GridTable table = TableWithBuiltIn();
  char name[kNameSize];
  unsigned char record[kGridFileRecordSize];
  EXPECT_EQ(GetUsedFiles(table, 0, name, record), 0);
  table.slots[0].used = 1;
  std::memset(name, 'x', sizeof name);
  ASSERT_EQ(GetUsedFiles(table, 0, name, record), 1);
  EXPECT_STREQ(name, "built_in geo");
  EXPECT_EQ(record[record_offset::kUsed], 1);
  EXPECT_EQ(record[record_offset::kKind], kKindBuiltIn);

  // Slot 57 lies far beyond gridFileCount, which is 1 here, so clearing has to cover the whole
  // table.
  table.slots[57].used = 1;
  ClearUsedFiles(table);
  for (int slot = 0; slot < kTableSlots; ++slot) {
    EXPECT_EQ(GetUsedFiles(table, slot, name, record), 0) << slot;
  }
  table.slots[0].used = 2;  // only exactly 1 counts
  EXPECT_EQ(GetUsedFiles(table, 0, name, record), 0);
}

TEST(GridTable, UsedEmptySlotGivesItsNameButNoRecord) {
  // A lookup before any initialisation marks the empty slot 0.
  GridTable table;
  table.slots[0].used = 1;
  char name[kNameSize];
  std::memset(name, 'x', sizeof name);
  unsigned char record[kGridFileRecordSize];
  std::memset(record, 0xAB, sizeof record);
  ASSERT_EQ(GetUsedFiles(table, 0, name, record), 1);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(name[1], 'x');  // nothing beyond the terminating zero
  EXPECT_EQ(std::vector<unsigned char>(record, record + sizeof record),
            std::vector<unsigned char>(sizeof record, 0xAB));
}

TEST(GridTable, NullBuffersAreNotWritten) {
  GridTable table = TableWithBuiltIn();
  table.slots[0].used = 1;
  char name[kNameSize];
  unsigned char record[kGridFileRecordSize];
  // Slot 0 is filled and marked used, so the null pointer is the only reason left for a 0.
  EXPECT_EQ(GetGridFileTbl(table, 0, nullptr), 0);
  EXPECT_EQ(GetUsedFiles(table, 0, nullptr, record), 0);
  EXPECT_EQ(GetUsedFiles(table, 0, name, nullptr), 0);
}

TEST(GridTable, ClearingSlotZeroKeepsEverythingElse) {
  GridTable table;
  table.slots[1].kind = kKindGridFile;
  table.slots[1].used = 1;
  table.gridFileCount = 1;
  // A count of 1 sends the built-in record to slot 1, where the used mark survives. Slot 0 gets
  // its kind afterwards, so there is something to clear, and the count stays at 2 although a
  // record is gone.
  AppendBuiltInRecord(table);
  table.slots[0].kind = kKindGridFile;
  EXPECT_EQ(ClearSlotZero(table), 0);
  unsigned char record[kGridFileRecordSize];
  EXPECT_EQ(GetGridFileTbl(table, 0, record), 0);
  EXPECT_EQ(GetGridFileTbl(table, 1, record), 1);
  EXPECT_EQ(table.slots[1].used, 1);
  EXPECT_EQ(table.gridFileCount, 2);
  EXPECT_EQ(table.builtInIndex, 1);
}

TEST(GridTable, ResetEmptiesEverySlot) {
  GridTable table;
  table.slots[42].kind = kKindGridFile;
  table.slots[42].used = 1;
  std::memcpy(table.slots[42].description, "old", 4);
  table.gridFileCount = 43;
  table.builtInIndex = 42;
  ResetGridTable(table);
  unsigned char record[kGridFileRecordSize];
  for (int slot = 0; slot < kTableSlots; ++slot) {
    EXPECT_EQ(GetGridFileTbl(table, slot, record), 0) << slot;
  }
  // A refused record does not show that the text is gone, so the description is read directly.
  EXPECT_EQ(table.slots[42].description[0], '\0');
  EXPECT_EQ(table.gridFileCount, 0);
  EXPECT_EQ(table.builtInIndex, 0);
}

}  // namespace
}  // namespace hovra
