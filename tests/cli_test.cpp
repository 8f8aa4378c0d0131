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

#include "hovra/lookup/initialise.h"
#include "hovra/catalogue/grid_table.h"
#include "hovra/lookup/height_lookup.h"
#include "support/grid_writer.h"
#include "support/run_program.h"
#include "support/shared_library.h"
#include "support/temp_dir.h"

namespace hovra {
namespace {

using test::ProgramRun;
using test::TempDir;

// The path of the program under test, taken from a macro that this file does not define itself.
const std::string kCli = HOVRA_CLI;

// Splits without a final empty part: "a\nb\n" and "a\nb" both give two parts, so line counts do
// not depend on the last line feed, while "a\n\n" keeps its empty second line. Output split at
// tabs keeps the line feed in its last field, which is why some expectations end in "\n".
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// Reads the leading number and ignores what follows it. Text that is no number gives 0, so callers
// check the field count first.
double Number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// A zoned grid with random cells over 80-72.75 W, 30-34.75 N, two by two
// zones; a second grid across the 180-degree meridian; one description.
void WriteGrids(const TempDir& dir) {
  // A fixed seed, and a generator whose sequence the C++ standard defines, give the same cells in
  // each run.
  std::mt19937 random(5);
  test::ZonedGrid region;
  // 30 columns and 20 rows a quarter of a degree apart: -80 + 29 * 0.25 = -72.75 and 30 + 19 *
  // 0.25 = 34.75.
  region.geometry = {30, 20, -80.0f, 0.25f, 30.0f, 0.25f};
  region.bases = {10.0f, 12.0f, 14.0f, 16.0f};
  for (int row = 0; row < 20; ++row) {
    // Up to and including 30, since each row has one extra cell after its 30 columns.
    for (int col = 0; col <= 30; ++col) {
      // Gives -10000 ... 10000, well clear of 32767, the value that stands for a missing node. The
      // remainder is cast to int before the subtraction; unsigned, anything below 10000 would wrap
      // to a huge number.
      region.Cell(col, row) = static_cast<std::int16_t>(static_cast<int>(random() % 20001) - 10000);
    }
  }
  dir.Write("G03U0001.G1", test::ZonedGridBytes(region));
  // Runs from 170 to 170 + 29 = 199, which is -161, so positions on both sides of the 180-degree
  // meridian fall in it.
  dir.Write("wrap.g1", test::ZonedGridBytes(test::SingleZoneGrid(
                           {30, 10, 170.0f, 1.0f, -5.0f, 1.0f}, -20.0f,
                           [](int col, int row) { return static_cast<std::int16_t>(col * row); })));
  // A line is the grid's name, ">" and its description. wrap.g1 gets none, which leaves its
  // description field empty in the listings.
  dir.Write("gridfile.pm1", std::string("G03U0001.G1>Test region\n"));
}

// Gives each test a fresh directory with the two grids, the program to run on it, and the
// library's own answers to compare with.
class Cli : public ::testing::Test {
 protected:
  // The grids must be written before InitNew, which builds the table from the directory. Files
  // that a test adds later are seen by the programs it starts, but not by table_, so Expected
  // knows only these two grids and the model.
  void SetUp() override {
    WriteGrids(dir_);
    InitNew(table_, model_, dir_.path().c_str());
  }

  // Input is what the program reads from standard input; by default that is empty.
  ProgramRun Run(std::vector<std::string> args, const std::string& input = "") {
    return test::RunProgram(kCli, args, input);
  }

  // The library's answer: height and the answering grid's name.
  std::pair<double, std::string> Expected(double lon, double lat) {
    // Asks the library in this process, so that the program's printed height is checked against a
    // value that never passed through text.
    double height = 0.0;
    unsigned char kind = 0;
    const std::int32_t slot =
        GetDirGeoHt(table_, model_, dir_.path().c_str(), lon, lat, &height, &kind);
    // A negative slot means no answer and has no record to take a name from.
    return {height, slot < 0 ? "" : table_.slots[slot].name};
  }

