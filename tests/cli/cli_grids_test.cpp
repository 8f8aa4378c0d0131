// hovra grids run as a user runs it: the grid table, and the grids that
// answered a batch.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "cli_support.h"
#include "hovra/catalogue/grid_table.h"
#include "hovra/lookup/height_lookup.h"
#include "hovra/lookup/initialise.h"
#include "support/grid_writer.h"
#include "support/gtx_writer.h"
#include "support/run_program.h"
#include "support/shared_library.h"
#include "support/small_tmpfs.h"
#include "support/temp_dir.h"

namespace hovra::clitest {
namespace {

using test::ProgramRun;
using test::TempDir;

// Runs the grids command in the fixture's directory and reads the table back from its output. One
// test checks the whole table, first as CSV and then as aligned text; the other sends positions
// with --used and expects only the records that answered them. A record keeps its slot number in
// both, so slots 0 and 2 can stand without 1. Files a test writes to dir_ reach only the runs
// after them, so order matters.
TEST_F(Cli, GridsListsTheTable) {
  ProgramRun run = Run({"grids", "--dir", dir_.path(), "--format", "csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = Split(run.out, '\n');
  ASSERT_EQ(lines.size(), 4u) << run.out;
  EXPECT_EQ(lines[0],
            "slot,name,kind,west,south,east,north,lon step,lat step,size,zones,description");
  // East and north are the last nodes, not a step beyond them: 30 columns from -80 at 0.25 end at
  // -80 + 29 x 0.25 = -72.75.
  EXPECT_EQ(lines[1], "0,G03U0001.G1,grid,-80,30,-72.75,34.75,0.25,0.25,30x20,4,Test region");
  // This grid crosses the 180th meridian: 170 + 29 = 199, which is written as -161, so east is
  // less than west. Its empty description still leaves the last comma.
  EXPECT_EQ(lines[2], "1,wrap.g1,grid,170,-5,-161,4,1,1,30x10,1,");
  // The built-in model's row gives the model's own 10-degree geometry.
  EXPECT_EQ(lines[3],
            "2,built_in geo,built-in,-180,-90,180,90,10,10,37x19,0,"
            "10-degree global model of whole metres");
  // The table for people: a header and one aligned row a record.
  run = Run({"grids", "--dir", dir_.path()});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> rows = Split(run.out, '\n');
  ASSERT_EQ(rows.size(), 4u) << run.out;
  EXPECT_EQ(rows[0].find("slot  name"), 0u) << rows[0];
  EXPECT_EQ(rows[1].find("0     G03U0001.G1   grid"), 0u) << rows[1];
  EXPECT_EQ(rows[0].find("description"), rows[1].find("Test region"));
  // A description that gridfile.pm1 gives the built-in record is kept.
  dir_.Write("gridfile.pm1", std::string("G03U0001.G1>Test region\nbuilt_in geo>Fallback\n"));
  run = Run({"grids", "--dir", dir_.path(), "--format", "csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\n2,built_in geo,built-in,-180,-90,180,90,10,10,37x19,0,Fallback\n"),
            std::string::npos)
      << run.out;
}

TEST_F(Cli, GridsUsedListsTheGridsThatAnswered) {
  ProgramRun run =
      Run({"grids", "--dir", dir_.path(), "--format", "tsv", "--used"}, "-77 31\n-76 32\n10 10\n");
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> lines = Split(run.out, '\n');
  ASSERT_EQ(lines.size(), 3u) << run.out;
  EXPECT_EQ(lines[1].substr(0, 14), "0\tG03U0001.G1\t");
  EXPECT_EQ(lines[2].substr(0, 15), "2\tbuilt_in geo\t");
  // 179 0 lies in wrap.g1 and the second line is bad: the exit status becomes 1, yet the table is
  // still printed.
  dir_.Write("used.txt", std::string("179 0\nnonsense\n"));
  run = Run({"grids", "--dir", dir_.path(), "--format", "tsv", "--used", "--input",
             dir_.Path("used.txt")});
  EXPECT_EQ(run.status, 1);
  lines = Split(run.out, '\n');
  ASSERT_EQ(lines.size(), 2u) << run.out;
  EXPECT_EQ(lines[1].substr(0, 10), "1\twrap.g1\t");
  EXPECT_NE(run.err.find("line 2: not a number"), std::string::npos) << run.err;
}

// A grid whose origin lies beyond a turn from a position does not cover it:
// the command line answers from the grid that does, as the library does.
TEST(CliCoverage, AnOriginBeyondATurnCoversNothingThere) {
  test::TempDir dir;
  for (const auto& [name, bytes] : test::GridsBeyondATurn()) dir.Write(name, bytes);
  const ProgramRun run =
      test::RunProgram(kCli, {"height", "--dir", dir.path()}, "-120 35\n-5 35\n-15 35\n");
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = Split(run.out, '\n');
  ASSERT_EQ(lines.size(), 3u) << run.out;
  EXPECT_EQ(lines[0], "-120\t35\t13.0000\tG03P0001.G1");
  EXPECT_EQ(lines[1], "-5\t35\t11.0000\tG03U0001.G1");
  EXPECT_EQ(lines[2], "-15\t35\t14.0000\tG03P0002.G1");
}

}  // namespace
}  // namespace hovra::clitest
