/*
 * Tests how the lines of a descriptions file, each a grid name, '>' and a text, end up in the
 * description fields of a catalogue table. Most tests go through Attach, which writes the file
 * into a fresh directory, runs AttachDescriptions on the sample table and checks that the file's
 * bytes are unchanged. The others set up the directory or table themselves, to cover a missing
 * file, a read-only one, no directory, or a slot outside the catalogue.
 */
#include "hovra/catalogue/descriptions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "support/read_only.h"
#include "support/temp_dir.h"

namespace hovra {
namespace {

using test::TempDir;

// A table of three grids and the built-in record, named as discovery names them.
GridTable SampleTable() {
  // The order matters: tests reach area.g1 directly as slot 1. The built-in record follows the
  // grids and must be included in gridFileCount, or DescriptionOf would not find it.
  GridTable table;
  const char* names[] = {"G03U1234.G1", "area.g1", "GRID.G1"};
  for (const char* name : names) {
    CatalogueRecord& record = table.slots[table.gridFileCount++];
    std::strcpy(record.name, name);
    record.kind = kKindGridFile;
  }
  AppendBuiltInRecord(table);
  return table;
}

std::string DescriptionOf(const GridTable& table, const char* name) {
  for (int slot = 0; slot < table.gridFileCount; ++slot) {
    if (std::strcmp(table.slots[slot].name, name) == 0) return table.slots[slot].description;
  }
  // Differs from an empty description, so a misspelt name in a test cannot pass as a grid without
  // a description. Names are compared exactly, in the case SampleTable uses.
  return "<no such record>";
}

GridTable Attach(const std::string& fileText, const char* fileName = kDescriptionsFileName) {
  TempDir dir;
  dir.Write(fileName, fileText);
  GridTable table = SampleTable();
  AttachDescriptions(table, dir.path().c_str());
  EXPECT_EQ(test::ReadBytes(dir.Path(fileName)),
            std::vector<unsigned char>(fileText.begin(), fileText.end()))
      << "descriptions file changed";
  return table;
}

TEST(Descriptions, LinesDescribeTheGridsTheyName) {
  struct Case {
    const char* what;
    std::string file;
    const char* name;
    std::string description;
  };
  const std::string longText(80, 'd');
  // Each row gives the file's text, the grid to look up and the description expected. Names match
  // up to 12 characters: \"built_in geo\" has just 12, while \"G03U1234.G1 x\" has 13 and must not
  // be cut to a name that matches. Descriptions hold 59: 'a', 120 blanks and 'b' keep the 'a' and
  // 58 blanks. The row with a zero byte passes its length, 14, because a std::string made from the
  // bare literal would stop at that byte.
  const Case cases[] = {
      {"plain line", "G03U1234.G1>Pennsylvania\n", "G03U1234.G1", "Pennsylvania"},
      {"name in other case", "g03u1234.g1>lower\n", "G03U1234.G1", "lower"},
      {"blanks around '>'", "area.g1 > with blanks  \n", "area.g1", " with blanks"},
      {"tabs are not blanks", "area.g1\t>x\t\n", "area.g1", ""},
      {"later line wins", "area.g1>first\nAREA.G1>second\n", "area.g1", "second"},
      {"built-in record", "built_in geo>the model\n", "built_in geo", "the model"},
      {"ends right after '>'", "area.g1>\n", "area.g1", ""},
      {"two '>'", "ignored>GRID.G1>second field\n", "GRID.G1", "second field"},
      {"carriage returns", "area.g1>one\r\nGRID.G1>two\r\n", "GRID.G1", "two"},
      {"carriage returns, first line", "area.g1>one\r\nGRID.G1>two\r\n", "area.g1", "one"},
      {"lone carriage return kept", "area.g1>a\rb\n", "area.g1", "a\rb"},
      {"0x1A ends the file", "area.g1>one\n\x1aGRID.G1>two\n", "GRID.G1", ""},
      {"last line without line feed", "area.g1>one\nGRID.G1>two", "GRID.G1", ""},
      {"line without '>'", "area.g1 no separator\n", "area.g1", ""},
      {"'>' on an earlier line only", "area.g1>kept\nno name\n", "area.g1", "kept"},
      {"description cut to 59", "area.g1>" + longText + "\n", "area.g1", std::string(59, 'd')},
      {"cut after trailing blanks go",
       "area.g1>" + std::string(58, 'd') + "e" + std::string(40, ' ') + "\n", "area.g1",
       std::string(58, 'd') + "e"},
      {"blanks inside a long text are kept", "area.g1>a" + std::string(120, ' ') + "b\n", "area.g1",
       "a" + std::string(58, ' ')},
      {"name longer than 12 matches nothing", "G03U1234.G1 x>long name\n", "G03U1234.G1", ""},
      {"long name with blanks is 12 after removal", "G03U1234.G1" + std::string(200, ' ') + ">ok\n",
       "G03U1234.G1", "ok"},
      {"zero byte ends the text", std::string("area.g1>ab\0cd\n", 14), "area.g1", "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GridTable table = Attach(c.file);
    EXPECT_EQ(DescriptionOf(table, c.name), c.description);
  }
}

TEST(Descriptions, ShorterLaterDescriptionLeavesNoTail) {
  const GridTable table = Attach("area.g1>a long first text\narea.g1>short\n");
  const CatalogueRecord& record = table.slots[1];
  EXPECT_STREQ(record.description, "short");
  // The string comparison stops at the first zero and would miss leftovers of the 17-character
  // first text, so each byte after the 5 of \"short\" is checked.
  for (std::size_t i = 5; i < kDescriptionSize; ++i) EXPECT_EQ(record.description[i], '\0') << i;
}

TEST(Descriptions, FileNameMatchesInAnyCase) {
  // On a file system that tells case apart, opening the file by its usual spelling would not find
  // this one.
  const GridTable table = Attach("area.g1>found\n", "GridFile.PM1");
  EXPECT_EQ(DescriptionOf(table, "area.g1"), "found");
}

TEST(Descriptions, NoFileLeavesDescriptionsAsTheyWere) {
  TempDir dir;
  GridTable table = SampleTable();
  // Starting from a text that is not empty shows that a missing file clears nothing, which an
  // empty description could not.
  std::strcpy(table.slots[1].description, "earlier");
  AttachDescriptions(table, dir.path().c_str());
  EXPECT_EQ(DescriptionOf(table, "area.g1"), "earlier");

  dir.MakeDir(kDescriptionsFileName);  // a directory of that name is no file
  AttachDescriptions(table, dir.path().c_str());
  EXPECT_EQ(DescriptionOf(table, "area.g1"), "earlier");
}

TEST(Descriptions, UnnamedLineChangesNoRecord) {
  // The second line has an empty name and an empty text; it must not wipe the description that the
  // first line set.
  const GridTable table = Attach("area.g1>one\n>\n");
  EXPECT_EQ(DescriptionOf(table, "area.g1"), "one");
}

TEST(Descriptions, OnlyCataloguedSlotsAreMatched) {
  TempDir dir;
  dir.Write(kDescriptionsFileName, std::string("stale.g1>x\n"));
  GridTable table = SampleTable();
  // The sample table ends after four records, so slot 10 is outside the catalogue although its
  // name matches the line. It is read directly below because DescriptionOf stops at gridFileCount.
  std::strcpy(table.slots[10].name, "stale.g1");  // beyond gridFileCount
  AttachDescriptions(table, dir.path().c_str());
  EXPECT_STREQ(table.slots[10].description, "");
}

TEST(Descriptions, ReadOnlyFileIsRead) {
  TempDir dir;
  dir.Write(kDescriptionsFileName, std::string("area.g1>x\n"));
  // Declared after the directory, so it is destroyed first, while the file still exists. It must
  // live through AttachDescriptions, which would fail here if it opened the file for writing.
  const test::ReadOnlyFile readOnly(dir.Path(kDescriptionsFileName));
  if (!readOnly.ok()) GTEST_SKIP() << readOnly.why();
  GridTable table = SampleTable();
  AttachDescriptions(table, dir.path().c_str());
  EXPECT_EQ(DescriptionOf(table, "area.g1"), "x");
}

TEST(Descriptions, NoDirectoryReadsNothing) {
  // The current directory holds a descriptions file that must not be taken.
  TempDir dir;
  dir.Write(kDescriptionsFileName, std::string("area.g1>x\n"));
  // Destroyed before `dir`, so the process has left the directory by the time it is removed;
  // Windows does not remove a directory that is some process's current one.
  const test::CurrentDir cd(dir.path());
  GridTable table = SampleTable();
  AttachDescriptions(table, nullptr);
  EXPECT_EQ(DescriptionOf(table, "area.g1"), "");
}

}  // namespace
}  // namespace hovra
