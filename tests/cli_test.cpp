// The hovra command line, run as a user runs it: real arguments, standard
// input and files, checked against the library's own lookup.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "frame/initialise.h"
#include "grid/grid_table.h"
#include "lookup/height_lookup.h"
#include "support/grid_writer.h"
#include "support/run_program.h"
#include "support/shared_library.h"
#include "support/temp_dir.h"

namespace hovra {
namespace {

using test::ProgramRun;
using test::TempDir;

const std::string kCli = HOVRA_CLI;

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

double Number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// A zoned grid with random cells over 80-72.75 W, 30-34.75 N, two by two
// zones; a second grid across the 180-degree meridian; one description.
void WriteGrids(const TempDir& dir) {
  std::mt19937 random(5);
  test::ZonedGrid region;
  region.geometry = {30, 20, -80.0f, 0.25f, 30.0f, 0.25f};
  region.bases = {10.0f, 12.0f, 14.0f, 16.0f};
  for (int row = 0; row < 20; ++row) {
    for (int col = 0; col <= 30; ++col) {
      region.Cell(col, row) = static_cast<std::int16_t>(static_cast<int>(random() % 20001) - 10000);
    }
  }
  dir.Write("G03U0001.G1", test::ZonedGridBytes(region));
  dir.Write("wrap.g1", test::ZonedGridBytes(test::SingleZoneGrid(
                           {30, 10, 170.0f, 1.0f, -5.0f, 1.0f}, -20.0f,
                           [](int col, int row) { return static_cast<std::int16_t>(col * row); })));
  dir.Write("gridfile.pm1", std::string("G03U0001.G1>Test region\n"));
}

class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteGrids(dir_);
    InitNew(table_, model_, dir_.path().c_str());
  }

  ProgramRun Run(std::vector<std::string> args, const std::string& input = "") {
    return test::RunProgram(kCli, args, input);
  }

  // The library's answer: height and the answering grid's name.
  std::pair<double, std::string> Expected(double lon, double lat) {
    double height = 0.0;
    unsigned char kind = 0;
    const std::int32_t slot =
        GetDirGeoHt(table_, model_, dir_.path().c_str(), lon, lat, &height, &kind);
    return {height, slot < 0 ? "" : table_.slots[slot].name};
  }

  TempDir dir_;
  GridTable table_;
  BuiltInModel model_;
};

