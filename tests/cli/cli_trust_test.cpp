// The command line says what it did not use: the files of a grid directory
// that were not catalogued, with their reasons, and grid files shorter than
// their headers; it warns of them once on a lookup; and it reads files that
// it may only read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/grid_writer.h"
#include "support/read_only.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace hovra {
namespace {

using test::ProgramRun;
using test::TempDir;

// HOVRA_CLI comes from the build and names the program under test. The tests run it as a separate
// process and judge it by its exit status, standard output and standard error.
const std::string kCli = HOVRA_CLI;

// A grid of 24 columns by 10 rows in one-degree steps, with every stored sample zero. The 2.0f is
// what a lookup then yields: the last test expects 2.0000 at 5, 5.
std::vector<unsigned char> UsableGrid(float lonOrigin = 0.0f) {
  return test::ZonedGridBytes(test::SingleZoneGrid({24, 10, lonOrigin, 1.0f, 0.0f, 1.0f}, 2.0f,
                                                   [](int, int) { return std::int16_t{0}; }));
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// One file for each reason discovery has to pass an entry over, a usable
// grid and one that ends early.
class CliNotes : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<unsigned char> good = UsableGrid();
    dir_.Write("G03U0001.G1", good);
    dir_.Write("G12U0001.G1", good);
    dir_.Write("G99U0001.G1", good);
    dir_.Write("muchtoolongname.g1", good);
    dir_.MakeDir("folder.g1");
    // Opening a pipe for reading normally blocks until a writer appears, and none ever does here,
    // so the program has to reject this entry without waiting on it.
    ASSERT_EQ(mkfifo(dir_.Path("pipe.g1").c_str(), 0600), 0);
    dir_.Write("text.g1", std::string("hello there"));
    // 80 bytes stop inside the header, which ends at byte 96.
    dir_.Write("cut.g1", std::vector<unsigned char>(good.begin(), good.begin() + 80));
    std::vector<unsigned char> narrow = good;
    // Overwrites the column count in the header with 2, one below the minimum of 3; the rest stays
    // usable, so geometry alone rules the file out.
    test::PutI32(narrow, 64, 2);
    dir_.Write("narrow.g1", narrow);
    // Starting at longitude 30 keeps this grid away from the points 5, 5 and 6, 6 that the height
    // test looks up.
    std::vector<unsigned char> shortGrid = UsableGrid(30.0f);
    // A row takes 25 samples of two bytes, so this drops the last three of ten rows (150 bytes)
    // and the gap begins at column 0 of row 7. The header stays whole, so the file is still
    // catalogued.
    shortGrid.resize(shortGrid.size() - 2 * 25 * 3);
    dir_.Write("short.g1", shortGrid);
  }

  TempDir dir_;
};

TEST_F(CliNotes, GridsListsWhatWasNotCataloguedAndWhy) {
  const ProgramRun run = test::RunProgram(kCli, {"grids", "--dir", dir_.path()});
  ASSERT_EQ(run.status, 0) << run.err;
  // Keeps only what follows the first blank line, so that the table above it cannot satisfy the
  // checks on the notes.
  const std::string notes = run.out.substr(run.out.find("\n\n") + 2);
  struct Line {
    const char* name;
    const char* reason;
  };
  for (const Line& line : {
           Line{"G12U0001.G1", "third character '2' is neither '9' nor '3'"},
           Line{"G99U0001.G1", "gives way to G03U0001.G1"},
           Line{"muchtoolongname.g1", "name of 18 characters, longer than 12"},
           Line{"folder.g1", "cannot be opened for reading: not a regular file"},
           Line{"pipe.g1", "cannot be opened for reading: not a regular file"},
           Line{"text.g1", "does not begin with \"GEOID\" (11 bytes)"},
           Line{"cut.g1", "too short: 80 bytes, the header ends at byte 96"},
           Line{"narrow.g1", "unusable geometry: columnCount 2, fewer than 3"},
       }) {
    // The leading spaces and the closing newline pin the whole line, so a reason with extra text
    // after it fails too.
    EXPECT_TRUE(Contains(notes, std::string("  ") + line.name + ": " + line.reason + "\n"))
        << line.name << "\n"
        << notes;
  }
  EXPECT_TRUE(Contains(notes, "Shorter than their headers:\n  short.g1 (slot 1): "));
  EXPECT_TRUE(Contains(notes, "nodes from column 0 of row 7 on read as missing")) << notes;
  // Separated fields stay data; the notes go to standard error.
  const ProgramRun csv = test::RunProgram(kCli, {"grids", "--dir", dir_.path(), "--format", "csv"});
  EXPECT_EQ(csv.status, 0);
  EXPECT_FALSE(Contains(csv.out, "Not catalogued"));
  EXPECT_TRUE(Contains(csv.err, "  G12U0001.G1: third character")) << csv.err;
}

TEST_F(CliNotes, HeightWarnsOnceUnlessQuiet) {
  ProgramRun run = test::RunProgram(kCli, {"height", "--dir", dir_.path(), "5", "5"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(Contains(run.out, "\tG03U0001.G1\n")) << run.out;
  // The eight are the entries the listing test names; short.g1 is catalogued and so counted
  // separately.
  EXPECT_TRUE(Contains(run.err, "warning: in " + dir_.path() +
                                    " 8 files were not catalogued and 1 grid file is shorter "
                                    "than its header; 'hovra grids --dir"))
      << run.err;
  // A single newline means the warning is one line and nothing else was reported.
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
  run = test::RunProgram(kCli, {"height", "--dir", dir_.path(), "--quiet"}, "5 5\n6 6\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
}

TEST(CliTrust, AFullTableIsNamed) {
  TempDir dir;
  // Counting from 1000 keeps the numbers at four digits, so name order is numeric order. The table
  // holds 99, and the hundredth name, G03U1099.G1, is the one left out.
  for (int i = 0; i < 100; ++i) dir.Write("G03U" + std::to_string(1000 + i) + ".G1", UsableGrid());
  const ProgramRun run = test::RunProgram(kCli, {"grids", "--dir", dir.path()});
  EXPECT_TRUE(Contains(run.out, "  G03U1099.G1: the table is full (99 grid files)\n")) << run.out;
}

TEST(CliTrust, ReadOnlyFilesAreRead) {
  TempDir dir;
  dir.Write("G03U0001.G1", UsableGrid());
  dir.Write("source.grd", test::FloatGridBytes(test::MakeFloatGrid(
                              {24, 10, 0.0f, 1.0f, 0.0f, 1.0f},
                              [](int col, int) { return 1.0f + 0.01f * col; })));
  // Both guards live until the test ends, covering both runs, and are destroyed before the
  // directory.
  const test::ReadOnlyFile grid(dir.Path("G03U0001.G1"));
  const test::ReadOnlyFile source(dir.Path("source.grd"));
  // Where a file cannot be made read-only the runs would prove nothing, so the test is skipped
  // with the reason.
  if (!grid.ok() || !source.ok()) GTEST_SKIP() << grid.why() << source.why();
  ProgramRun run = test::RunProgram(kCli, {"height", "--dir", dir.path(), "5", "5"});
  EXPECT_EQ(run.out, "5\t5\t2.0000\tG03U0001.G1\n") << run.err;
  // Only the source is read-only; the output is a new file beside it.
  run = test::RunProgram(kCli, {"compress", dir.Path("source.grd"), dir.Path("out.g1")});
  EXPECT_EQ(run.status, 0) << run.err;
}

}  // namespace
}  // namespace hovra
