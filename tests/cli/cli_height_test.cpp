// hovra height run as a user runs it: single positions, batches, point
// files, threads and the grid directory, checked against the library's own
// lookup.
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

// The height is compared with what Expected gives for the same position, so no height is written
// down here; only the grid's name is pinned.
TEST_F(Cli, SingleLookupGivesHeightAndGrid) {
  // With --decimals exact the printed height must read back as the very double that Expected
  // holds, so the comparison below needs no tolerance. Rounded output would fail it.
  const ProgramRun run =
      Run({"height", "--dir", dir_.path(), "--decimals", "exact", "-77.3", "31.1"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::vector<std::string> fields = Split(run.out, '\t');
  // Fatal, because the fields are indexed below. Longitude, latitude, height and grid make four; a
  // third input number would add more.
  ASSERT_EQ(fields.size(), 4u) << run.out;
  const auto [height, grid] = Expected(-77.3, 31.1);
  EXPECT_EQ(fields[0], "-77.3");
  EXPECT_EQ(fields[1], "31.1");
  EXPECT_EQ(Number(fields[2]), height);
  // Splitting at tabs leaves the output's line feed on the last field, hence the one added here.
  EXPECT_EQ(fields[3], grid + "\n");
  // Pins the grid as well: the program and Expected could otherwise agree on another grid or on
  // the built-in model.
  EXPECT_EQ(grid, "G03U0001.G1");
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
  // --quiet keeps the built-in model's warning off standard error. The line "12.5 -3" is answered
  // by that model, so without the option the warning would add to the four messages counted at the
  // end.
  const ProgramRun run = Run(
      {"height", "--dir", dir_.path(), "--decimals", "exact", "--input", "-", "--quiet"}, input);
  // Three bad lines set the exit status to 1 although the other positions are still answered.
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> lines = Split(run.out, '\n');
  // One output line for each input line, so a user can pair the two files by line number. Fatal
  // because every check below indexes into it.
  ASSERT_EQ(lines.size(), 10u) << run.out;
  EXPECT_EQ(lines[0], "# a comment");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[5], "#! abc def");
  EXPECT_EQ(lines[6], "#! 10 20 30 40");
  EXPECT_EQ(lines[7], "#! 500 0");
  struct Good {
    // Index into the output, from 0, thus one less than the line number in a message.
    std::size_t line;
    double lon, lat;
    // The numbers as the input spells them: the program hands the text back without the
    // separators, and does not reformat it.
    std::string lonText, latText;
  };
  // Indexes 0 and 2 are the comment and the blank line and 5 to 7 the bad lines, so these five are
  // the lines that hold a usable position.
  for (const Good& g :
       {Good{1, -77.3, 31.1, "-77.3", "31.1"}, Good{3, -175.5, -1.25, "-175.5", "-1.25"},
        Good{4, 12.5, -3, "12.5", "-3"}, Good{8, -77, 31, "-77", "31"},  // a trailing separator
        Good{9, -76.001, 33.9, "-76.001", "33.9"}}) {
    const std::vector<std::string> fields = Split(lines[g.line], '\t');
    ASSERT_EQ(fields.size(), 4u) << lines[g.line];
    const auto [height, grid] = Expected(g.lon, g.lat);
    EXPECT_EQ(fields[0], g.lonText);
    EXPECT_EQ(fields[1], g.latText);
    EXPECT_EQ(Number(fields[2]), height) << lines[g.line];
    EXPECT_EQ(fields[3], grid);
  }
  // These two names are pinned so that the batch is known to reach a second grid and the built-in
  // model. The model's name holds a blank, which is why the fields are split at tabs.
  EXPECT_EQ(Split(lines[3], '\t')[3], "wrap.g1");
  EXPECT_EQ(Split(lines[4], '\t')[3], "built_in geo");
  const std::vector<std::string> messages = Split(run.err, '\n');
  // One message for each of the three bad lines, in input order, and then the summary.
  ASSERT_EQ(messages.size(), 4u) << run.err;
  EXPECT_EQ(messages[0], "hovra height: line 6: not a number: longitude 'abc': 'abc def'");
  EXPECT_EQ(messages[1], "hovra height: line 7: more than three numbers: '10 20 30 40'");
  EXPECT_EQ(messages[2],
            "hovra height: line 8: longitude 500 is out of range (-360 ... 360): '500 0'");
  // The total counts all input lines, the comment and the blank one included: 3 of 10, not 3 of 8.
  EXPECT_EQ(messages[3], "hovra height: 3 of 10 lines were bad");
}

TEST_F(Cli, BatchLinesAreNeverMisread) {
  // Each line of one batch: how its output line starts and ends, and the
  // message it gives ("" for none). Bad lines come out as "#! " and the line.
  struct Row {
    std::string line;
    std::string start;
    // The text after the height. The height lies between start and end and is not compared here,
    // as this test is about how lines are split.
    std::string end;
    // Only the beginning of the message after its line number, so a row may stop before a part it
    // does not care about.
    std::string message;
  };
  // The shared reason of the first four rows. "10,5 45" could mean 10.5 and 45 or 10, 5 and 45, so
  // the line is refused rather than read either way.
  const std::string mixed =
      "commas and blanks both separate numbers (a comma is not a decimal point)";
  // The order matters only through the index: row i becomes input line i + 1. Near zero, 1e-999 is
  // too small for a double yet stays a valid latitude, while 0.00001e400 is 1e395 and too large,
  // so the size of the exponent alone does not decide. The last row shows that a long number is
  // cut to 30 characters in its message, while its output line keeps all of it.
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
      // A separator that ends the fields is no empty field.
      {"-77.3,31.1,#pier", "-77.3\t31.1\t", "\tG03U0001.G1\t#pier", ""},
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
  // There is no --input, so the batch comes from standard input. There is no --quiet either, so
  // standard error also holds the built-in model's warning; the messages are therefore searched
  // for by line number instead of being split and indexed.
  const ProgramRun run = Run({"height", "--dir", dir_.path()}, input);
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> lines = Split(run.out, '\n');
  ASSERT_EQ(lines.size(), std::size(rows)) << run.out;
  // Counted from the rows that carry a message, so the summary check below follows when rows are
  // added.
  std::size_t bad = 0;
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE("line " + std::to_string(i + 1) + ": '" + row.line + "'");
    EXPECT_EQ(lines[i].substr(0, row.start.size()), row.start) << lines[i];
    // An empty end matches anything. For bad lines and whole-line comments it is the start that
    // holds the complete expected text.
    EXPECT_TRUE(lines[i].ends_with(row.end)) << lines[i];
    const std::string where = "hovra height: line " + std::to_string(i + 1) + ": ";
    const std::size_t at = run.err.find(where);
    // A good line must not be named on standard error at all.
    if (row.message.empty()) {
      EXPECT_EQ(at, std::string::npos) << run.err;
      continue;
    }
    ++bad;
    ASSERT_NE(at, std::string::npos) << run.err;
    // Compares just as many characters as the row gives, so "latitude 0.00001e400 is out of range"
    // passes whatever limits follow it.
    EXPECT_EQ(run.err.substr(at + where.size(), row.message.size()), row.message);
  }
  // With the rows above this looks for "16 of 29 lines were bad"; whole-line comments count in the
  // total here too.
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
  // The comment is one field: its comma does not split it, and each quote inside it is doubled, so
  // # pier, "north" ends as ""north"" and the closing quote.
  EXPECT_TRUE(run.out.ends_with(",G03U0001.G1,\"# pier, \"\"north\"\"\"\n")) << run.out;
}