TEST_F(Cli, SingleLookupGivesHeightAndGrid) {
  const ProgramRun run =
      Run({"height", "--dir", dir_.path(), "--decimals", "exact", "-77.3", "31.1"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::vector<std::string> fields = Split(run.out, '\t');
  ASSERT_EQ(fields.size(), 4u) << run.out;
  const auto [height, grid] = Expected(-77.3, 31.1);
  EXPECT_EQ(fields[0], "-77.3");
  EXPECT_EQ(fields[1], "31.1");
  EXPECT_EQ(Number(fields[2]), height);
  EXPECT_EQ(fields[3], grid + "\n");
  EXPECT_EQ(grid, "G03U0001.G1");
}

TEST_F(Cli, SingleLookupFromTheBuiltInModel) {
  const TempDir empty;
  const ProgramRun run = Run({"height", "--dir", empty.path(), "-75.25", "40.125"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "-75.25\t40.125\t-33.9425\tbuilt_in geo\n");
}

TEST_F(Cli, BatchKeepsLinesInOrderAndMarksBadOnes) {
  const std::string input =
      "# a comment\n"
      "-77.3 31.1\n"
      "\n"
      "-175.5, -1.25\r\n"
      "  12.5\t-3  \n"
      "abc def\n"
      "10 20 30 40\n"
      "500 0\n"
      "-77,31,\n"
      "-76.001 33.9";  // the last line has no line feed
  const ProgramRun run =
      Run({"height", "--dir", dir_.path(), "--decimals", "exact", "--input", "-"}, input);
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> lines = Split(run.out, '\n');
  ASSERT_EQ(lines.size(), 10u) << run.out;
  EXPECT_EQ(lines[0], "# a comment");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[5], "#! abc def");
  EXPECT_EQ(lines[6], "#! 10 20 30 40");
  EXPECT_EQ(lines[7], "#! 500 0");
  EXPECT_EQ(lines[8], "#! -77,31,");
  struct Good {
    std::size_t line;
    double lon, lat;
    std::string lonText, latText;
  };
  for (const Good& g :
       {Good{1, -77.3, 31.1, "-77.3", "31.1"}, Good{3, -175.5, -1.25, "-175.5", "-1.25"},
        Good{4, 12.5, -3, "12.5", "-3"}, Good{9, -76.001, 33.9, "-76.001", "33.9"}}) {
    const std::vector<std::string> fields = Split(lines[g.line], '\t');
    ASSERT_EQ(fields.size(), 4u) << lines[g.line];
    const auto [height, grid] = Expected(g.lon, g.lat);
    EXPECT_EQ(fields[0], g.lonText);
    EXPECT_EQ(fields[1], g.latText);
    EXPECT_EQ(Number(fields[2]), height) << lines[g.line];
    EXPECT_EQ(fields[3], grid);
  }
  EXPECT_EQ(Split(lines[3], '\t')[3], "wrap.g1");
  EXPECT_EQ(Split(lines[4], '\t')[3], "built_in geo");
  const std::vector<std::string> messages = Split(run.err, '\n');
  ASSERT_EQ(messages.size(), 5u) << run.err;
  EXPECT_EQ(messages[0], "hovra height: line 6: not a number: 'abc def'");
  EXPECT_EQ(messages[1], "hovra height: line 7: more than three numbers: '10 20 30 40'");
  EXPECT_EQ(messages[2], "hovra height: line 8: position out of range: '500 0'");
  EXPECT_EQ(messages[3], "hovra height: line 9: not a number: '-77,31,'");
  EXPECT_EQ(messages[4], "hovra height: 4 of 10 lines were bad");
}

TEST_F(Cli, OverlongLinesAreReportedAndSkipped) {
  // Input without line feeds is not held whole: a line beyond 1 MiB is
  // marked, and the batch goes on after it.
  const std::string input = std::string(3 << 20, 'x') + "\n10 20\n" + std::string(2 << 20, 'y');
  const ProgramRun run = Run({"height", "--dir", dir_.path()}, input);
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> lines = Split(run.out, '\n');
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].substr(0, 6), "#! xxx");
  EXPECT_EQ(lines[1].substr(0, 6), "10\t20\t");
  EXPECT_EQ(lines[2].substr(0, 6), "#! yyy");
  EXPECT_NE(run.err.find("line 1: longer than 1048576 bytes"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("line 3: longer than 1048576 bytes"), std::string::npos) << run.err;
}

TEST_F(Cli, EllipsoidalAndOrthometricHeights) {
  const auto [n, grid] = Expected(-78.0, 32.0);
  // h -> H = h - N, tab-separated, and H -> h = H + N with --reverse, as CSV.
  ProgramRun run = Run({"height", "--dir", dir_.path(), "--decimals", "exact"}, "-78 32 100.5\n");
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> fields = Split(run.out, '\t');
  ASSERT_EQ(fields.size(), 6u) << run.out;
  EXPECT_EQ(fields[2], "100.5");
  EXPECT_EQ(Number(fields[3]), n);
  EXPECT_EQ(Number(fields[4]), 100.5 - n);
  run = Run({"height", "--dir", dir_.path(), "--format", "csv", "--reverse", "--decimals", "3"},
            "-78,32,100.5\n");
  ASSERT_EQ(run.status, 0) << run.err;
  fields = Split(run.out, ',');
  ASSERT_EQ(fields.size(), 6u) << run.out;
  char expected[64];
  std::snprintf(expected, sizeof expected, "%.3f", 100.5 + n);
  EXPECT_EQ(fields[4], expected);
  std::snprintf(expected, sizeof expected, "%.3f", n);
  EXPECT_EQ(fields[3], expected);
  EXPECT_EQ(fields[5], "G03U0001.G1\n");
}

TEST_F(Cli, ThreadsGiveTheSameOutputAndMessages) {
  // Enough lines for several blocks of input, with bad lines among them.
  std::mt19937 random(9);
  std::uniform_real_distribution<double> lon(-81.0, -72.0), lat(29.0, 36.0);
  std::string input;
  for (int i = 0; i < 250000; ++i) {
    if (i % 9973 == 0) {
      input += "bad line\n";
    } else {
      input += std::to_string(lon(random)) + " " + std::to_string(lat(random)) + " 50\n";
    }
  }
  dir_.Write("batch.txt", input);
  const ProgramRun one = Run({"height", "--dir", dir_.path(), "--input", dir_.Path("batch.txt")});
  const ProgramRun four =
      Run({"height", "--dir", dir_.path(), "--input", dir_.Path("batch.txt"), "--threads", "4"});
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(four.status, 1);
  EXPECT_EQ(std::count(one.out.begin(), one.out.end(), '\n'), 250000);
  EXPECT_TRUE(one.out == four.out);
  EXPECT_EQ(one.err, four.err);
  EXPECT_NE(one.err.find("line 239353: not a number"), std::string::npos) << one.err.substr(0, 200);
}

TEST_F(Cli, GridsListsTheTable) {
  ProgramRun run = Run({"grids", "--dir", dir_.path(), "--format", "csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = Split(run.out, '\n');
  ASSERT_EQ(lines.size(), 4u) << run.out;
  EXPECT_EQ(lines[0],
            "slot,name,kind,west,south,east,north,lon step,lat step,size,zones,description");
  EXPECT_EQ(lines[1], "0,G03U0001.G1,grid,-80,30,-72.75,34.75,0.25,0.25,30x20,4,Test region");
  EXPECT_EQ(lines[2], "1,wrap.g1,grid,170,-5,-161,4,1,1,30x10,1,");
  EXPECT_EQ(lines[3], "2,built_in geo,built-in,-180,-90,180,90,0.5,0.5,721x361,0,");
  // The table for people: a header and one aligned row a record.
  run = Run({"grids", "--dir", dir_.path()});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> rows = Split(run.out, '\n');
  ASSERT_EQ(rows.size(), 4u) << run.out;
  EXPECT_EQ(rows[0].find("slot  name"), 0u) << rows[0];
  EXPECT_EQ(rows[1].find("0     G03U0001.G1   grid"), 0u) << rows[1];
  EXPECT_EQ(rows[0].find("description"), rows[1].find("Test region"));
}

TEST_F(Cli, GridsUsedListsTheGridsThatAnswered) {
  ProgramRun run =
      Run({"grids", "--dir", dir_.path(), "--format", "tsv", "--used"}, "-77 31\n-76 32\n10 10\n");
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> lines = Split(run.out, '\n');
  ASSERT_EQ(lines.size(), 3u) << run.out;
  EXPECT_EQ(lines[1].substr(0, 14), "0\tG03U0001.G1\t");
  EXPECT_EQ(lines[2].substr(0, 15), "2\tbuilt_in geo\t");
  dir_.Write("used.txt", std::string("179 0\nnonsense\n"));
  run = Run({"grids", "--dir", dir_.path(), "--format", "tsv", "--used", "--input",
             dir_.Path("used.txt")});
  EXPECT_EQ(run.status, 1);
  lines = Split(run.out, '\n');
  ASSERT_EQ(lines.size(), 2u) << run.out;
  EXPECT_EQ(lines[1].substr(0, 10), "1\twrap.g1\t");
  EXPECT_NE(run.err.find("line 2: not a number"), std::string::npos) << run.err;
}

TEST_F(Cli, ErrorsAndExitStatuses) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;  // expected in stderr; stdout must then be empty
  };
  const std::string dir = dir_.path();
  dir_.MakeDir("a_directory");
  const Case cases[] = {
      {{}, 2, "Usage: hovra COMMAND"},
      {{"frobnicate"}, 2, "unknown command 'frobnicate'"},
      {{"height", "--dir", dir, "--bogus"}, 2, "unknown option '--bogus'"},
      {{"height", "--dir", dir, "1"}, 2, "a position is LON LAT"},
      {{"height", "--dir", dir, "1", "2", "3", "4"}, 2, "a position is LON LAT"},
      {{"height", "--dir", dir, "--threads", "0", "1", "2"}, 2, "--threads takes"},
      {{"height", "--dir", dir, "--format", "xml"}, 2, "--format takes tsv or csv"},
      {{"height", "--dir", dir, "--decimals", "x"}, 2, "--decimals takes"},
      {{"height", "--dir"}, 2, "option --dir needs a value"},
      {{"height", "--dir", dir, "--reverse=yes"}, 2, "takes no value"},
      {{"height", "--dir", dir, "--input", "x", "1", "2"}, 2, "not both"},
      {{"height", "--dir", dir, "1", "95"}, 1, "position out of range"},
      {{"height", "--dir", dir, "one", "2"}, 1, "not a number"},
      {{"height", "--dir", dir + "missing"}, 1, "is not a directory"},
      {{"height", "--dir", dir, "--input", dir + "missing.txt"}, 1, "cannot open"},
      {{"height", "--dir", dir, "--input", dir + "a_directory"}, 1, "error reading the input"},
      {{"grids", "--dir", dir, "extra"}, 2, "unexpected 'extra'"},
      {{"grids", "--dir", dir, "--input", "x"}, 2, "--input goes with --used"},
      {{"grids", "--dir", dir, "--format", "json"}, 2, "--format takes table, tsv or csv"},
      {{"import", "a.gtx"}, 2, "expected SRC and OUT"},
      {{"import", "a.gtx", "a.grd", "--region", "-10", "35", "10"}, 2, "needs 4 values"},
      {{"import", "a.gtx", "a.grd", "--region", "-10", "35", "x", "60"}, 2, "must be numbers"},
      {{"import", "a.gtx", "a.grd", "--region", "nan", "35", "10", "60"}, 2, "must be numbers"},
      {{"import", "a.gtx", "a.grd", "--region=1"}, 2, "takes 4 values"},
      {{"import", "a.gtx", "a.grd", "--fill", "inf"}, 2, "--fill needs a height"},
      {{"import", dir + "missing.gtx", dir + "a.grd"}, 1, "hovra import: "},
      {{"compress", "a.grd", "b.g1", "--zones", "0"}, 2, "--zones needs a whole number"},
      {{"compress", "a.grd", "b.g1", "--level", "9"}, 2, "unknown option '--level'"},
      {{"compress", dir + "missing.grd", dir + "b.g1"}, 1, "hovra compress: "},
  };
  for (const Case& c : cases) {
    const ProgramRun run = Run(c.args);
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    EXPECT_EQ(run.status, c.status) << line << "\n" << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << line << "\n" << run.err;
    if (c.status == 2) {
      EXPECT_EQ(run.out, "") << line;
    }
  }
}

TEST_F(Cli, HelpAndVersion) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"},
                                               {"height", "--help"},
                                               {"grids", "--help"},
                                               {"import", "--help"},
                                               {"compress", "-h"}}) {
    const ProgramRun run = Run(args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.find("Usage: hovra"), 0u) << run.out;
    EXPECT_EQ(run.err, "");
  }
  const ProgramRun version = Run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.find("hovra "), 0u);
}

TEST_F(Cli, DefaultDirectoryIsTheLibrarys) {
  // The program and the library copied into the grid directory: the copy
  // loads the library beside it and reads the grids there.
  namespace fs = std::filesystem;
  const TempDir install;
  WriteGrids(install);
  fs::copy_file(kCli, install.Path("hovra"));
  fs::copy_file(test::BuiltLibraryPath(),
                install.Path(fs::path(test::BuiltLibraryPath()).filename()));
  const std::string program = install.Path("hovra");
  ProgramRun run = test::RunProgram(program, {"grids", "--format", "csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\n0,G03U0001.G1,grid,"), std::string::npos) << run.out;
  run = test::RunProgram(program, {"height", "-77.3", "31.1"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\tG03U0001.G1\n"), std::string::npos) << run.out;
  run = test::RunProgram(program, {"height", "--help"});
  EXPECT_NE(run.out.find(install.path()), std::string::npos) << run.out;
}

}  // namespace
}  // namespace hovra
