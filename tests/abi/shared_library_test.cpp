// The library as a host sees it: the built shared library copied next to
// fixture files in a fresh directory, loaded and called through its exports.
#include "support/shared_library.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "hovra/platform/platform.h"
#include "support/conversion.h"
#include "support/grid_writer.h"
#include "support/invariants.h"
#include "support/read_only.h"
#include "support/temp_dir.h"

// Outside the library's namespace: the records here are the public ones.
namespace {

constexpr char kSep = hovra::os::kDirSeparator;

using hovra::test::CurrentDir;
using hovra::test::FileExists;
using hovra::test::FixtureGeometry;
using hovra::test::FloatGrid;
using hovra::test::LibraryFileName;
using hovra::test::ReadBytes;
using hovra::test::SharedLibrary;
using hovra::test::TableNames;
using hovra::test::TempDir;

std::vector<unsigned char> FlatGrid(float lonOrigin, float latOrigin, float base) {
  return hovra::test::FlatGridBytes({24, 10, lonOrigin, 0.5f, latOrigin, 0.5f}, base);
}

double HeightAt(const SharedLibrary& library, double lon, double lat, int32_t* slot = nullptr,
                unsigned char* kind = nullptr) {
  // The height starts at -1.0, so a call that writes no height cannot pass for one that answers
  // 0.0.
  double height = -1.0;
  unsigned char k = 0;
  const int32_t s = library.GetDirGeoHt(lon, lat, &height, &k);
  if (slot != nullptr) *slot = s;
  if (kind != nullptr) *kind = k;
  return height;
}

using Names = std::vector<std::string>;

// The host's own descriptors, in the C runtime that the library uses too.
int HostCreate(const std::string& path) {
#if defined(_WIN32)
  // Binary mode keeps the newline a single byte; text mode would write CR LF and the file would
  // not read back as the bytes that were written.
  return _open(path.c_str(), _O_CREAT | _O_TRUNC | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
  return open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
#endif
}

bool HostWrite(int fd, const std::string& text) {
#if defined(_WIN32)
  // A short write counts as a failure, as does -1.
  return _write(fd, text.data(), static_cast<unsigned>(text.size())) ==
         static_cast<int>(text.size());
#else
  return write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
#endif
}

bool HostHasOpen(int fd) {
#if defined(_WIN32)
  struct _stat status;
  return _fstat(fd, &status) == 0;
#else
  struct stat status;
  // On a closed descriptor fstat fails with EBADF; on an open one it leaves the file and its
  // position alone.
  return fstat(fd, &status) == 0;
#endif
}

int HostClose(int fd) {
#if defined(_WIN32)
  return _close(fd);
#else
  return close(fd);
#endif
}

// Without an initialisation the table lacks even the built-in model, so the query has nothing to
// answer from and must still set height, slot and kind.
TEST(SharedLibrary, StartsEmptyAndAnswersZeroBeforeInitialisation) {
  TempDir dir;
  SharedLibrary library(dir.path());
  EXPECT_EQ(TableNames(library), Names{});
  int32_t slot = -1;
  unsigned char kind = 0xEE;
  EXPECT_EQ(HeightAt(library, 10.0, 10.0, &slot, &kind), 0.0);
  EXPECT_EQ(slot, 0);
  EXPECT_EQ(kind, HOVRA_KIND_EMPTY);
  char name[13];
  // The buffer holds no terminating zero, so the empty string found below can only come from the
  // library.
  std::memset(name, 'x', sizeof name);
  GridFileRecord record;
  std::memset(&record, 0xAB, sizeof record);
  // The query above answered with slot 0. GetUsedFiles gives 1 for that slot although the table is
  // empty, with an empty name and no record written.
  EXPECT_EQ(library.GetUsedFiles(0, name, &record), 1);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(record.kind, 0xAB);  // left as it was
}

// The two directories differ in grid name, height (5 against 7) and description, so each of the
// checks shows which one was used.
TEST(SharedLibrary, LooksNextToTheLibraryFileNotTheHostOrCurrentDirectory) {
  TempDir libraryDir;
  TempDir currentDir;
  libraryDir.Write("G03U0001.G1", FlatGrid(-80.0f, 30.0f, 5.0f));
  libraryDir.Write("gridfile.pm1", std::string("G03U0001.G1>next to the library\n"));
  currentDir.Write("G03U0002.G1", FlatGrid(-80.0f, 30.0f, 7.0f));
  currentDir.Write("gridfile.pm1", std::string("G03U0001.G1>current directory\n"));
  // The working directory is already the decoy's when the library is loaded and stays so for the
  // initialisation and the query.
  CurrentDir cd(currentDir.path());
  SharedLibrary library(libraryDir.path());
  library.hovra_init_new();
  EXPECT_EQ(TableNames(library), (Names{"G03U0001.G1", "built_in geo"}));
  GridFileRecord record;
  ASSERT_EQ(library.GetGridFileTbl(0, &record), 1);
  EXPECT_STREQ(record.description, "next to the library");
  // The point lies inside both grids; the decoy's would give 7.0.
  EXPECT_EQ(HeightAt(library, -78.0, 32.0), 5.0);
}

// The library is loaded as ./lib/ from one working directory and initialised in another. A
// directory kept in relative form would then point below the second one, where there is no grid,
// and only the built-in model would be listed.
TEST(SharedLibrary, DirectoryIsAbsoluteWhenLoadedByARelativePath) {
  TempDir root;
  root.MakeDir("lib");
  root.Write("lib/G03U0001.G1", FlatGrid(-80.0f, 30.0f, 5.0f));
  TempDir elsewhere;
  // Held by pointer because the library must outlive the block in which the first working
  // directory is in effect.
  std::unique_ptr<SharedLibrary> library;
  {
    CurrentDir cd(root.path());
    const std::string relative = std::string(".") + kSep + "lib" + kSep;
    library =
        std::make_unique<SharedLibrary>(root.Path("lib") + kSep, relative + LibraryFileName());
  }
  CurrentDir cd(elsewhere.path());  // the directory was fixed at load
  library->hovra_init_new();
  EXPECT_EQ(TableNames(*library), (Names{"G03U0001.G1", "built_in geo"}));
}

// The files are written out of order, with mixed case and with two that must not appear, so the
// list below tests selection and ranking together: the U file comes before the A file, the other
// name after both, and the built-in model last.
TEST(SharedLibrary, CataloguesDescribesAndAnswers) {
  TempDir dir;
  dir.Write("G99U0001.G1", FlatGrid(-80.0f, 30.0f, 9.0f));  // gives way to G03U0001.G1
  dir.Write("g03u0001.g1", FlatGrid(-80.0f, 30.0f, 3.0f));
  dir.Write("G03A0001.G1", FlatGrid(-80.0f, 30.0f, 4.0f));  // same area, lower priority
  dir.Write("pacific.g1", FlatGrid(175.0f, -5.0f, 6.0f));   // reaches 186.5, i.e. 173.5 W
  dir.Write("notagrid.g1", std::string("plain text"));
  // Upper-case names here describe lower-case files, and the lines end in CR LF. The blank before
  // the first '>' does not stop the name from matching, while the one after it stays in the
  // description.
  dir.Write("GridFile.PM1", std::string("G03U0001.G1 > Pennsylvania\r\n"
                                        "PACIFIC.G1>across the date line\r\n"
                                        "built_in geo>global 10-degree model\r\n"));
  SharedLibrary library(dir.path());
  library.hovra_init_new();
  EXPECT_EQ(TableNames(library),
            (Names{"g03u0001.g1", "G03A0001.G1", "pacific.g1", "built_in geo"}));

  GridFileRecord record;
  ASSERT_EQ(library.GetGridFileTbl(0, &record), 1);
  EXPECT_EQ(record.kind, HOVRA_KIND_GRID);
  EXPECT_STREQ(record.description, " Pennsylvania");
  // Packed fields are copied out (unary +): a reference to one would be misaligned.
  EXPECT_EQ(+record.header.columnCount, 24);
  // The extent counts the steps between columns, 23 * 0.5 = 11.5, not 24 * 0.5.
  EXPECT_EQ(+record.lonExtent, 11.5f);
  EXPECT_EQ(+record.zoneCount, 1);
  ASSERT_EQ(library.GetGridFileTbl(2, &record), 1);
  EXPECT_STREQ(record.description, "across the date line");
  ASSERT_EQ(library.GetGridFileTbl(3, &record), 1);
  EXPECT_EQ(record.kind, HOVRA_KIND_BUILT_IN);
  EXPECT_STREQ(record.description, "global 10-degree model");
  // Four entries fill slots 0 to 3, so slot 4 is the first empty one and gives 0.
  EXPECT_EQ(library.GetGridFileTbl(4, &record), 0);

  // Clears the marks first, so that the list of used slots below reflects only the three points
  // asked for next.
  library.ClearUsedFiles();
  int32_t slot = -1;
  unsigned char kind = 0;
  // Slots 0 and 1 both cover this point, with heights 3 and 4; the lower slot answers.
  EXPECT_EQ(HeightAt(library, -75.0, 32.0, &slot, &kind), 3.0);
  EXPECT_EQ(slot, 0);
  EXPECT_EQ(kind, HOVRA_KIND_GRID);
  // -176 is the same meridian as 184, which lies between the grid's 175 and 186.5. A plain
  // comparison of longitudes would miss it.
  EXPECT_EQ(HeightAt(library, -176.0, -2.0, &slot, &kind), 6.0);
  EXPECT_EQ(slot, 2);
  // No grid covers this point, so the built-in model in the last slot answers.
  EXPECT_NEAR(HeightAt(library, 35.0, 47.5, &slot, &kind), 24.125, 1e-12);
  EXPECT_EQ(slot, 3);
  EXPECT_EQ(kind, HOVRA_KIND_BUILT_IN);

  char name[13];
  std::vector<std::string> used;
  // Goes through the whole table, since the used slots need not be adjacent: here they are 0, 2
  // and 3.
  for (int s = 0; s < HOVRA_TABLE_SLOTS; ++s) {
    SCOPED_TRACE(testing::Message() << "slot " << s);
    if (library.GetUsedFiles(s, name, &record) == 1) {
      used.emplace_back(name);
      EXPECT_STREQ(record.name, name);
      EXPECT_EQ(record.used, 1);
    }
  }
  // G03A0001.G1 is missing although it covers the first point: a slot is marked when it answers,
  // not when it merely could.
  EXPECT_EQ(used, (Names{"g03u0001.g1", "pacific.g1", "built_in geo"}));
  // Slot numbers outside the table give 0, on the high side and on the negative side.
  EXPECT_EQ(library.GetUsedFiles(100, name, &record), 0);
  EXPECT_EQ(library.GetUsedFiles(-1, name, &record), 0);
  EXPECT_EQ(library.GetGridFileTbl(-1, &record), 0);

  // A longitude of 400 passed with a null height pointer gives -1, and the pointer must not be
  // written through.
  EXPECT_EQ(library.GetDirGeoHt(400.0, 0.0, nullptr, &kind), -1);
}

// Removing the first grid moves every later entry down one slot, so anything left over from the
// first table would show up under the wrong name.
TEST(SharedLibrary, RebuiltTableKeepsNothingOfTheOldOne) {
  TempDir dir;
  dir.Write("G03U0001.G1", FlatGrid(-80.0f, 30.0f, 3.0f));
  dir.Write("G03U0002.G1", FlatGrid(10.0f, 50.0f, 4.0f));
  dir.Write("gridfile.pm1", std::string("G03U0002.G1>second\n"));
  SharedLibrary library(dir.path());
  library.hovra_init_new();
  HeightAt(library, 12.0, 52.0);  // marks slot 1
  dir.Remove("G03U0001.G1");
  dir.Remove("gridfile.pm1");
  library.hovra_init_new();
  EXPECT_EQ(TableNames(library), (Names{"G03U0002.G1", "built_in geo"}));
  GridFileRecord record;
  ASSERT_EQ(library.GetGridFileTbl(0, &record), 1);
  // The descriptions file is gone, so the text "second" must not survive with the grid that moved
  // from slot 1 to slot 0.
  EXPECT_STREQ(record.description, "");
  // Slot 1 held the grid that was marked as used; the built-in model now stands there and must
  // carry neither that mark nor the grid's zone count.
  ASSERT_EQ(library.GetGridFileTbl(1, &record), 1);
  EXPECT_EQ(record.used, 0);
  EXPECT_EQ(+record.zoneCount, 0);
}

// After hovra_init the grid is gone from slot 0, but the built-in model stays in slot 1 instead of
// moving down. TableNames leaves the empty slot out, so the slot of the answer is what proves the
// gap.
TEST(SharedLibrary, InitClearsOnlySlotZero) {
  TempDir dir;
  dir.Write("G03U0001.G1", FlatGrid(-80.0f, 30.0f, 3.0f));
  SharedLibrary library(dir.path());
  library.hovra_init_new();
  EXPECT_EQ(library.hovra_init(), 0);
  EXPECT_EQ(TableNames(library), Names{"built_in geo"});
  int32_t slot = -1;
  // The model's own height at this point is not the subject here, only that the cleared grid no
  // longer gives its 3.0.
  EXPECT_NE(HeightAt(library, -75.0, 32.0, &slot), 3.0);
  EXPECT_EQ(slot, 1);
}

// Both grids cover the same point with different heights. Both copies are initialised before
// either is asked: if they shared a table, the second initialisation would replace the first one's
// and both would answer 8.0.
TEST(SharedLibrary, TwoLoadedCopiesKeepTheirOwnState) {
  TempDir first;
  TempDir second;
  first.Write("G03U0001.G1", FlatGrid(-80.0f, 30.0f, 3.0f));
  second.Write("area.g1", FlatGrid(-80.0f, 30.0f, 8.0f));
  SharedLibrary a(first.path());
  SharedLibrary b(second.path());
  a.hovra_init_new();
  b.hovra_init_new();
  EXPECT_EQ(HeightAt(a, -75.0, 32.0), 3.0);
  EXPECT_EQ(HeightAt(b, -75.0, 32.0), 8.0);
}

TEST(SharedLibrary, GridFilesAreNeverModified) {
  TempDir dir;
  const std::vector<unsigned char> grid = FlatGrid(-80.0f, 30.0f, 3.0f);
  const std::string descriptions = "G03U0001.G1>x\n";
  dir.Write("G03U0001.G1", grid);
  dir.Write("gridfile.pm1", descriptions);
  // The time is taken before the library is loaded. It can reveal a file rewritten with identical
  // bytes, which the comparison of contents would miss.
  const auto before = std::filesystem::last_write_time(dir.Path("G03U0001.G1"));
  SharedLibrary library(dir.path());
  for (int i = 0; i < 3; ++i) {
    library.hovra_init_new();
    HeightAt(library, -75.0, 32.0);
  }
  EXPECT_EQ(ReadBytes(dir.Path("G03U0001.G1")), grid);
  EXPECT_EQ(ReadBytes(dir.Path("gridfile.pm1")),
            std::vector<unsigned char>(descriptions.begin(), descriptions.end()));
  EXPECT_EQ(std::filesystem::last_write_time(dir.Path("G03U0001.G1")), before);
}

TEST(SharedLibrary, CompressedGridReadsBackWithinATenthOfAMillimetre) {
  TempDir work;
  TempDir libraryDir;
  // 60 x 40 nodes at 1/16 degree (positions exact in float, so that the
  // coverage test takes the last row and column too), heights over 40 m: a
  // host must split it into zones of less than 6.553 m.
  const FloatGrid source = hovra::test::MakeFloatGrid(
      FixtureGeometry{60, 40, 8.0f, 0.0625f, 46.0f, 0.0625f}, [](int col, int row) {
        return static_cast<float>(20.0 * std::sin(col * 0.05) + 15.0 * std::cos(row * 0.07) +
                                  0.123456);
      });
  work.Write("source.grd", hovra::test::FloatGridBytes(source));
  CurrentDir cd(work.path());
  SharedLibrary compressor(work.path());
  int n = 1;
  // Looks for the smallest n whose n * n zones all pass. The heights span about 48 m and four
  // zones of 6.553 m cover only about 26 m, so n = 1 and n = 2 cannot pass.
  for (;; ++n) {
    // The bound ends the search with a message if no count is accepted; without it the loop would
    // never stop.
    ASSERT_LT(n, 40) << "no zone count passes";
    const int32_t h = compressor.EnableTrnFile(work.Path("source.grd").c_str());
    compressor.SetIntvl(n);
    bool all = true;
    // Stops at the first zone that fails, since one is enough to reject this n.
    for (int z = 0; z < n * n && all; ++z) all = compressor.CheckZone(n, z) == 1;
    // The source is closed before the break is considered, so every round and the conversion after
    // the loop start without a handle left open from here.
    compressor.DisableTrnFile(h);
    if (all) break;
  }
  const hovra::test::ConversionResults results = hovra::test::RunConversion(
      compressor, work.Path("source.grd"), libraryDir.Path("G03U0001.G1"), n);
  // Each row of the source holds 61 cells for its 60 columns, giving 61 * 40 = 2440 in all. The
  // comparison below steps through the cells with the same row length of 61.
  ASSERT_EQ(results.cellsWritten, 61 * 40);
  ASSERT_EQ(results.cellsFailed, 0);
  EXPECT_EQ(compressor.GetUnitCnt(work.Path("source.grd").c_str()), 61 * 40);

  // A second copy reads the result. The conversion wrote it into this copy's directory under a
  // grid name, so the initialisation finds it.
  SharedLibrary library(libraryDir.path());
  library.hovra_init_new();
  GridFileRecord record;
  ASSERT_EQ(library.GetGridFileTbl(0, &record), 1);
  EXPECT_EQ(+record.zoneCount, n * n);
  double worst = 0.0;
  // The query points are the nodes themselves, exact in binary as multiples of 1/16, so the
  // difference measures the compression and not the interpolation between nodes.
  for (int row = 0; row < 40; ++row) {
    for (int col = 0; col < 60; ++col) {
      SCOPED_TRACE(testing::Message() << "node " << col << "," << row);
      int32_t slot = -1;
      unsigned char kind = 0;
      const double height =
          HeightAt(library, 8.0 + 0.0625 * col, 46.0 + 0.0625 * row, &slot, &kind);
      // Without this check a node that the grid failed to cover would be answered by the built-in
      // model and be reported only as a large error.
      ASSERT_EQ(slot, 0);
      ASSERT_EQ(kind, HOVRA_KIND_GRID);
      const double error =
          std::fabs(height - source.cells[static_cast<std::size_t>(row * 61 + col)]);
      worst = std::max(worst, error);
    }
  }
  // The heights reach about 35 m, where neighbouring floats lie 2^-18, or about 3.8e-6 m, apart;
  // the 4e-6 leaves room for one such step.
  EXPECT_LT(worst, 0.0001 + 4e-6);  // truncation to 0.0001 m, plus float rounding
}

// The compressor closes a handle only when it gave it and has not closed it
// since. A second close of a handle whose number the host's next file has
// taken, the host's standard error and a file the host opened itself are
// refused with -1 by both closing calls and stay open.
TEST(SharedLibrary, CompressorClosesOnlyTheHandlesItGave) {
  TempDir work;
  work.Write("source.grd", hovra::test::FloatGridBytes(hovra::test::MakeFloatGrid(
                               FixtureGeometry{24, 10, -80.0f, 0.5f, 30.0f, 0.5f},
                               [](int col, int row) { return 10.0f + 0.01f * (col + row); })));
  CurrentDir cd(work.path());
  SharedLibrary library(work.path());
  // The same conversion runs before and after the refused closes. The heights span only about a
  // third of a metre, so a single zone is enough.
  const auto convert = [&] {
    return hovra::test::RunConversion(library, work.Path("source.grd"), work.Path("out.g1"), 1);
  };
  const hovra::test::ConversionResults first = convert();
  ASSERT_GE(first.source, 0);
  ASSERT_GE(first.output, 0);
  EXPECT_EQ(first.outputClose, 0);
  EXPECT_EQ(first.sourceClose, 0);

  // The host's next files take the lowest free numbers: those of the source
  // and the output, which the library opened first and closed.
  const int sourceLog = HostCreate(work.Path("source.log"));
  const int outputLog = HostCreate(work.Path("output.log"));
  const int ownFile = HostCreate(work.Path("own.log"));
  // The test depends on these numbers being reused. If the host got others, the closes below would
  // not meet a recycled number and would prove nothing, so the test stops here.
  ASSERT_EQ(sourceLog, first.source);
  ASSERT_EQ(outputLog, first.output);
  ASSERT_GE(ownFile, 0);
  // Standard error has to be open beforehand, or finding it open after the refused closes could
  // not be expected.
  ASSERT_TRUE(HostHasOpen(2));
  const struct Row {
    const char* what;
    int handle;
  } rows[] = {
      {"a second close of the source, its number now the host's log", sourceLog},
      {"a second close of the output, its number now the host's log", outputLog},
      {"a file the host opened itself", ownFile},
      {"the host's standard error", 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(library.CloseAGridFile(row.handle), -1);
    EXPECT_EQ(library.DisableTrnFile(row.handle), -1);
    EXPECT_TRUE(HostHasOpen(row.handle));
    // Standard error is only checked for being open; writing to it would put stray text into the
    // test's output.
    if (row.handle != 2) {
      EXPECT_TRUE(HostWrite(row.handle, "still open\n"));
    }
  }
  // A result of 0 shows that the host still owned each descriptor, and closing them comes before
  // the files are read back.
  for (const int fd : {sourceLog, outputLog, ownFile}) EXPECT_EQ(HostClose(fd), 0);
  for (const char* name : {"source.log", "output.log", "own.log"}) {
    SCOPED_TRACE(name);
    // Exactly one line of 11 bytes per file: the host's write arrived and the library added
    // nothing to a file whose number it once held.
    EXPECT_EQ(ReadBytes(work.Path(name)),
              (std::vector<unsigned char>{'s', 't', 'i', 'l', 'l', ' ', 'o', 'p', 'e', 'n', '\n'}));
  }

  // The refused closes left the compressor as it was.
  const hovra::test::ConversionResults second = convert();
  // Ten rows of 25 cells, one more than the 24 columns, the full count for this source.
  EXPECT_EQ(second.cellsWritten, 25 * 10);
  EXPECT_EQ(second.outputClose, 0);
  EXPECT_EQ(second.sourceClose, 0);
}

// Follows the record through its states: all zero after loading, the default once Config_init has
// created the file, then the host's own. The working directory is a different one throughout and
// must stay without a settings file.
TEST(SharedLibrary, SettingsFileLiesNextToTheLibrary) {
  TempDir libraryDir;
  TempDir current;
  CurrentDir cd(current.path());
  SharedLibrary library(libraryDir.path());
  ConfigStru record;
  // The filler makes sure that the zeros compared below were copied out by the library.
  std::memset(&record, 0xAB, sizeof record);
  library.GetConfigStru(&record);
  EXPECT_EQ(std::vector<unsigned char>(reinterpret_cast<unsigned char*>(&record),
                                       reinterpret_cast<unsigned char*>(&record) + 52),
            std::vector<unsigned char>(52, 0));
  ConfigStru host;
  // The bytes run from 0 to 51, all different, so a shifted or swapped byte would show in the
  // file.
  for (int i = 0; i < 52; ++i)
    reinterpret_cast<unsigned char*>(&host)[i] = static_cast<unsigned char>(i);
  // The path is still empty, so there is no file to write. The record in memory is taken over even
  // so; Config_init then finds no file and replaces it with the default.
  EXPECT_EQ(library.update_convfig(&host), -1);  // no Config_init yet
  EXPECT_FALSE(FileExists(libraryDir.Path("hovra.cfg")));

  EXPECT_EQ(library.Config_init(), 0);
  EXPECT_TRUE(FileExists(libraryDir.Path("hovra.cfg")));
  EXPECT_FALSE(FileExists(current.Path("hovra.cfg")));
  library.GetConfigStru(&record);
  // The third entry is a copy of the first with only the digit changed, '1' + 2 = '3', so it shows
  // that the copying kept the other fields in place.
  EXPECT_EQ(+record.entries[2].number, 31);
  EXPECT_STREQ(record.entries[2].pattern, "*.tp3");
  // The field holds four visible characters, backslash r backslash n, and not the two control
  // characters.
  EXPECT_STREQ(record.entries[0].lineEnd, "\\r\\n");
  EXPECT_EQ(library.update_convfig(&host), 0);
  EXPECT_EQ(ReadBytes(libraryDir.Path("hovra.cfg")),
            std::vector<unsigned char>(reinterpret_cast<unsigned char*>(&host),
                                       reinterpret_cast<unsigned char*>(&host) + 52));
}

// Files the library only reads are used when they are read-only: a grid and
// the descriptions file next to the library, and the compressor's source.
// The settings file, which the library writes, is not.
TEST(SharedLibrary, ReadOnlyFilesAreUsed) {
  TempDir libraryDir;
  TempDir work;
  const FloatGrid source = hovra::test::MakeFloatGrid(
      FixtureGeometry{24, 10, -80.0f, 0.5f, 30.0f, 0.5f},
      [](int col, int row) { return static_cast<float>(10.0 + 0.01 * col + 0.02 * row); });
  work.Write("source.grd", hovra::test::FloatGridBytes(source));
  libraryDir.Write("G03U0001.G1", FlatGrid(-80.0f, 30.0f, 5.0f));
  libraryDir.Write("gridfile.pm1", std::string("G03U0001.G1>read-only grid\n"));
  // The file has its full 52 bytes, so the failure of Config_init at the end cannot be put down to
  // its length.
  libraryDir.Write("hovra.cfg", std::vector<unsigned char>(52, 7));
  SharedLibrary library(libraryDir.path());
  const hovra::test::ReadOnlyFile grid(libraryDir.Path("G03U0001.G1"));
  const hovra::test::ReadOnlyFile descriptions(libraryDir.Path("gridfile.pm1"));
  const hovra::test::ReadOnlyFile settings(libraryDir.Path("hovra.cfg"));
  const hovra::test::ReadOnlyFile sourceFile(work.Path("source.grd"));
  // Where a file could not be made read-only the test would prove nothing, so it is skipped with
  // the reason.
  for (const hovra::test::ReadOnlyFile* file : {&grid, &descriptions, &settings, &sourceFile}) {
    if (!file->ok()) GTEST_SKIP() << file->why();
  }
  const std::vector<unsigned char> gridBytes = ReadBytes(libraryDir.Path("G03U0001.G1"));

  library.hovra_init_new();
  EXPECT_EQ(TableNames(library), (Names{"G03U0001.G1", "built_in geo"}));
  GridFileRecord record;
  ASSERT_EQ(library.GetGridFileTbl(0, &record), 1);
  EXPECT_STREQ(record.description, "read-only grid");
  int32_t slot = -1;
  unsigned char kind = 0;
  EXPECT_EQ(HeightAt(library, -78.0, 32.0, &slot, &kind), 5.0);
  EXPECT_EQ(slot, 0);
  EXPECT_EQ(kind, HOVRA_KIND_GRID);
  EXPECT_EQ(ReadBytes(libraryDir.Path("G03U0001.G1")), gridBytes);

  CurrentDir cd(work.path());
  EXPECT_EQ(library.GetUnitCnt(work.Path("source.grd").c_str()), 25 * 10);
  const hovra::test::ConversionResults results =
      hovra::test::RunConversion(library, work.Path("source.grd"), work.Path("out.g1"), 1);
  // A handle of 0 or more shows that the read-only source was opened.
  EXPECT_GE(results.source, 0);
  EXPECT_EQ(results.cellsWritten, 25 * 10);
  EXPECT_EQ(results.sourceClose, 0);

  // When the open is refused, Config_init goes on to try creating the file, and that has to fail
  // as well: a success would replace the 52 bytes with the default record.
  EXPECT_EQ(library.Config_init(), -1);  // it must be writable
}

#if defined(_WIN32)
// A DLL whose path is 260 characters or more: GetModuleFileNameA cuts it, so
// the library cannot know its directory. It takes none of the files of the
// current directory, where the host runs, nor any other.
TEST(SharedLibrary, LibraryBeyondThePathLimitSeeksNoFiles) {
  TempDir base;
  TempDir current;
  // The working directory gets a grid, a description and a settings file as bait, each of which
  // would change a result below if it were used.
  current.Write("G03U0001.G1", FlatGrid(-80.0f, 30.0f, 5.0f));
  current.Write("gridfile.pm1", std::string("built_in geo>x\n"));
  current.Write("hovra.cfg", std::vector<unsigned char>(52, 5));
  const hovra::test::FileSnapshot files = hovra::test::SnapshotFiles(current.path());
  // Widens character by character, which gives the right path for ASCII names.
  const auto wide = [](const std::string& path) { return std::wstring(path.begin(), path.end()); };
  std::vector<std::string> levels;
  // The prefix lets the wide Win32 calls go past the usual path limit; it also needs an absolute
  // path with backslashes.
  std::string dir = "\\\\?\\" + base.path();
  // The 4 stands for the prefix, so the path proper reaches at least 270 characters. It grows by
  // 61 a level because a single directory name may not be that long.
  while (dir.size() < 4 + 270) {
    dir += std::string(60, 'd') + "\\";
    // CreateDirectoryW makes only the last directory of a path, so the levels are created one by
    // one from the outside in.
    ASSERT_TRUE(CreateDirectoryW(wide(dir).c_str(), nullptr)) << dir;
    levels.push_back(dir);
  }
  {
    // The block ends the library's life before the clean-up, since Windows does not delete a DLL
    // that is still loaded.
    CurrentDir cd(current.path());
    SharedLibrary library(dir);
    library.hovra_init_new();
    EXPECT_EQ(TableNames(library), Names{"built_in geo"});
    GridFileRecord record;
    ASSERT_EQ(library.GetGridFileTbl(0, &record), 1);
    EXPECT_STREQ(record.description, "");
    int32_t slot = -1;
    unsigned char kind = 0;
    HeightAt(library, -78.0, 32.0, &slot, &kind);
    // The point lies inside the bait grid, yet the built-in model answers.
    EXPECT_EQ(kind, HOVRA_KIND_BUILT_IN);
    // The bait settings file exists and is long enough, so taking the working directory instead
    // would have given 0.
    EXPECT_EQ(library.Config_init(), -1);
    ConfigStru settings;
    std::memset(&settings, 1, sizeof settings);
    EXPECT_EQ(library.update_convfig(&settings), -1);
  }
  EXPECT_EQ(hovra::test::SnapshotFiles(current.path()), files);
  // RemoveDirectoryW takes only empty directories, so the library file goes first and then the
  // levels from the deepest outwards.
  DeleteFileW(wide(dir + LibraryFileName()).c_str());
  for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
    RemoveDirectoryW(wide(*level).c_str());
  }
}
#endif

}  // namespace
