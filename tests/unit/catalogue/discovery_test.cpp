/*
 * Builds small grid files in a temporary directory, runs the discovery over it and checks what
 * lands in the table: which files are taken, in which slot, and with which header values. Most
 * tests go through Catalogue, which reduces a run to the list of names in slot order, so one
 * comparison covers selection and priority together. Tests of record contents, of the table's
 * limit and of the report call DiscoverGridFiles or InitNew on a table of their own. The contents
 * written are real grid bytes unless a test is about bad contents, so a missing name points at the
 * rules for names.
 */
#include "hovra/catalogue/discovery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "hovra/format/grid_format.h"
#include "hovra/lookup/initialise.h"
#include "support/grid_writer.h"
#include "support/read_only.h"
#include "support/temp_dir.h"

namespace hovra {
namespace {

using test::FixtureGeometry;
using test::TempDir;

std::vector<unsigned char> UsableGridBytes() {
  return test::FlatGridBytes(FixtureGeometry{}, 1.0f);
}

// Starts from a new table on each call, so nothing carries over between runs. The names come back
// in slot order, which makes every comparison with an expected list a check of priority as well.
std::vector<std::string> Catalogue(const TempDir& dir) {
  GridTable table;
  DiscoverGridFiles(table, dir.path().c_str());
  std::vector<std::string> names;
  for (int slot = 0; slot < table.gridFileCount; ++slot) names.emplace_back(table.slots[slot].name);
  return names;
}

using Names = std::vector<std::string>;

TEST(Discovery, EmptyDirectoryCataloguesNothing) {
  TempDir dir;
  EXPECT_EQ(Catalogue(dir), Names{});
}

TEST(Discovery, PassesGiveThePriorityOrder) {
  TempDir dir;
  // Written in an order unlike the expected one: the U names come first, then P, H and A, then the
  // names no lettered pass takes. Within the U pass G03U0001 precedes G93U0002.
  for (const char* name : {"area.g1", "G03A0001.G1", "G03H0001.G1", "G03P0001.G1", "G03U0001.G1",
                           "G93U0002.G1", "zeta.G1"}) {
    dir.Write(name, UsableGridBytes());
  }
  EXPECT_EQ(Catalogue(dir), (Names{"G03U0001.G1", "G93U0002.G1", "G03P0001.G1", "G03H0001.G1",
                                   "G03A0001.G1", "area.g1", "zeta.G1"}));
}

TEST(Discovery, NinetyNineGivesWayToItsZeroThreeCounterpart) {
  struct Case {
    const char* what;
    std::vector<const char*> files;
    const char* counterpartDirectory;  // made as a directory, not a file
    Names catalogued;
  };
  // A name gives way when both digits are nines and the same name with 03 is there as a file. In
  // the lettered case G99A0007 yields to G03A0007, while G99H0007 stays because no G03H0007
  // exists, and it comes first because the H pass runs before the A pass.
  const Case cases[] = {
      {"both usable", {"G99U1234.G1", "G03U1234.G1"}, nullptr, {"G03U1234.G1"}},
      {"alone", {"G99U1234.G1"}, nullptr, {"G99U1234.G1"}},
      {"counterpart in other case", {"G99U1234.G1", "g03u1234.g1"}, nullptr, {"g03u1234.g1"}},
      {"counterpart is a directory", {"G99U1234.G1"}, "G03U1234.G1", {"G99U1234.G1"}},
      {"other lettered passes too",
       {"G99A0007.G1", "G03A0007.G1", "G99H0007.G1"},
       nullptr,
       {"G99H0007.G1", "G03A0007.G1"}},
      {"only both nines",
       {"G93U1234.G1", "G03U1234.G1", "G09U1234.G1"},
       nullptr,
       {"G03U1234.G1", "G09U1234.G1", "G93U1234.G1"}},
  };
  for (const Case& c : cases) {
    // A new directory for each case, because a G03U1234.G1 left by one case would act as the
    // counterpart in the next.
    TempDir dir;
    for (const char* name : c.files) dir.Write(name, UsableGridBytes());
    if (c.counterpartDirectory != nullptr) dir.MakeDir(c.counterpartDirectory);
    EXPECT_EQ(Catalogue(dir), c.catalogued) << c.what;
  }

  // The counterpart only needs to exist: one that is not a grid still wins.
  TempDir dir;
  // The G99 file is dropped for its counterpart's name alone, and the counterpart is then refused
  // for its contents, so neither of the two is catalogued.
  dir.Write("G99P5555.G1", UsableGridBytes());
  dir.Write("G03P5555.G1", std::string("not a grid"));
  EXPECT_EQ(Catalogue(dir), Names{});
}

TEST(Discovery, NamesThatNoPassTakes) {
  TempDir dir;
  // Third character neither '9' nor '3' and a lettered fourth: no pass.
  // A 'g' first with a lettered fourth in the general pass: skipped there.
  for (const char* name : {"G12U1234.G1", "G35A0001.G1", "gaxa.g1", "GRIP.g1", "grid.g2",
                           "G03U1234.G1x", "abcdefghijk.g1"}) {
    dir.Write(name, UsableGridBytes());
  }
  // Also a 'g' first, but the fourth characters here and in GRID.G1 are 'i' and 'D', which no
  // lettered pass uses, so the general pass takes both. In gaxa.g1 and GRIP.g1 they are 'a' and
  // 'P'.
  dir.Write("geoid.g1", UsableGridBytes());
  dir.Write("GRID.G1", UsableGridBytes());
  dir.Write("abcdefghi.g1", UsableGridBytes());  // 12 characters: fits the record
  // The order disregards letter case: by byte value GRID.G1 would come first, as 'G' sorts before
  // 'a'.
  EXPECT_EQ(Catalogue(dir), (Names{"abcdefghi.g1", "geoid.g1", "GRID.G1"}));
}

TEST(Discovery, LetteredNameInOtherCaseIsTakenOnce) {
  TempDir dir;
  // The U pass matches without regard to case, and the name also has the ending the general pass
  // looks for. The skip of lettered 'g' names in that pass keeps it from filling a second slot.
  dir.Write("g03u1234.g1", UsableGridBytes());
  EXPECT_EQ(Catalogue(dir), Names{"g03u1234.g1"});
}

TEST(Discovery, FilesThatAreNotUsableGrids) {
  const std::vector<unsigned char> good = UsableGridBytes();
  // Works on a copy of the usable bytes, so each case differs from a good file in just the one
  // respect it names.
  const auto patched = [&good](auto change) {
    std::vector<unsigned char> bytes = good;
    change(bytes);
    return bytes;
  };
  // The type of the value picks the encoding: header(64, 2) writes an integer, header(80, 0.0f) a
  // float. Leaving the f suffix off a spacing or origin would give a double and take the integer
  // branch.
  const auto header = [&](std::size_t at, auto value) {
    return patched([=](std::vector<unsigned char>& b) {
      if constexpr (std::is_same_v<decltype(value), float>) {
        test::PutF32(b, at, value);
      } else {
        test::PutI32(b, at, value);
      }
    });
  };
  // The zone count's place depends on the column count: 4 * columns + 8, here 104 for 24 columns.
  // It must follow the fixture's default geometry if that changes.
  const std::size_t zoneCountAt = 4 * 24 + 8;
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    bool catalogued;
  };
  // The header runs from byte 64 to 95, so 95 bytes cut off its last byte, and 107 bytes cut off
  // the last byte of the zone count. A file that ends among its cells is still catalogued, since
  // discovery does not check that they are complete.
  const Case cases[] = {
      {"usable", good, true},
      {"magic in small letters", patched([](auto& b) { std::memcpy(b.data(), "geoid", 5); }), true},
      {"magic in mixed case", patched([](auto& b) { std::memcpy(b.data(), "GeOiD", 5); }), true},
      {"other magic", patched([](auto& b) { std::memcpy(b.data(), "GEOIX", 5); }), false},
      {"zero in the magic", patched([](auto& b) { b[4] = 0; }), false},
      {"four bytes", {'G', 'E', 'O', 'I'}, false},
      {"empty", {}, false},
      {"ends inside the header", patched([](auto& b) { b.resize(95); }), false},
      {"ends inside the zone count", patched([&](auto& b) { b.resize(zoneCountAt + 3); }), false},
      {"ends inside the cells", patched([&](auto& b) { b.resize(zoneCountAt + 20); }), true},
      {"two columns", header(64, 2), false},
      {"two rows", header(68, 2), false},
      {"negative columns", header(64, -24), false},
      {"zero spacing", header(80, 0.0f), false},
      {"negative spacing", header(88, -1.0f), false},
      {"NaN origin", header(76, std::nanf("")), false},
      {"infinite origin", header(84, INFINITY), false},
      {"no zone", header(zoneCountAt, 0), false},
      {"huge counts", patched([](auto& b) {
         // With this column count, 4 * columns + 8 no longer fits 32 bits, so the zone count's
         // offset must not wrap round to a place inside the file.
         test::PutI32(b, 64, INT32_MAX);
         test::PutI32(b, 68, INT32_MAX);
       }),
       false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.Write("grid.g1", c.bytes);
    EXPECT_EQ(Catalogue(dir).size(), c.catalogued ? 1u : 0u) << c.what;
    // Discovery must leave a file as it was, whether it takes it or not.
    EXPECT_EQ(test::ReadBytes(dir.Path("grid.g1")), c.bytes) << c.what << ": file changed";
  }
}

TEST(Discovery, ReadOnlyGridsAreTakenDirectoriesAreNot) {
  TempDir dir;
  dir.MakeDir("folder.g1");
  // Checked before the grid is written, so the directory is tested even where the read-only part
  // below has to be skipped.
  EXPECT_EQ(Catalogue(dir), Names{});
  dir.Write("readonly.g1", UsableGridBytes());
  const test::ReadOnlyFile readOnly(dir.Path("readonly.g1"));
  // Where the file cannot be made read-only the rest would prove nothing, so the test is skipped,
  // not failed.
  if (!readOnly.ok()) GTEST_SKIP() << readOnly.why();
  EXPECT_EQ(Catalogue(dir), Names{"readonly.g1"});
}

TEST(Discovery, RecordHoldsTheFilesHeaderAndZoneCount) {
  test::ZonedGrid grid = test::SingleZoneGrid(FixtureGeometry{30, 12, -75.5f, 0.1f, 39.75f, 0.05f},
                                              1.0f, [](int, int) { return std::int16_t{0}; });
  // Four bases make the zone count 4, which the record must take from the file. The cells play no
  // part in this test.
  grid.bases = {1, 2, 3, 4};
  std::vector<unsigned char> bytes = test::ZonedGridBytes(grid);
  for (int i = 0; i < 4; ++i) {
    bytes[72 + i] = static_cast<unsigned char>(0xA0 + i);  // reserved bytes are copied as they are
    bytes[92 + i] = static_cast<unsigned char>(0xB0 + i);
  }
  TempDir dir;
  dir.Write("G03H0042.G1", bytes);
  GridTable table;
  // Set before the run, with the terminating zero as the fifth byte, to show that filling slot 0
  // leaves these two fields alone.
  std::memcpy(table.slots[0].description, "kept", 5);
  table.slots[0].used = 1;
  DiscoverGridFiles(table, dir.path().c_str());
  ASSERT_EQ(table.gridFileCount, 1);
  const CatalogueRecord& record = table.slots[0];
  EXPECT_STREQ(record.name, "G03H0042.G1");
  EXPECT_EQ(record.kind, kKindGridFile);
  unsigned char header[kGridHeaderSize];
  // Encoding the record's header again and comparing it with the file from byte 64 on covers every
  // header field at once, the reserved bytes included.
  EncodeGridHeader(record.header, header);
  EXPECT_EQ(std::memcmp(header, bytes.data() + 64, kGridHeaderSize), 0);
  // An extent counts the gaps between nodes: 30 columns give 29 spacings, 12 rows give 11. The
  // product is formed in double from the float spacing and then narrowed; doing it another way
  // could differ in the last bit and fail the exact comparison.
  EXPECT_EQ(record.lonExtent, static_cast<float>(29.0 * double{0.1f}));
  EXPECT_EQ(record.latExtent, static_cast<float>(11.0 * double{0.05f}));
  EXPECT_EQ(record.zoneCount, 4);
  EXPECT_STREQ(record.description, "kept");  // discovery writes neither
  EXPECT_EQ(record.used, 1);
}

TEST(Discovery, TakesAtMostNinetyNineGridFiles) {
  TempDir dir;
  const std::vector<unsigned char> bytes = UsableGridBytes();
  // The 60 lettered files fill slots 0 to 59, which leaves 39 of the 99 places for the general
  // pass: area100 to area138 in slots 60 to 98.
  for (int i = 0; i < 60; ++i) dir.Write("G03U" + std::to_string(1000 + i) + ".G1", bytes);
  for (int i = 0; i < 60; ++i) dir.Write("area" + std::to_string(100 + i) + ".g1", bytes);
  GridTable table;
  BuiltInModel model;
  InitNew(table, model, dir.path().c_str());
  // The count includes the built-in model, which InitNew puts behind the 99 files, in slot 99.
  EXPECT_EQ(table.gridFileCount, 100);
  EXPECT_EQ(table.builtInIndex, 99);
  EXPECT_STREQ(table.slots[59].name, "G03U1059.G1");
  EXPECT_STREQ(table.slots[98].name, "area138.g1");
  EXPECT_STREQ(table.slots[99].name, "built_in geo");
}

TEST(Discovery, NoDirectoryCataloguesNothing) {
  // Not even what the current directory holds.
  TempDir dir;
  dir.Write("G03U0001.G1", UsableGridBytes());
  // Makes the directory with the usable grid current, so that treating the null path as an empty
  // one would find the file and fail the test.
  const test::CurrentDir cd(dir.path());
  GridTable table;
  DiscoveryReport report;
  DiscoverGridFiles(table, nullptr, &report);
  EXPECT_EQ(table.gridFileCount, 0);
  EXPECT_TRUE(report.entries.empty());
}

// The report names every entry a pattern matched and no pass took, once,
// with the first pass's reason; what the passes take is the same with or
// without it.
TEST(Discovery, ReportSaysWhyEachEntryWasPassedOver) {
  const std::vector<unsigned char> good = UsableGridBytes();
  std::vector<unsigned char> twoColumns = good;
  test::PutI32(twoColumns, 64, 2);
  std::vector<unsigned char> nanSpacing = good;
  test::PutF32(nanSpacing, 80, std::nanf(""));
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;  // empty with `directory`
    bool directory;
    PassOver reason;
    const char* described;  // part of DescribePassOver's text
  };
  // Each file breaks one rule and would otherwise get past the name checks. The G99 file needs the
  // G03U0001.G1 written below, which is also the single file catalogued.
  const Case cases[] = {
      {"G12U1234.G1", good, false, PassOver::kThirdCharacter, "third character '2'"},
      {"G99U0001.G1", good, false, PassOver::kTwinPresent, "gives way to G03U0001.G1"},
      {"averylongname.g1", good, false, PassOver::kNameTooLong, "16 characters"},
      {"folder.g1", {}, true, PassOver::kCannotOpen, "not a regular file"},
      {"magic.g1", {'G', 'E', 'O'}, false, PassOver::kNoMagic, "(3 bytes)"},
      {"cut.g1", std::vector<unsigned char>(good.begin(), good.begin() + 90), false,
       PassOver::kIncompleteHeader, "90 bytes"},
      {"narrow.g1", twoColumns, false, PassOver::kUnusableGeometry, "columnCount 2"},
      {"spacing.g1", nanSpacing, false, PassOver::kUnusableGeometry, "lonSpacing nan"},
  };
  TempDir dir;
  dir.Write("G03U0001.G1", good);
  for (const Case& c : cases) {
    if (c.directory) {
      dir.MakeDir(c.name);
    } else {
      dir.Write(c.name, c.bytes);
    }
  }
  GridTable table;
  DiscoveryReport report;
  DiscoverGridFiles(table, dir.path().c_str(), &report);
  // This run passes no report, so it shows that asking for one does not change what is taken.
  EXPECT_EQ(Catalogue(dir), Names{"G03U0001.G1"});
  ASSERT_EQ(table.gridFileCount, 1);
  // The exact count, together with the lookup of each name below, rules out an entry listed twice
  // and an entry for the catalogued file.
  ASSERT_EQ(report.entries.size(), std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto entry = std::find_if(report.entries.begin(), report.entries.end(),
                                    [&](const PassedOverEntry& e) { return e.name == c.name; });
    ASSERT_NE(entry, report.entries.end());
    EXPECT_EQ(entry->reason, c.reason);
    // Looks for a fragment, so the wording around the telling value may change without breaking
    // the test.
    EXPECT_NE(DescribePassOver(*entry).find(c.described), std::string::npos)
        << DescribePassOver(*entry);
  }
}

TEST(Discovery, ReportListsWhatAFullTableLeavesOut) {
  TempDir dir;
  const std::vector<unsigned char> bytes = UsableGridBytes();
  // Names 1000 to 1100, of which 1000 to 1098 fill the 99 places. The two left over are reported
  // before last.g1, since the general pass comes after the lettered ones.
  for (int i = 0; i < 101; ++i) dir.Write("G03U" + std::to_string(1000 + i) + ".G1", bytes);
  dir.Write("last.g1", bytes);
  GridTable table;
  DiscoveryReport report;
  DiscoverGridFiles(table, dir.path().c_str(), &report);
  EXPECT_EQ(table.gridFileCount, kMaxGridFiles);
  Names left;
  for (const PassedOverEntry& entry : report.entries) {
    EXPECT_EQ(entry.reason, PassOver::kTableFull) << entry.name;
    left.push_back(entry.name);
  }
  EXPECT_EQ(left, (Names{"G03U1099.G1", "G03U1100.G1", "last.g1"}));
}

}  // namespace
}  // namespace hovra