TEST_F(Cli, ByteOrderMarkAtTheStartIsSkipped) {
  const std::string bom = "\xEF\xBB\xBF";
  // The file holds the same bytes that standard input gets below, so both ways of reading must
  // give the same result. The mark stands before both lines.
  dir_.Write("bom.txt", bom + "-77.3 31.1\n" + bom + "-77.3 31.1\n");
  for (const bool fromFile : {false, true}) {
    SCOPED_TRACE(fromFile ? "file" : "standard input");
    const ProgramRun run =
        fromFile
            ? Run({"height", "--dir", dir_.path(), "--input", dir_.Path("bom.txt")})
            : Run({"height", "--dir", dir_.path()}, bom + "-77.3 31.1\n" + bom + "-77.3 31.1\n");
    // The second line is bad, since its mark is read as part of the longitude.
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> lines = Split(run.out, '\n');
    ASSERT_EQ(lines.size(), 2u) << run.out;
    // The 11 characters are "-77.3", a tab, "31.1" and a tab. A mark left in place would put three
    // bytes before them.
    EXPECT_EQ(lines[0].substr(0, 11), "-77.3\t31.1\t") << lines[0];
    // Only at the very start: on a later line it is text.
    EXPECT_EQ(lines[1], "#! " + bom + "-77.3 31.1");
    EXPECT_NE(run.err.find("line 2: not a number"), std::string::npos) << run.err;
  }
  // A byte-order mark alone, or before a comment, leaves no position.
  const ProgramRun alone = Run({"height", "--dir", dir_.path()}, bom);
  // An input of nothing but the mark counts as empty: no output line and no bad line.
  EXPECT_EQ(alone.status, 0) << alone.err;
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
  // In order: a position a grid answers, one that no grid covers, one inside the empty grid with a
  // height h as third number, and one that a grid answers again.
  const std::string input = "-77.3 31.1\n10 45\n5 52 100\n179 0\n";
  const ProgramRun all = Run({"height", "--dir", dir_.path()}, input);
  // Without the option the positions left to the built-in model are no error, and the status is 0.
  // This run gives the lines that the strict run is compared with.
  ASSERT_EQ(all.status, 0) << all.err;
  const std::vector<std::string> answered = Split(all.out, '\n');
  ASSERT_EQ(answered.size(), 4u) << all.out;
  EXPECT_TRUE(answered[1].ends_with("\tbuilt_in geo")) << answered[1];
  EXPECT_TRUE(answered[2].ends_with("\tbuilt_in geo")) << answered[2];

  const ProgramRun strict = Run({"height", "--dir", dir_.path(), "--no-builtin"}, input);
  EXPECT_EQ(strict.status, 1);
  const std::vector<std::string> lines = Split(strict.out, '\n');
  ASSERT_EQ(lines.size(), 4u) << strict.out;
  // The whole line must be the same as without the option: --no-builtin decides which lines are
  // refused and changes no answer.
  EXPECT_EQ(lines[0], answered[0]);
  EXPECT_EQ(lines[1], "#! 10 45");
  // The input line comes back complete, with its third number, so it can be sent through the
  // program again.
  EXPECT_EQ(lines[2], "#! 5 52 100");
  EXPECT_EQ(lines[3], answered[3]);
  // Compared in full: since the built-in model answered nothing, its warning must be missing as
  // well.
  EXPECT_EQ(strict.err,
            "hovra height: line 2: no grid answers this position (--no-builtin): '10 45'\n"
            "hovra height: line 3: no grid answers this position (--no-builtin): '5 52 100'\n"
            "hovra height: 2 of 4 lines were bad\n");

  // One position given as arguments: answered by a grid, or refused.
  ProgramRun one = Run({"height", "--dir", dir_.path(), "--no-builtin", "-77.3", "31.1"});
  EXPECT_EQ(one.status, 0) << one.err;
  // A single position prints the same line as it does in a batch.
  EXPECT_EQ(one.out, lines[0] + "\n");
  one = Run({"height", "--dir", dir_.path(), "--no-builtin", "5", "52"});
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(one.out, "");
  // There is no input line to quote or number here, so the message is the bare reason.
  EXPECT_EQ(one.err, "hovra height: no grid answers this position (--no-builtin)\n");
}