  // Declared first, so destroyed last: the directory outlives the table built from it.
  TempDir dir_;
  GridTable table_;
  BuiltInModel model_;
};

TEST_F(Cli, SingleLookupGivesHeightAndGrid) {
  // A negative longitude must be read as a number and not as an option. With --decimals exact the
  // printed height has to read back as the very same double, so it can be compared without
  // tolerance.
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
  // With no grid in the directory, the built-in model answers, and the height appears with four
  // decimals when --decimals is not given.
  const ProgramRun run = Run({"height", "--dir", empty.path(), "-75.25", "40.125"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "-75.25\t40.125\t-33.9425\tbuilt_in geo\n");
}

// Each input line gives one output line in the same place. Comments and empty lines pass through,
// bad lines come out after "#! ", and the rest are answered whether they use blanks, a tab, a
// comma or a carriage return at the end.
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
  // One bad line is enough for status 1, although the good lines are still answered.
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
  // One message for each of the four bad lines and a summary. The summary's total of 10 counts the
  // comment and the empty line too.
  ASSERT_EQ(messages.size(), 5u) << run.err;
  EXPECT_EQ(messages[0], "hovra height: line 6: not a number: 'abc def'");
  EXPECT_EQ(messages[1], "hovra height: line 7: more than three numbers: '10 20 30 40'");
  EXPECT_EQ(messages[2],
            "hovra height: line 8: longitude 500 is out of range (-360 ... 360): '500 0'");
  // The comma at the end promises a third number that is not there.
  EXPECT_EQ(messages[3], "hovra height: line 9: not a number: '-77,31,'");
  EXPECT_EQ(messages[4], "hovra height: 4 of 10 lines were bad");
}

TEST_F(Cli, BatchLinesAreNeverMisread) {
  // Each line of one batch: how its output line starts and ends, and the
  // message it gives ("" for none). Bad lines come out as "#! " and the line.
  struct Row {
    // The line as given; the output must begin with start and finish with end. The height between
    // them is left unchecked, as this test is about how lines are read.
    std::string line;
    std::string start;
    std::string end;
    std::string message;
  };
  // "10,5 45" could mean 10.5 and 45 or three separate numbers, so such a line is refused rather
  // than guessed at.
  const std::string mixed =
      "commas and blanks both separate numbers (a comma is not a decimal point)";
  // "10,5" alone holds no blank, so it is two numbers, 10 and 5. Tiny numbers such as 1e-999 count
  // as 0 and are in range, while 0.00001e400 is 1e395, beyond a double, and is refused. Accepted
  // numbers are repeated as typed. The last row has a number of 44 characters, which the message
  // cuts to 30 and "...".
  const Row rows[] = {
      // A comma next to a blank separator may be a decimal comma.
      {"10,5 45", "#! 10,5 45", "", mixed},
      {"10,5 45,5", "#! 10,5 45,5", "", mixed},
      {"10, 5 45", "#! 10, 5 45", "", mixed},
      {"10 45,5", "#! 10 45,5", "", mixed},
      // Commas throughout, with or without blanks, or blanks throughout.
      {"-80.5, 35.1", "-80.5\t35.1\t", "\tbuilt_in geo", ""},
      {"1,2,3", "1\t2\t3\t", "\tbuilt_in geo", ""},
      {"1 ,2 , 3", "1\t2\t3\t", "\tbuilt_in geo", ""},
      {"1\t2  3", "1\t2\t3\t", "\tbuilt_in geo", ""},
      {"10,5", "10\t5\t", "\tbuilt_in geo", ""},
      // A comment after the numbers is kept as the last field.
      {"-77.3 31.1 100 # pier 4 ", "-77.3\t31.1\t100\t", "\tG03U0001.G1\t# pier 4", ""},
      {"-77.3,31.1#pier", "-77.3\t31.1\t", "\tG03U0001.G1\t#pier", ""},
      {"  # a whole-line comment", "  # a whole-line comment", "", ""},
      {"-77.3 31.1 abc # pier", "#! -77.3 31.1 abc # pier", "", "not a number"},
      {"-77.3,31.1,#pier", "#! -77.3,31.1,#pier", "", "not a number"},
      // Ranges: the limits are inside; NaN and numbers beyond a double are outside.
      {"-360 -90 -1e8", "-360\t-90\t-1e8\t", "\tbuilt_in geo", ""},
      {"360 90 100000000", "360\t90\t100000000\t", "\tbuilt_in geo", ""},
      {"1 1e-999", "1\t1e-999\t", "\tbuilt_in geo", ""},
      {"1 -0.001e-99999999999999999999", "1\t-0.001e-99999999999999999999\t", "\tbuilt_in geo", ""},
      {"-360.5 0", "#! -360.5 0", "", "longitude -360.5 is out of range (-360 ... 360)"},
      {"nan 0", "#! nan 0", "", "longitude nan is out of range (-360 ... 360)"},
      {"0 90.001", "#! 0 90.001", "", "latitude 90.001 is out of range (-90 ... 90)"},
      {"0 -1e999", "#! 0 -1e999", "", "latitude -1e999 is out of range (-90 ... 90)"},
      {"0 1000e99999999999999999999", "#! 0 1000e99999999999999999999", "",
       "latitude 1000e99999999999999999999 is out of range (-90 ... 90)"},
      {"0 0.00001e400", "#! 0 0.00001e400", "", "latitude 0.00001e400 is out of range"},
      {"0 0 1.00000001e8", "#! 0 0 1.00000001e8", "",
       "ellipsoidal height h 1.00000001e8 is out of range (-1e8 ... 1e8 m)"},
      {"0 0 -inf", "#! 0 0 -inf", "", "ellipsoidal height h -inf is out of range (-1e8 ... 1e8 m)"},
      {"0 0 nan", "#! 0 0 nan", "", "ellipsoidal height h nan is out of range (-1e8 ... 1e8 m)"},
      {"0 0 1e999", "#! 0 0 1e999", "",
       "ellipsoidal height h 1e999 is out of range (-1e8 ... 1e8 m)"},
      {"0 0 " + std::string(40, '9') + "e999", "#! 0 0 " + std::string(40, '9') + "e999", "",
       "ellipsoidal height h " + std::string(30, '9') + "... is out of range"},
  };
  std::string input;
  for (const Row& row : rows) input += row.line + "\n";
  // No position and no --input: the batch is read from standard input.
  const ProgramRun run = Run({"height", "--dir", dir_.path()}, input);
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> lines = Split(run.out, '\n');
  // Asserted before the loop, which pairs output line i with row i.
  ASSERT_EQ(lines.size(), std::size(rows)) << run.out;
  std::size_t bad = 0;
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE("line " + std::to_string(i + 1) + ": '" + row.line + "'");
    EXPECT_EQ(lines[i].substr(0, row.start.size()), row.start) << lines[i];
    EXPECT_TRUE(lines[i].ends_with(row.end)) << lines[i];
    const std::string where = "hovra height: line " + std::to_string(i + 1) + ": ";
    const std::size_t at = run.err.find(where);
    if (row.message.empty()) {
      // A good line must not be mentioned at all, whatever the other lines gave.
      EXPECT_EQ(at, std::string::npos) << run.err;
      continue;
    }
    ++bad;
    ASSERT_NE(at, std::string::npos) << run.err;
    // Only the beginning is compared, so a row may give just the first part of its message.
    EXPECT_EQ(run.err.substr(at + where.size(), row.message.size()), row.message);
  }
  // The count of bad lines is taken from the table as the loop went, so a new row needs no change
  // here.
  EXPECT_NE(run.err.find(std::to_string(bad) + " of " + std::to_string(std::size(rows)) +
                         " lines were bad"),
            std::string::npos)
      << run.err;
}

TEST_F(Cli, BatchKeepsCommentsAsOneField) {
  // In CSV a comment that holds a comma or a quote is quoted.
  const ProgramRun run =
      Run({"height", "--dir", dir_.path(), "--format", "csv"}, "-77.3 31.1 # pier, \"north\"\n");
  ASSERT_EQ(run.status, 0) << run.err;
  // Quotes inside the field are doubled and the whole is put in quotes, so the comma after "pier"
  // does not start a new field.
  EXPECT_TRUE(run.out.ends_with(",G03U0001.G1,\"# pier, \"\"north\"\"\"\n")) << run.out;
}

// Runs the same two lines from a file and from standard input. Each begins with a byte-order mark,
// but only the one that opens the input is dropped.
TEST_F(Cli, ByteOrderMarkAtTheStartIsSkipped) {
  const std::string bom = "\xEF\xBB\xBF";
  dir_.Write("bom.txt", bom + "-77.3 31.1\n" + bom + "-77.3 31.1\n");
  for (const bool fromFile : {false, true}) {
    SCOPED_TRACE(fromFile ? "file" : "standard input");
    const ProgramRun run =
        fromFile
            ? Run({"height", "--dir", dir_.path(), "--input", dir_.Path("bom.txt")})
            : Run({"height", "--dir", dir_.path()}, bom + "-77.3 31.1\n" + bom + "-77.3 31.1\n");
    // The second line is bad, since its mark counts as part of the first number.
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> lines = Split(run.out, '\n');
    ASSERT_EQ(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[0].substr(0, 11), "-77.3\t31.1\t") << lines[0];
    // Only at the very start: on a later line it is text.
    EXPECT_EQ(lines[1], "#! " + bom + "-77.3 31.1");
    EXPECT_NE(run.err.find("line 2: not a number"), std::string::npos) << run.err;
  }
  // A byte-order mark alone, or before a comment, leaves no position.
  const ProgramRun alone = Run({"height", "--dir", dir_.path()}, bom);
  EXPECT_EQ(alone.status, 0) << alone.err;
  // Not even an empty line comes out for input that is only a mark.
  EXPECT_EQ(alone.out, "");
  const ProgramRun comment = Run({"height", "--dir", dir_.path()}, bom + "# lon lat\n");
  EXPECT_EQ(comment.status, 0) << comment.err;
  EXPECT_EQ(comment.out, "# lon lat\n");
}

TEST_F(Cli, NoBuiltinMarksPositionsOnlyTheModelAnswers) {
  // A grid whose nodes are all missing covers 0-23 E, 50-54 N: the built-in
  // model answers inside it, as it does where no grid lies.
  dir_.Write("hole.g1", test::ZonedGridBytes(test::SingleZoneGrid(
                            {24, 5, 0.0f, 1.0f, 50.0f, 1.0f}, 0.0f,
                            [](int, int) { return static_cast<std::int16_t>(32767); })));
  const std::string input = "-77.3 31.1\n10 45\n5 52 100\n179 0\n";
  // First without the option, to show who answers each line and to have the good lines to compare
  // with.
  const ProgramRun all = Run({"height", "--dir", dir_.path()}, input);
  ASSERT_EQ(all.status, 0) << all.err;
  const std::vector<std::string> answered = Split(all.out, '\n');
  ASSERT_EQ(answered.size(), 4u) << all.out;
  EXPECT_TRUE(answered[1].ends_with("\tbuilt_in geo")) << answered[1];
  EXPECT_TRUE(answered[2].ends_with("\tbuilt_in geo")) << answered[2];

  const ProgramRun strict = Run({"height", "--dir", dir_.path(), "--no-builtin"}, input);
  EXPECT_EQ(strict.status, 1);
  const std::vector<std::string> lines = Split(strict.out, '\n');
  ASSERT_EQ(lines.size(), 4u) << strict.out;
  // Lines that a grid answers must not change with --no-builtin.
  EXPECT_EQ(lines[0], answered[0]);
  EXPECT_EQ(lines[1], "#! 10 45");
  EXPECT_EQ(lines[2], "#! 5 52 100");
  EXPECT_EQ(lines[3], answered[3]);
  // The whole text is compared, so no further message may appear.
  EXPECT_EQ(strict.err,
            "hovra height: line 2: no grid answers this position (--no-builtin): '10 45'\n"
            "hovra height: line 3: no grid answers this position (--no-builtin): '5 52 100'\n"
            "hovra height: 2 of 4 lines were bad\n");

  // One position given as arguments: answered by a grid, or refused.
  ProgramRun one = Run({"height", "--dir", dir_.path(), "--no-builtin", "-77.3", "31.1"});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out, lines[0] + "\n");
  one = Run({"height", "--dir", dir_.path(), "--no-builtin", "5", "52"});
  EXPECT_EQ(one.status, 1);
  // A single position that is refused gives no "#! " line, only the message, and that one has no
  // line number.
  EXPECT_EQ(one.out, "");
  EXPECT_EQ(one.err, "hovra height: no grid answers this position (--no-builtin)\n");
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
  // The geoid height N that the library gives at this position, used for both directions.
  const auto [n, grid] = Expected(-78.0, 32.0);
  // h -> H = h - N, tab-separated, and H -> h = H + N with --reverse, as CSV.
  ProgramRun run = Run({"height", "--dir", dir_.path(), "--decimals", "exact"}, "-78 32 100.5\n");
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> fields = Split(run.out, '\t');
  // Longitude, latitude, the height given, N, the height worked out and the grid's name.
  ASSERT_EQ(fields.size(), 6u) << run.out;
  EXPECT_EQ(fields[2], "100.5");
  EXPECT_EQ(Number(fields[3]), n);
  // The expected value comes from the same subtraction of doubles, and exact output loses nothing,
  // so equality holds without tolerance.
  EXPECT_EQ(Number(fields[4]), 100.5 - n);
  run = Run({"height", "--dir", dir_.path(), "--format", "csv", "--reverse", "--decimals", "3"},
            "-78,32,100.5\n");
  ASSERT_EQ(run.status, 0) << run.err;
  fields = Split(run.out, ',');
  ASSERT_EQ(fields.size(), 6u) << run.out;
  char expected[64];
  // With three decimals the texts are compared, each formatted from the unrounded double. Adding
  // an already rounded N could differ in the last digit.
  std::snprintf(expected, sizeof expected, "%.3f", 100.5 + n);
  EXPECT_EQ(fields[4], expected);
  std::snprintf(expected, sizeof expected, "%.3f", n);
  EXPECT_EQ(fields[3], expected);
  EXPECT_EQ(fields[5], "G03U0001.G1\n");
}

// Runs one large batch with the default setting and with four threads. Output, messages and their
// order must be identical, so work done in parallel has to be put back in input order.
TEST_F(Cli, ThreadsGiveTheSameOutputAndMessages) {
  // Enough lines for several blocks of input, with bad lines among them.
  std::mt19937 random(9);
  // The range reaches a little past the region grid on all sides, so both the grid and the
  // built-in model give answers. The exact positions do not matter, because both runs read the
  // same file.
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
  // Bad lines are written out too, so the count equals that of the input.
  EXPECT_EQ(std::count(one.out.begin(), one.out.end(), '\n'), 250000);
  // Compared inside EXPECT_TRUE, as EXPECT_EQ would print both outputs, megabytes of text, on a
  // failure.
  EXPECT_TRUE(one.out == four.out);
  EXPECT_EQ(one.err, four.err);
  EXPECT_NE(one.err.find("line 239353: not a number"), std::string::npos) << one.err.substr(0, 200);
}

TEST_F(Cli, GridsListsTheTable) {
  ProgramRun run = Run({"grids", "--dir", dir_.path(), "--format", "csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = Split(run.out, '\n');
  // A header, the two grids and the built-in model, which is listed last.
  ASSERT_EQ(lines.size(), 4u) << run.out;
  EXPECT_EQ(lines[0],
            "slot,name,kind,west,south,east,north,lon step,lat step,size,zones,description");
  // The size is columns by rows, and the extent is that of the nodes. The two-by-two zones appear
  // as 4.
  EXPECT_EQ(lines[1], "0,G03U0001.G1,grid,-80,30,-72.75,34.75,0.25,0.25,30x20,4,Test region");
  // East is given as -161 and not 199, so for a grid across 180 it is smaller than west. The comma
  // at the end is the empty description.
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
  // The heading and the text below it must start in the same column.
  EXPECT_EQ(rows[0].find("description"), rows[1].find("Test region"));
  // A description that gridfile.pm1 gives the built-in record is kept.
  dir_.Write("gridfile.pm1", std::string("G03U0001.G1>Test region\nbuilt_in geo>Fallback\n"));
  // The program reads the directory anew on each run, so the changed gridfile.pm1 takes effect
  // here.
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
  dir_.Write("used.txt", std::string("179 0\nnonsense\n"));
  run = Run({"grids", "--dir", dir_.path(), "--format", "tsv", "--used", "--input",
             dir_.Path("used.txt")});
  // The bad line sets the status, yet the grids found by the good line are still listed.
  EXPECT_EQ(run.status, 1);
  lines = Split(run.out, '\n');
  ASSERT_EQ(lines.size(), 2u) << run.out;
  EXPECT_EQ(lines[1].substr(0, 10), "1\twrap.g1\t");
  EXPECT_NE(run.err.find("line 2: not a number"), std::string::npos) << run.err;
}

// Status 2 is for a command line that cannot be understood, status 1 for one that is well formed
// but fails on its values or files. A lone "10,5" is therefore 2, being one argument where a
// position takes two, while "10,5" with "45" is 1.
TEST_F(Cli, ErrorsAndExitStatuses) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;  // expected in stderr; stdout must be empty
  };
  // File names are joined to this path without a separator, so it has to end in one for
  // a_directory to be found. dir + "missing" then names an entry that is not there.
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
      {{"height", "--dir", dir, "1", "95"}, 1, "latitude 95 is out of range (-90 ... 90)"},
      {{"height", "--dir", dir, "400", "0"}, 1, "longitude 400 is out of range (-360 ... 360)"},
      {{"height", "--dir", dir, "1", "nan"}, 1, "latitude nan is out of range (-90 ... 90)"},
      {{"height", "--dir", dir, "1e999", "0"}, 1, "longitude 1e999 is out of range"},
      {{"height", "--dir", dir, "1", "2", "inf"},
       1,
       "ellipsoidal height h inf is out of range (-1e8 ... 1e8 m)"},
      {{"height", "--dir", dir, "--reverse", "1", "2", "-1e999"},
       1,
       "orthometric height H -1e999 is out of range"},
      {{"height", "--dir", dir, "one", "2"}, 1, "longitude 'one' is not a number"},
      {{"height", "--dir", dir, "10,5", "45"},
       1,
       "longitude '10,5' is not a number: a comma is not a decimal point"},
      {{"height", "--dir", dir, "10", "45,5"}, 1, "latitude '45,5' is not a number: a comma"},
      {{"height", "--dir", dir, "10", "45", "1,5"}, 1, "height h '1,5' is not a number: a comma"},
      {{"height", "--dir", dir, "10,5"}, 2, "a position is LON LAT"},
      {{"height", "--dir", dir, "--no-builtin", "10", "45"},
       1,
       "no grid answers this position (--no-builtin)"},
      {{"height", "--dir", dir + "missing"}, 1, "is not a directory"},
      {{"height", "--dir", dir, "--input", dir + "missing.txt"}, 1, "cannot open"},
      {{"height", "--dir", dir, "--input", dir + "a_directory"}, 1, "not a regular file"},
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
    // Only for the failure message, to show which command line went wrong.
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    EXPECT_EQ(run.status, c.status) << line << "\n" << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << line << "\n" << run.err;
    EXPECT_EQ(run.out, "") << line;
  }
}