TEST_F(Cli, OverlongLinesAreReportedAndSkipped) {
  // Input without line feeds is not held whole: a line of more than 1 MiB
  // before its line feed is marked wherever it lies in the blocks the input
  // is read in (1 MiB a thread), and the batch goes on after it.
  constexpr std::size_t kLimit = std::size_t{1} << 20;
  const std::string limitMessage = "longer than 1048576 bytes";
  struct Case {
    const char* what;
    std::string input;
    std::vector<std::string> options;
    std::vector<int> overlong;  // lines, from 1, that are reported as too long
    int lines;
  } cases[] = {
      {"at the start, and the last line",
       std::string(3 << 20, 'x') + "\n10 20\n" + std::string(2 << 20, 'y'),
       {},
       {1, 3},
       3},
      {"one byte over, across a block's end",
       "10 20\n" + std::string(kLimit + 1, 'x') + "\n10 20\n",
       {},
       {2},
       3},
      {"held whole in a block of four threads",
       "10 20\n" + std::string(2 << 20, 'x') + "\n10 20\n",
       {"--threads", "4"},
       {2},
       3},
      {"one byte over in a block of four threads",
       std::string(1000, '#') + "\n" + std::string(kLimit + 1, 'x') + "\n",
       {"--threads", "4"},
       {2},
       2},
      {"exactly the limit is a line like any other",
       "10 20\n" + std::string(kLimit, 'x') + "\n" + std::string(kLimit - 1, 'x') + "\r\n",
       {},
       {},
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = {"height", "--dir", dir_.path()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ProgramRun run = Run(args, c.input);
    // Each case has a bad line, the last one too: its lines of x are short enough but are no
    // numbers.
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> lines = Split(run.out, '\n');
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(c.lines));
    for (int line = 1; line <= c.lines; ++line) {
      const bool overlong =
          std::find(c.overlong.begin(), c.overlong.end(), line) != c.overlong.end();
      const std::string where = "line " + std::to_string(line) + ": ";
      // Checked in both directions: an overlong line must be reported under its own number, and no
      // other line may be.
      EXPECT_EQ(Contains(run.err, where + limitMessage), overlong) << where << run.err;
      const std::string& out = lines[static_cast<std::size_t>(line - 1)];
      if (overlong) {
        // "#! ", the first 60 bytes of the line and "..." make 66. The line is cut because it is
        // not kept in memory as a whole.
        EXPECT_EQ(out.size(), 3u + 60 + 3) << where;
        EXPECT_TRUE(out.starts_with("#! ") && out.ends_with("...")) << where;
      } else if (out.starts_with("#! x")) {
        // A line within the limit is read as usual and fails for its text, not for its length.
        EXPECT_TRUE(Contains(run.err, where + "not a number")) << where;
        // The bound fits both lines of the last case, the one of kLimit characters and the one
        // with a character less before its carriage return.
        EXPECT_GE(out.size(), 3 + kLimit - 1) << where << ": the whole line comes back";
      }
    }
  }
}

TEST_F(Cli, EllipsoidalAndOrthometricHeights) {
  // The program's N is compared with this value, and both conversions are worked out from it.
  const auto [n, grid] = Expected(-78.0, 32.0);
  // h -> H = h - N, tab-separated, and H -> h = H + N with --reverse, as CSV.
  ProgramRun run = Run({"height", "--dir", dir_.path(), "--decimals", "exact"}, "-78 32 100.5\n");
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> fields = Split(run.out, '\t');
  // Six fields instead of four: after longitude, latitude and h come N, the converted height and
  // the grid.
  ASSERT_EQ(fields.size(), 6u) << run.out;
  EXPECT_EQ(fields[2], "100.5");
  EXPECT_EQ(Number(fields[3]), n);
  // The same subtraction on the same doubles, so with --decimals exact the results are equal to
  // the last bit.
  EXPECT_EQ(Number(fields[4]), 100.5 - n);
  // The third number is now taken as H. It is again 100.5, but N is added instead of subtracted,
  // so a run that ignored --reverse would show.
  run = Run({"height", "--dir", dir_.path(), "--format", "csv", "--reverse", "--decimals", "3"},
            "-78,32,100.5\n");
  ASSERT_EQ(run.status, 0) << run.err;
  fields = Split(run.out, ',');
  ASSERT_EQ(fields.size(), 6u) << run.out;
  char expected[64];
  // The expected text is rounded from the double by printf, so the program's three decimals must
  // round in the same way.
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
    // Bad lines at i = 0, 9973, 19946 and so on, 26 in all, spread so that they fall into
    // different blocks.
    if (i % 9973 == 0) {
      input += "bad-line\n";
    } else {
      // About 24 bytes a line, so the input is near 6 MB: several blocks of 1 MiB for one thread
      // and more than one block of 4 MiB for four.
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
  // EXPECT_EQ would print both outputs, megabytes each, when they differ.
  EXPECT_TRUE(one.out == four.out);
  // The messages too must come in input order, whichever thread met the bad line.
  EXPECT_EQ(one.err, four.err);
  EXPECT_NE(one.err.find("line 239353: not a number"), std::string::npos) << one.err.substr(0, 200);
}

TEST_F(Cli, PointFilesAsUsersWriteThem) {
  // Each input file, the options it is read with, and the output expected,
  // every N the single-position answer at the position meant; a bad line
  // gives "#! " and the line, and `message` on standard error.
  struct Row {
    std::string what;
    // Added after the common arguments.
    std::vector<std::string> args;
    std::string input;
    // The markers that start with @ take the place of the library's answers; ExpandAnswers fills
    // them in before the comparison.
    std::string output;
    std::string message;  // "" for none
  };
  // The literal is cut after each mark because a hex escape takes every hex digit that follows:
  // "\xB018" would be read as one escape.
  const std::string dms =
      "77\xC2\xB0"
      "18\xE2\x80\xB2"
      "00\xE2\x80\xB3W";  // 77°18′00″W
  const std::string letters = "a hemisphere letter names the other axis than its field's";
  const std::string sixty = "minutes and seconds lie below 60";
  // The angles are chosen to meet at two positions. 77d18' is 77 + 18/60 = 77.3. 77d18'36" is 77.3
  // + 36/3600 = 77.31, the same as 77d18.6', and 31d06'18" is 31 + 0.1 + 0.005 = 31.105. Once the
  // input has a header line, the output repeats it with the new column names at its end, and its
  // number of fields then binds the lines below it.
  const Row rows[] = {
      {"a header by name, other fields kept",
       {"--columns", "lon,lat,h", "--format", "csv"},
       "name,lon,lat,h\nA,-77.3,31.1,100\n",
       "name,lon,lat,h,N,H,grid\nA,-77.3,31.1,100,@N(-77.3,31.1),@H(-77.3,31.1,100),"
       "@G(-77.3,31.1)\n",
       ""},
      {"names in either case",
       {"--columns", "LON,Lat"},
       "Lon;LAT;id\n-77.3;31.1;7\n",
       "Lon;LAT;id;N;grid\n-77.3;31.1;7;@N(-77.3,31.1);@G(-77.3,31.1)\n",
       ""},
      {"tabs, columns by number, a name with blanks",
       {"--columns", "4,3"},
       "id\tstation name\tlat\tlon\n7\tMont Blanc\t31.1\t-77.3\n",
       "id\tstation name\tlat\tlon\tN\tgrid\n7\tMont Blanc\t31.1\t-77.3\t@N(-77.3,31.1)\t"
       "@G(-77.3,31.1)\n",
       ""},
      {"quoted separators and quotes, CSV out",
       {"--columns", "2,3", "--format", "csv"},
       "\"Zermatt, VS\",\"-77.3\",\"31.1\"\n\"the \"\"pier\"\"\",-76.5,33.25\n",
       "\"Zermatt, VS\",-77.3,31.1,@N(-77.3,31.1),@G(-77.3,31.1)\n"
       "\"the \"\"pier\"\"\",-76.5,33.25,@N(-76.5,33.25),@G(-76.5,33.25)\n",
       ""},
      {"quoted fields, TSV out",
       {"--columns", "1,2", "--format", "tsv"},
       "-77.3,31.1,\"a;b\"\"c\"\n",
       "-77.3\t31.1\ta;b\"c\t@N(-77.3,31.1)\t@G(-77.3,31.1)\n",
       ""},
      {"semicolons and a header: semicolons out",
       {},
       "lon;lat\n-77.3;31.1\n\"-76.5\";33.25\n",
       "lon;lat;N;grid\n-77.3;31.1;@N(-77.3,31.1);@G(-77.3,31.1)\n"
       "-76.5;33.25;@N(-76.5,33.25);@G(-76.5,33.25)\n",
       ""},
      {"a header with h, --reverse",
       {"--reverse"},
       "# survey\nx y H\n-77.3 31.1 5\n",
       "# survey\nx\ty\tH\tN\th\tgrid\n-77.3\t31.1\t5\t@N(-77.3,31.1)\t@R(-77.3,31.1,5)\t"
       "@G(-77.3,31.1)\n",
       ""},
      {"--no-header reads the header as data",
       {"--no-header"},
       "lon lat\n-77.3 31.1\n",
       "#! lon lat\n-77.3\t31.1\t@N(-77.3,31.1)\t@G(-77.3,31.1)\n",
       "not a number"},
      {"a header fixes the fields",
       {},
       "lon,lat\n-77.3,31.1,5\n",
       "lon,lat,N,grid\n#! -77.3,31.1,5\n",
       "3 fields where 2 are needed"},
      {"--header without one in the input",
       {"--header"},
       "-77.3 31.1 100\n",
       "lon\tlat\th\tN\tH\tgrid\n-77.3\t31.1\t100\t@N(-77.3,31.1)\t@H(-77.3,31.1,100)\t"
       "@G(-77.3,31.1)\n",
       ""},
      {"--header with columns",
       {"--header", "--columns", "3,2"},
       "x,31.1,-77.3\n",
       "1,lat,lon,N,grid\nx,31.1,-77.3,@N(-77.3,31.1),@G(-77.3,31.1)\n",
       ""},
      {"--latlon keeps the input's order",
       {"--latlon"},
       "31.1 -77.3\n",
       "31.1\t-77.3\t@N(-77.3,31.1)\t@G(-77.3,31.1)\n",
       ""},
      {"--latlon with a header",
       {"--latlon", "--format", "csv"},
       "lat,lon\n31.1,-77.3\n",
       "lat,lon,N,grid\n31.1,-77.3,@N(-77.3,31.1),@G(-77.3,31.1)\n",
       ""},
      {"hemisphere letters after",
       {},
       "77.3W 31.1N\n",
       "77.3W\t31.1N\t@N(-77.3,31.1)\t@G(-77.3,31.1)\n",
       ""},
      {"hemisphere letters before, either case",
       {},
       "w77.3 n31.1\n",
       "w77.3\tn31.1\t@N(-77.3,31.1)\t@G(-77.3,31.1)\n",
       ""},
      {"letters decide the axes",
       {},
       "31.1N 77.3W\n",
       "31.1N\t77.3W\t@N(-77.3,31.1)\t@G(-77.3,31.1)\n",
       ""},
      {"letters decide over --latlon",
       {"--latlon"},
       "77.3W,31.1N\n",
       "77.3W\t31.1N\t@N(-77.3,31.1)\t@G(-77.3,31.1)\n",
       ""},
      {"d and apostrophes",
       {},
       "77d18'W 31D06'N\n",
       "77d18'W\t31D06'N\t@N(-77.3,31.1)\t@G(-77.3,31.1)\n",
       ""},
      {"seconds",
       {},
       "77d18'36\"W 31d06'18\"N\n",
       "77d18'36\"W\t31d06'18\"N\t@N(-77.31,31.105)\t@G(-77.31,31.105)\n",
       ""},
      {"UTF-8 marks", {}, dms + " 31.1\n", dms + "\t31.1\t@N(-77.3,31.1)\t@G(-77.3,31.1)\n", ""},
      {"colons",
       {},
       "77:18:36W,31:06:18N\n",
       "77:18:36W\t31:06:18N\t@N(-77.31,31.105)\t@G(-77.31,31.105)\n",
       ""},
      {"decimal minutes",
       {},
       "-77d18.6' 31d6.3'\n",
       "-77d18.6'\t31d6.3'\t@N(-77.31,31.105)\t@G(-77.31,31.105)\n",
       ""},
      {"DMS quoted in CSV",
       {"--format", "csv"},
       "\"77d18'36\"\"W\",\"31d06'18\"\"N\"\n",
       "\"77d18'36\"\"W\",\"31d06'18\"\"N\",@N(-77.31,31.105),@G(-77.31,31.105)\n",
       ""},
      {"a latitude letter first", {}, "31.1N -77.3\n", "#! 31.1N -77.3\n", letters},
      {"a longitude letter where --latlon wants latitude",
       {"--latlon"},
       "77.3W 31.1\n",
       "#! 77.3W 31.1\n",
       letters},
      {"two latitudes", {}, "31N 32S\n", "#! 31N 32S\n", letters},
      {"a letter against the column",
       {"--columns", "2,1"},
       "31.1E,-77.3\n",
       "#! 31.1E,-77.3\n",
       letters},
      {"sixty minutes", {}, "77d60'W 31N\n", "#! 77d60'W 31N\n", sixty},
      {"sixty seconds", {}, "77:18:60W 31N\n", "#! 77:18:60W 31N\n", sixty},
      {"sixty minutes in a lone field", {}, "-0d90\n", "#! -0d90\n", "angle -0d90: " + sixty},
      {"a sign and a letter", {}, "-77.3W 31.1\n", "#! -77.3W 31.1\n", "not a number"},
      {"fractional degrees before minutes",
       {},
       "77.5d18'W 31N\n",
       "#! 77.5d18'W 31N\n",
       "not a number"},
      {"a first line with the latin-1 degree byte is data",
       {},
       "31\xB0"
       "06'N,77\xB0"
       "18'W\n",
       "31\xB0"
       "06'N\t77\xB0"
       "18'W\t@N(-77.3,31.1)\t@G(-77.3,31.1)\n",
       ""},
      {"a table with CRLF line ends and a byte-order mark keeps both",
       {},
       "\xEF\xBB\xBFlat;lon\r\n# c\r\n31,1;-77,3\r\n",
       "\xEF\xBB\xBFlat;lon;N;grid\r\n# c\r\n31,1;-77,3;@C(-77.3,31.1);@G(-77.3,31.1)\r\n",
       ""},
      {"a quote that does not close",
       {"--columns", "1,2"},
       "-77.3,31.1\n-77.3,\"31.1\n",
       "-77.3,31.1,@N(-77.3,31.1),@G(-77.3,31.1)\n#! -77.3,\"31.1\n",
       "a quote that does not close"},
  };
  // Expected belongs to the test fixture, so the lambda captures this to let ExpandAnswers call
  // it.
  const auto expected = [this](double lon, double lat) { return Expected(lon, lat); };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<std::string> args = {"height", "--dir", dir_.path(), "--decimals", "exact"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const ProgramRun run = Run(args, row.input);
    // The complete output is compared, so separators, quoting, line ends and the order of the
    // fields are all checked.
    EXPECT_EQ(run.out, ExpandAnswers(row.output, expected));
    EXPECT_EQ(run.status, row.message.empty() ? 0 : 1) << run.err;
    if (row.message.empty()) {
      // Good rows lie where grids answer, so not even the built-in model's warning may appear.
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_TRUE(Contains(run.err, row.message)) << run.err;
    }
  }
}

TEST_F(Cli, TheBuiltInModelIsNeverSilent) {
  const std::string warning =
      "hovra height: warning: the built-in model answered 2 positions: whole metres on a "
      "10-degree grid, tens of metres off\n";
  // The first and last positions fall to the built-in model and the middle one to a grid, which
  // gives the 2 in the warning.
  const std::string batch = "10 45\n-77.3 31.1\n20 10\n";
  ProgramRun run = Run({"height", "--dir", dir_.path()}, batch);
  // The warning alone does not make the run fail.
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, warning);
  EXPECT_EQ(Split(run.out, '\n').size(), 3u);
  // The exit status stays what the lines give.
  run = Run({"height", "--dir", dir_.path()}, batch + "x y\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.err, warning)) << run.err;
  run = Run({"height", "--dir", dir_.path(), "10", "45"});
  EXPECT_EQ(run.status, 0);
  // One position takes the singular form, and a position given as arguments is warned about like a
  // batch.
  EXPECT_TRUE(Contains(run.err, "answered 1 position: whole metres")) << run.err;
  // Not with --quiet, nor when grids answered every position.
  run = Run({"height", "--dir", dir_.path(), "--quiet"}, batch);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  run = Run({"height", "--dir", dir_.path()}, "-77.3 31.1\n-175.5 -1.25\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
}

TEST_F(Cli, GridDirectoryVariableIsTheDefault) {
  // A directory that exists but holds no grids; the path below it is never created. Together they
  // give the variable a usable and an unusable value.
  const TempDir empty;
  const std::string missing = empty.Path("missing");
  // HOVRA_GRID_DIR="$1", then the program with the remaining arguments.
  const auto runWith = [](const std::string& variable, std::vector<std::string> args) {
    args.insert(args.begin(), variable);
    // The value travels as an argument and not inside the script text, so no character in it needs
    // quoting. After the shift "$@" holds the program's own arguments, and exec makes its exit
    // status the shell's.
    return RunShell("HOVRA_GRID_DIR=\"$1\" && export HOVRA_GRID_DIR && shift && exec \"$0\" \"$@\"",
                    args);
  };
  ProgramRun run = runWith(dir_.path(), {"height", "-77.3", "31.1"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.out.ends_with("\tG03U0001.G1\n")) << run.out;
  run = runWith(dir_.path(), {"grids", "--format", "csv"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Contains(run.out, "\n0,G03U0001.G1,grid,")) << run.out;
  for (const char* command : {"height", "grids"}) {
    SCOPED_TRACE(command);
    run = runWith(missing, {command});
    EXPECT_EQ(run.status, 1);
    // The message names the variable, so a user knows which setting to change.
    EXPECT_TRUE(Contains(run.err, "HOVRA_GRID_DIR '" + missing + "' is not a directory"))
        << run.err;
    // Refused before any output: a missing directory does not fall back silently to the built-in
    // model.
    EXPECT_EQ(run.out, "");
  }
  // --dir wins, over a missing directory or a real one.
  for (const std::string& variable : {missing, empty.path()}) {
    run = runWith(variable, {"height", "--dir", dir_.path(), "-77.3", "31.1"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out.ends_with("\tG03U0001.G1\n")) << run.out;
  }
  run = runWith(missing, {"height", "--dir", missing, "1", "2"});
  // Both point to the missing path, and the message blames the option, the one that was used.
  EXPECT_TRUE(Contains(run.err, "--dir '" + missing + "' is not a directory")) << run.err;
  // Empty, it is not set.
  run = runWith("", {"height", "--quiet", "-77.3", "31.1"});
  EXPECT_EQ(run.status, 0) << run.err;
}

TEST_F(Cli, DefaultDirectoryIsTheLibrarys) {
  // The program and the library copied into the grid directory: the copy
  // loads the library beside it and reads the grids there.
  namespace fs = std::filesystem;
  // A directory of its own, because the program and the library are copied in next to the grids.
  const TempDir install;
  WriteGrids(install);
  fs::copy_file(kCli, install.Path("hovra"));
  // The file name is kept, because the copied program looks for the library under that name.
  fs::copy_file(test::BuiltLibraryPath(),
                install.Path(fs::path(test::BuiltLibraryPath()).filename()));
  const std::string program = install.Path("hovra");
  // The copy is started by its new path and without --dir, so the grids it lists come from the
  // default directory.
  ProgramRun run = test::RunProgram(program, {"grids", "--format", "csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\n0,G03U0001.G1,grid,"), std::string::npos) << run.out;
  run = test::RunProgram(program, {"height", "-77.3", "31.1"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\tG03U0001.G1\n"), std::string::npos) << run.out;
  run = test::RunProgram(program, {"height", "--help"});
  // The help text shows the default directory as this copy sees it.
  EXPECT_NE(run.out.find(install.path()), std::string::npos) << run.out;
}

TEST_F(Cli, TextFromFilesIsEscapedOnATerminalAndInMessages) {
  const std::string title = "\x1b]0;owned\x07";  // sets a terminal's title
  dir_.Write("gridfile.pm1", "G03U0001.G1>" + title + "red\x1b[31m\n");
  // On a terminal (a pseudo-terminal of the test's own) the description's
  // control characters arrive as text.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  // grantpt and unlockpt have to succeed before the other end can be opened.
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  // Copied at once, since ptsname returns a buffer that a later call may overwrite.
  const std::string slavePath = ptsname(master);
  // Kept open until the screen has been read, so the terminal and the raw mode set below outlast
  // the program's run.
  const int slave = open(slavePath.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios raw;
  tcgetattr(slave, &raw);
  // Raw mode turns off output processing, so the bytes read from the master are those the program
  // wrote.
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  const ProgramRun shown =
      RunShell("exec \"$0\" grids --dir \"$1\" >\"$2\"", {dir_.path(), slavePath});
  EXPECT_EQ(shown.status, 0) << shown.err;
  // The program has ended but the test still holds the other end open, so a blocking read would
  // wait forever once the buffer is empty.
  fcntl(master, F_SETFL, O_NONBLOCK);
  std::string screen;
  char buffer[4096];
  for (ssize_t got; (got = read(master, buffer, sizeof buffer)) > 0;) screen.append(buffer, got);
  close(slave);
  close(master);
  EXPECT_TRUE(Contains(screen, "\\x1B]0;owned\\x07red\\x1B[31m")) << screen;
  // The title and the colour sequence both begin with this byte, so not one of them may arrive as
  // it is.
  EXPECT_FALSE(Contains(screen, "\x1b")) << screen;
  // Into a file the description goes as it is: it is data.
  const ProgramRun data = Run({"grids", "--dir", dir_.path(), "--format", "tsv"});
  EXPECT_TRUE(Contains(data.out, "\t" + title + "red\x1b[31m\n")) << data.out;

  // A bad line's message shows its zero byte and escape sequence and goes on
  // past them; the output line keeps the bytes.
  const std::string line = std::string("abc\0def", 7) + "\x1b[2J";
  const ProgramRun bad = Run({"height", "--dir", dir_.path()}, line + "\n");
  EXPECT_EQ(bad.status, 1);
  // The output is data for other programs, so the line comes back byte for byte, while the message
  // below is written for a reader.
  EXPECT_EQ(bad.out, "#! " + line + "\n");
  EXPECT_TRUE(Contains(bad.err, "line 1: not a number: longitude 'abc\\x00def\\x1B[2J'"))
      << bad.err;
}

}  // namespace
}  // namespace hovra::clitest