TEST_F(Cli, HelpAndVersion) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"},
                                               {"height", "--help"},
                                               {"grids", "--help"},
                                               {"import", "--help"},
                                               {"compress", "-h"}}) {
    const ProgramRun run = Run(args);
    // Help that was asked for is a success and goes to standard output. A call without a command,
    // in the test above, prints its usage to standard error with status 2.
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
  // Separate from the fixture's directory, so a listing can come from here only if the program
  // looks beside itself.
  const TempDir install;
  WriteGrids(install);
  fs::copy_file(kCli, install.Path("hovra"));
  // The library keeps its file name, because the copied program looks for it under that name.
  fs::copy_file(test::BuiltLibraryPath(),
                install.Path(fs::path(test::BuiltLibraryPath()).filename()));
  const std::string program = install.Path("hovra");
  // Calls RunProgram directly, since Run would start the program at its built place, and passes no
  // --dir, so the default applies.
  ProgramRun run = test::RunProgram(program, {"grids", "--format", "csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\n0,G03U0001.G1,grid,"), std::string::npos) << run.out;
  run = test::RunProgram(program, {"height", "-77.3", "31.1"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\tG03U0001.G1\n"), std::string::npos) << run.out;
  run = test::RunProgram(program, {"height", "--help"});
  // The help text names the default directory, which must be the copy's own.
  EXPECT_NE(run.out.find(install.path()), std::string::npos) << run.out;
}

}  // namespace
}  // namespace hovra
