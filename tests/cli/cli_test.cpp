// The hovra command line, run as a user runs it: real arguments, standard
// input and files, checked against the library's own lookup.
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

#include "hovra/catalogue/grid_table.h"
#include "hovra/lookup/height_lookup.h"
#include "hovra/lookup/initialise.h"
#include "support/grid_writer.h"
#include "support/gtx_writer.h"
#include "support/run_program.h"
#include "support/shared_library.h"
#include "support/small_tmpfs.h"
#include "support/temp_dir.h"

namespace hovra {
namespace {

using test::ProgramRun;
using test::TempDir;

const std::string kCli = HOVRA_CLI;

// Empty parts in the middle are kept and one after the last separator is not: "a\n\nb\n" gives
// "a", "" and "b". The batch tests count output lines by this. Split at tabs, a whole output line
// keeps its line feed in the last field, which is why some comparisons add "\n" to the grid's
// name.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// strtod gives 0 for text that does not begin with a number, so a wrong field shows up as a wrong
// height and not as an error. Heights printed with --decimals exact read back as the same double,
// which lets the tests compare them without a tolerance.
double Number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Runs `script` in the shell with the program as $0 and `args` as $1, $2, ...
ProgramRun RunShell(const std::string& script, const std::vector<std::string>& args,
                    const std::string& input = "") {
  // sh -c takes the word after the script as $0 and the following ones as parameters. Paths and
  // coordinates are thus not parsed by the shell, and a script can pass them on unchanged with
  // "$@".
  std::vector<std::string> words = {"-c", script, kCli};
  words.insert(words.end(), args.begin(), args.end());
  return test::RunProgram("/bin/sh", words, input);
}

// The program under an address-space limit and a timeout, which it must
// answer or fail cleanly within (status 124 when it ran out of time).
// AddressSanitizer reserves more address space for its shadow than any such
// limit allows, so its builds run without the limit.
ProgramRun RunLimited(std::uint64_t addressSpace, int seconds, const std::vector<std::string>& args,
                      const std::string& input = "") {
  // The command built is prlimit --as=N -- timeout S program args. prlimit executes timeout in its
  // own place, and the limit passes on to the program. When the time suffices, timeout returns the
  // program's own exit status, so callers compare it directly. In an AddressSanitizer build the
  // list begins with timeout itself, so words[0] is what is run and the rest are its arguments.
  std::vector<std::string> words;
#if !defined(__SANITIZE_ADDRESS__)
  words = {"--as=" + std::to_string(addressSpace), "--"};
#else
  static_cast<void>(addressSpace);
#endif
  words.insert(words.end(), {"/usr/bin/timeout", std::to_string(seconds), kCli});
  words.insert(words.end(), args.begin(), args.end());
#if defined(__SANITIZE_ADDRESS__)
  return test::RunProgram(words[0], std::vector<std::string>(words.begin() + 1, words.end()),
                          input);
#else
  return test::RunProgram("/usr/bin/prlimit", words, input);
#endif
}

// 268435456 bytes; prlimit takes the value of --as in bytes.
constexpr std::uint64_t k256MiB = std::uint64_t{256} << 20;

// Special files of the test's own, made in its temporary directory: a test
// never writes to, or names as an output, a system's device.
bool MakeCharDevice(const std::string& path, unsigned major, unsigned minor) {
  // Making a device node needs a privilege, so false is an ordinary answer here. Callers leave out
  // their device case or skip the test when they get it.
  return mknod(path.c_str(), S_IFCHR | 0666, makedev(major, minor)) == 0;
}

// Binding a Unix socket is what creates its file; nothing has to listen on it. The path must be
// shorter than sun_path, because its closing zero byte is copied as well, and a longer one gives
// false before anything is made.
bool MakeSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(fd);  // the socket file stays
  return bound;
}

// The type bits of what `path` names itself (links not followed); 0 when
// nothing does.
mode_t TypeOf(const std::string& path) {
  // lstat looks at a link itself. With stat a link to nothing would fail and count as absent, and
  // a replaced link could not be told from one that still points to a regular file.
  struct stat info;
  return lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

// A file of `size` bytes, a hole but for `pieces` written at their offsets.
void WriteSparse(const std::string& path, std::uint64_t size,
                 const std::vector<std::pair<std::uint64_t, std::vector<unsigned char>>>& pieces) {
  // O_TRUNC drops any old content, and ftruncate then sets the length without writing, so
  // unwritten ranges read as zeros and a file of several GiB costs little more than its pieces. A
  // piece may reach past `size`; the write then lengthens the file. The assertions leave this
  // function only, so a failure here is reported while the test goes on.
  const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
  for (const auto& [offset, bytes] : pieces) {
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
              static_cast<ssize_t>(bytes.size()));
  }
  close(fd);
}

// The high byte comes first, the order a GTX file uses: 3 gives 0, 0, 0, 3 and 1 << 29 gives 32,
// 0, 0, 0. A float goes through here as its bit pattern.
std::vector<unsigned char> BigEndian(std::uint32_t value) {
  return {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
          static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
}

// A small GTX file and a float grid, for the conversion commands.
void WriteConversionSources(const TempDir& dir) {
  // Both files hold the same surface on the same nodes: 8 rows from 40 N and 30 columns from 0 E,
  // half a degree apart. GtxGeometry takes latitude before longitude and rows before columns, the
  // float grid the other way round. Column 4, row 2 lies at longitude 2, latitude 41 and has the
  // height 10 + 0.4 + 2 = 12.4.
  dir.Write("src.gtx", test::GtxBytes(test::GtxGeometry{40.0, 0.0, 0.5, 0.5, 8, 30},
                                      [](int col, int row) { return 10.0f + 0.1f * col + row; }));
  dir.Write("src.grd", test::FloatGridBytes(test::MakeFloatGrid(
                           {30, 8, 0.0f, 0.5f, 40.0f, 0.5f},
                           [](int col, int row) { return 10.0f + 0.1f * col + row; })));
}

// A zoned grid with random cells over 80-72.75 W, 30-34.75 N, two by two
// zones; a second grid across the 180-degree meridian; one description.
void WriteGrids(const TempDir& dir) {
  // The seed is fixed and the generator's sequence is laid down by the standard, so the cells are
  // the same in each run and a failure can be repeated.
  std::mt19937 random(5);
  test::ZonedGrid region;
  // The last column lies at -80 + 29 * 0.25 = -72.75 and the last row at 30 + 19 * 0.25 = 34.75.
  // Tests choose their positions by these edges, so a change here moves which grid answers them.
  region.geometry = {30, 20, -80.0f, 0.25f, 30.0f, 0.25f};
  region.bases = {10.0f, 12.0f, 14.0f, 16.0f};
  for (int row = 0; row < 20; ++row) {
    for (int col = 0; col <= 30; ++col) {
      // A row is filled with 31 cells for 30 columns. The cast to int comes before the subtraction
      // because the remainder is unsigned and would wrap below zero; the result lies in -10000 ...
      // 10000 and fits an int16_t.
      region.Cell(col, row) = static_cast<std::int16_t>(static_cast<int>(random() % 20001) - 10000);
    }
  }
  dir.Write("G03U0001.G1", test::ZonedGridBytes(region));
  // The last column is at 170 + 29 = 199 degrees, which is 161 W, so a longitude such as -175.5
  // has to be taken as 184.5 to be found inside. Latitudes run from -5 to 4.
  dir.Write("wrap.g1", test::ZonedGridBytes(test::SingleZoneGrid(
                           {30, 10, 170.0f, 1.0f, -5.0f, 1.0f}, -20.0f,
                           [](int col, int row) { return static_cast<std::int16_t>(col * row); })));
  // wrap.g1 is left without a description, so the listing has a row with an empty last field.
  dir.Write("gridfile.pm1", std::string("G03U0001.G1>Test region\n"));
}

// Each test gets a directory of its own with both grids, and a table the library filled from that
// directory. The program's output is then compared with what the library, called from the test,
// answers for the same files, so most expected heights need not be written down as numbers.
class Cli : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteGrids(dir_);
    // The grids have to be written before the library is given their directory. table_ is filled
    // here once: a file that a test adds later is there for the program, which starts afresh at
    // each Run, but this table was built without it.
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
    // A negative slot means that no record answered, and it must not be used as an index. The
    // empty name it gives here differs from the names the tests expect, so the comparison fails
    // visibly.
    return {height, slot < 0 ? "" : table_.slots[slot].name};
  }

  TempDir dir_;
  GridTable table_;
  BuiltInModel model_;
};

// With --decimals exact the height is printed so that it reads back as the same double, and the
// comparison is for equality. The coordinates come back as the text given, not as numbers printed
// anew.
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
  // Program and library would also agree if both had missed the grid and taken the built-in model,
  // so the name is checked against a fixed one as well.
  EXPECT_EQ(grid, "G03U0001.G1");
}

// An empty directory leaves the built-in model to answer. The expected line is written out in full
// here, which also fixes the default of four decimals and the name given to the model. Standard
// error is not compared, since the model's use is announced there.
TEST_F(Cli, SingleLookupFromTheBuiltInModel) {
  const TempDir empty;
  const ProgramRun run = Run({"height", "--dir", empty.path(), "-75.25", "40.125"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "-75.25\t40.125\t-33.9425\tbuilt_in geo\n");
}

// Each input line gives one output line at the same place, comments and blank lines included, so
// that the output can be laid beside the input. The input mixes blanks, tabs, a comma with a
// blank, a carriage return and a last line without its line feed. --quiet takes away the warning
// that the position at 12.5, -3 would raise, and leaves the messages on bad lines and their count.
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
  const ProgramRun run = Run(
      {"height", "--dir", dir_.path(), "--decimals", "exact", "--input", "-", "--quiet"}, input);
  // One bad line is enough for status 1, even though the good lines are all answered.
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
  // -175.5 is 184.5 degrees east, inside the grid that runs from 170 to 199. No grid covers 12.5,
  // -3, so the model answers there.
  EXPECT_EQ(Split(lines[3], '\t')[3], "wrap.g1");
  EXPECT_EQ(Split(lines[4], '\t')[3], "built_in geo");
  const std::vector<std::string> messages = Split(run.err, '\n');
  ASSERT_EQ(messages.size(), 5u) << run.err;
  EXPECT_EQ(messages[0], "hovra height: line 6: not a number: 'abc def'");
  EXPECT_EQ(messages[1], "hovra height: line 7: more than three numbers: '10 20 30 40'");
  EXPECT_EQ(messages[2],
            "hovra height: line 8: longitude 500 is out of range (-360 ... 360): '500 0'");
  EXPECT_EQ(messages[3], "hovra height: line 9: not a number: '-77,31,'");
  // The total counts every input line, so the comment and the blank line are among the ten.
  EXPECT_EQ(messages[4], "hovra height: 4 of 10 lines were bad");
}

TEST_F(Cli, BatchLinesAreNeverMisread) {
  // Each line of one batch: how its output line starts and ends, and the
  // message it gives ("" for none). Bad lines come out as "#! " and the line.
  struct Row {
    std::string line;
    std::string start;
    std::string end;
    std::string message;
  };
  // "10,5 45" may mean 10.5 and 45 or the three numbers 10, 5 and 45. Either reading gives a
  // plausible height, so the line is refused instead of guessed at.
  const std::string mixed =
      "commas and blanks both separate numbers (a comma is not a decimal point)";
  // 1e-999 is too small for a double and counts as zero, inside the range; 1e999 is too large and
  // lies outside. The exponent is weighed together with the digits: 0.00001e400 is 1e395, still
  // beyond a double. The height limit itself is allowed, and 1.00000001e8, one metre more, is not.
  // A number of 40 nines is quoted in its message by the first 30 and dots.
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
  // All rows go through a single run, row i as input line i + 1. A line that upset the reading of
  // the next one would therefore show up too, and the order of the rows fixes the line numbers
  // looked for below.
  std::string input;
  for (const Row& row : rows) input += row.line + "\n";
  const ProgramRun run = Run({"height", "--dir", dir_.path()}, input);
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> lines = Split(run.out, '\n');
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
      EXPECT_EQ(at, std::string::npos) << run.err;
      // A good row must have no message at all. The bad ones are counted as the loop goes, so the
      // final summary is checked without a number to keep in step with the table.
      continue;
    }
    ++bad;
    ASSERT_NE(at, std::string::npos) << run.err;
    // Messages are compared by their beginning, because the program goes on to quote the input
    // line after the reason.
    EXPECT_EQ(run.err.substr(at + where.size(), row.message.size()), row.message);
  }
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
  // Read without the escapes, the last field is "# pier, ""north""" with its outer quotes. The
  // field is wrapped because of the comma, and each quote inside it is doubled, so a CSV reader
  // gets the comment back as one field.
  EXPECT_TRUE(run.out.ends_with(",G03U0001.G1,\"# pier, \"\"north\"\"\"\n")) << run.out;
}

TEST_F(Cli, ByteOrderMarkAtTheStartIsSkipped) {
  // The three bytes are U+FEFF in UTF-8. The same bytes stand at the start of both lines of the
  // input, so one run shows the mark skipped on the first line and refused on the second.
  const std::string bom = "\xEF\xBB\xBF";
  dir_.Write("bom.txt", bom + "-77.3 31.1\n" + bom + "-77.3 31.1\n");
  for (const bool fromFile : {false, true}) {
    SCOPED_TRACE(fromFile ? "file" : "standard input");
    const ProgramRun run =
        fromFile
            ? Run({"height", "--dir", dir_.path(), "--input", dir_.Path("bom.txt")})
            : Run({"height", "--dir", dir_.path()}, bom + "-77.3 31.1\n" + bom + "-77.3 31.1\n");
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> lines = Split(run.out, '\n');
    ASSERT_EQ(lines.size(), 2u) << run.out;
    // "-77.3", a tab, "31.1" and a tab are 11 bytes. A mark left in place would shift this
    // beginning by three bytes.
    EXPECT_EQ(lines[0].substr(0, 11), "-77.3\t31.1\t") << lines[0];
    // Only at the very start: on a later line it is text.
    EXPECT_EQ(lines[1], "#! " + bom + "-77.3 31.1");
    EXPECT_NE(run.err.find("line 2: not a number"), std::string::npos) << run.err;
  }
  // A byte-order mark alone, or before a comment, leaves no position.
  const ProgramRun alone = Run({"height", "--dir", dir_.path()}, bom);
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
  // The first position lies in G03U0001.G1 and the last in wrap.g1. The second has no grid round
  // it, and the third lies inside hole.g1, whose cells are all the missing mark 32767. Being
  // inside a grid's edges is thus not enough to count as answered by it.
  const std::string input = "-77.3 31.1\n10 45\n5 52 100\n179 0\n";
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
  // The option must not change lines that a grid answers, so these are compared with the run that
  // did not have it.
  EXPECT_EQ(lines[0], answered[0]);
  EXPECT_EQ(lines[1], "#! 10 45");
  EXPECT_EQ(lines[2], "#! 5 52 100");
  EXPECT_EQ(lines[3], answered[3]);
  EXPECT_EQ(strict.err,
            "hovra height: line 2: no grid answers this position (--no-builtin): '10 45'\n"
            "hovra height: line 3: no grid answers this position (--no-builtin): '5 52 100'\n"
            "hovra height: 2 of 4 lines were bad\n");

  // One position given as arguments: answered by a grid, or refused.
  ProgramRun one = Run({"height", "--dir", dir_.path(), "--no-builtin", "-77.3", "31.1"});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out, lines[0] + "\n");
  // With a single position there is no line to mark: standard output stays empty and the message
  // has no line number, unlike the "#! " line of a batch.
  one = Run({"height", "--dir", dir_.path(), "--no-builtin", "5", "52"});
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(one.out, "");
  EXPECT_EQ(one.err, "hovra height: no grid answers this position (--no-builtin)\n");
}

TEST_F(Cli, OverlongLinesAreReportedAndSkipped) {
  // Input without line feeds is not held whole: a line of more than 1 MiB
  // before its line feed is marked wherever it lies in the blocks the input
  // is read in (1 MiB a thread), and the batch goes on after it.
  constexpr std::size_t kLimit = std::size_t{1} << 20;
  const std::string limitMessage = "longer than 1048576 bytes";
  // Four threads read blocks of 4 MiB, so a line of 2 MiB can lie whole inside one block. A check
  // made only when a line runs past its block would miss it, which is why the cases come with one
  // thread and with four.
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
    // Even the case without an overlong line ends with 1, since a line of letters x is no
    // position.
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> lines = Split(run.out, '\n');
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(c.lines));
    for (int line = 1; line <= c.lines; ++line) {
      const bool overlong =
          std::find(c.overlong.begin(), c.overlong.end(), line) != c.overlong.end();
      const std::string where = "line " + std::to_string(line) + ": ";
      EXPECT_EQ(Contains(run.err, where + limitMessage), overlong) << where << run.err;
      const std::string& out = lines[static_cast<std::size_t>(line - 1)];
      if (overlong) {
        // The output has the mark "#! ", 60 bytes of the line and "...", 66 in all. An overlong
        // line is not repeated in full, as other bad lines are.
        EXPECT_EQ(out.size(), 3u + 60 + 3) << where;
        EXPECT_TRUE(out.starts_with("#! ") && out.ends_with("...")) << where;
      } else if (out.starts_with("#! x")) {
        EXPECT_TRUE(Contains(run.err, where + "not a number")) << where;
        // Up to the limit a bad line does come back complete. The bound is kLimit - 1 letters
        // after the mark, because one of the two lines holds that many before its carriage return.
        EXPECT_GE(out.size(), 3 + kLimit - 1) << where << ": the whole line comes back";
      }
    }
  }
}

// With a third number a line has six fields: longitude, latitude, the height given, N, the
// converted height and the grid. The direction changes the fifth field alone; the height given and
// N keep their places.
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
  // The sum is formed from the library's full N and rounded once, to the three decimals asked for.
  // Field 3 is the same N rounded on its own.
  std::snprintf(expected, sizeof expected, "%.3f", 100.5 + n);
  EXPECT_EQ(fields[4], expected);
  std::snprintf(expected, sizeof expected, "%.3f", n);
  EXPECT_EQ(fields[3], expected);
  EXPECT_EQ(fields[5], "G03U0001.G1\n");
}

TEST_F(Cli, ThreadsGiveTheSameOutputAndMessages) {
  // Enough lines for several blocks of input, with bad lines among them.
  std::mt19937 random(9);
  // The area reaches past the region's edges on each side, so both the grid and the built-in model
  // answer some of the lines. At about 24 bytes a line the input is near 6 MB: several blocks for
  // one thread and more than one for four.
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
  // The outputs are compared inside EXPECT_TRUE because EXPECT_EQ would print megabytes of text
  // when they differ. The messages are few and may be shown.
  EXPECT_TRUE(one.out == four.out);
  EXPECT_EQ(one.err, four.err);
  EXPECT_NE(one.err.find("line 239353: not a number"), std::string::npos) << one.err.substr(0, 200);
}

TEST_F(Cli, GridsListsTheTable) {
  ProgramRun run = Run({"grids", "--dir", dir_.path(), "--format", "csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> lines = Split(run.out, '\n');
  // A header, the two grid files and the built-in model, which takes the slot after the grids. The
  // east edge of wrap.g1 is shown as -161 and not as 199, so a row's east may be smaller than its
  // west.
  ASSERT_EQ(lines.size(), 4u) << run.out;
  EXPECT_EQ(lines[0],
            "slot,name,kind,west,south,east,north,lon step,lat step,size,zones,description");
  EXPECT_EQ(lines[1], "0,G03U0001.G1,grid,-80,30,-72.75,34.75,0.25,0.25,30x20,4,Test region");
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
  // Equal offsets of a heading and the text below it show that the columns line up, without fixing
  // the widths of the columns between.
  EXPECT_EQ(rows[0].find("description"), rows[1].find("Test region"));
  // A description that gridfile.pm1 gives the built-in record is kept.
  dir_.Write("gridfile.pm1", std::string("G03U0001.G1>Test region\nbuilt_in geo>Fallback\n"));
  run = Run({"grids", "--dir", dir_.path(), "--format", "csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The description file is replaced between two runs. Its text takes the place of the model's own
  // description, while the model's size, edges and spacing stay what they were.
  EXPECT_NE(run.out.find("\n2,built_in geo,built-in,-180,-90,180,90,10,10,37x19,0,Fallback\n"),
            std::string::npos)
      << run.out;
}

TEST_F(Cli, GridsUsedListsTheGridsThatAnswered) {
  // Two of the three positions lie in the same grid, and it is listed once: a header and two rows.
  // The slots stay those of the full table, so the numbers go from 0 to 2 with the unused wrap.g1
  // left out.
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
  // A bad line gives status 1 but does not stop the listing: the grid that answered the good line
  // is still shown.
  EXPECT_EQ(run.status, 1);
  lines = Split(run.out, '\n');
  ASSERT_EQ(lines.size(), 2u) << run.out;
  EXPECT_EQ(lines[1].substr(0, 10), "1\twrap.g1\t");
  EXPECT_NE(run.err.find("line 2: not a number"), std::string::npos) << run.err;
}

TEST_F(Cli, ErrorsAndExitStatuses) {
  // `args` is the command line without the program, `message` a part of what it must say.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;  // expected in stderr; stdout must be empty
  };
  const std::string dir = dir_.path();
  dir_.MakeDir("a_directory");
  // Status 2 is for a command line that cannot be carried out as written, such as an unknown
  // option or a missing value. Status 1 is for one that was understood and then failed: a
  // coordinate that is no number or out of range, or a missing file. Names without a directory,
  // such as a.gtx, stand in cases of status 2, which are refused before those files matter. dir +
  // "name" needs path() to end in a slash. The fill 1e39 fits a double but not a float, whose
  // largest value is about 3.4e38.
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
      {{"import", "a.gtx", "a.grd", "--fill", "1e39"}, 2, "--fill needs a height"},
      {{"import", dir + "missing.gtx", dir + "a.grd"}, 1, "hovra import: "},
      {{"compress", "a.grd", "b.g1", "--zones", "0"}, 2, "--zones needs a whole number"},
      {{"compress", "a.grd", "b.g1", "--level", "9"}, 2, "unknown option '--level'"},
      {{"compress", dir + "missing.grd", dir + "b.g1"}, 1, "hovra compress: "},
      // An empty value is refused, never taken for the default.
      {{"height", "--dir=", "1", "2"}, 2, "option --dir has an empty value"},
      {{"height", "--dir", "", "1", "2"}, 2, "option --dir has an empty value"},
      {{"height", "--dir", dir, "--input="}, 2, "option --input has an empty value"},
      {{"height", "--dir", dir, "--format="}, 2, "option --format has an empty value"},
      {{"grids", "--dir", dir, "--used", "--input", ""}, 2, "option --input has an empty value"},
      {{"import", "a.gtx", "a.grd", "--region", "1", "", "3", "4"},
       2,
       "option --region: value 2 of 4 is empty"},
      {{"import", "a.gtx", "a.grd", "--fill="}, 2, "option --fill has an empty value"},
      {{"compress", "a.grd", "b.g1", "--zones="}, 2, "option --zones has an empty value"},
      {{"import", "", "a.grd"}, 2, "SRC and OUT must not be empty"},
      {{"compress", "a.grd", ""}, 2, "SRC and OUT must not be empty"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = Run(c.args);
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    EXPECT_EQ(run.status, c.status) << line << "\n" << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << line << "\n" << run.err;
    // Usage and errors go to standard error alone, so a script that reads the output does not take
    // them for data.
    EXPECT_EQ(run.out, "") << line;
  }
}

// Expands the tokens of an expected output: @N(lon,lat) the library's
// height there in the shortest form, @H(lon,lat,h) h - N, @R(lon,lat,H)
// H + N, @G(lon,lat) the answering grid's name.
std::string ExpandAnswers(
    const std::string& text,
    const std::function<std::pair<double, std::string>(double, double)>& expected) {
  // "@N(-77.3,31.1)" at offset 0 has its letter at 1 and its bracket at 2. The arguments start at
  // 3, `close` is 13, so 13 - 0 - 3 = 10 characters go to Split, and the search resumes at 14.
  // Text between the tokens is copied unchanged.
  std::string out;
  std::size_t at = 0;
  while (true) {
    const std::size_t token = text.find('@', at);
    // Where no further token follows, the rest is copied and the work is done. An '@' that is not
    // followed by a letter and '(' counts as this end too, so such an '@' must not stand before a
    // token in a template.
    if (token == std::string::npos || token + 2 >= text.size() || text[token + 2] != '(') {
      out += text.substr(at);
      return out;
    }
    out += text.substr(at, token - at);
    const std::size_t close = text.find(')', token);
    const std::vector<std::string> args = Split(text.substr(token + 3, close - token - 3), ',');
    const auto [height, grid] = expected(Number(args[0]), Number(args[1]));
    char number[64];
    const char kind = text[token + 1];
    if (kind == 'G') {
      out += grid;
    } else {
      // The third argument is read for H and R only, so N may come with two. With N = -30, H of
      // 100 is 130 and R of 100 is 70.
      const double value = kind == 'N'   ? height
                           : kind == 'H' ? Number(args[2]) - height
                                         : Number(args[2]) + height;
      // Without a precision, to_chars writes the fewest digits that read back as the same double,
      // which is what --decimals exact has to print. It adds no zero byte, so the end comes from
      // the pointer it returns; 64 characters are more than a double needs.
      out.append(number, std::to_chars(number, number + sizeof number, value).ptr);
    }
    at = close + 1;
  }
}

TEST_F(Cli, PointFilesAsUsersWriteThem) {
  // Each input file, the options it is read with, and the output expected,
  // every N the single-position answer at the position meant; a bad line
  // gives "#! " and the line, and `message` on standard error.
  struct Row {
    std::string what;
    std::vector<std::string> args;
    std::string input;
    std::string output;
    std::string message;  // "" for none
  };
  // The literal is cut after each mark because a hexadecimal escape takes in all hexadecimal
  // digits that follow: "\xB0" and "18" written together would be one escape. The value is 77 +
  // 18/60 degrees west, that is -77.3.
  const std::string dms =
      "77\xC2\xB0"
      "18\xE2\x80\xB2"
      "00\xE2\x80\xB3W";  // 77°18′00″W
  const std::string letters = "a hemisphere letter names the other axis than its field's";
  const std::string sixty = "minutes and seconds lie below 60";
  // The angles are chosen to come to short decimals: 77d18'36" is 77 + 18/60 + 36/3600 = 77.31,
  // and 31d06'18" is 31 + 0.1 + 0.005 = 31.105; 18.6 and 6.3 minutes give the same two. Output
  // keeps the input's spelling and order of fields and puts N, a converted height and the grid
  // after them. A column that --header has no name for is headed by its number, as in
  // "1\tlat\tlon".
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
       "Lon\tLAT\tid\tN\tgrid\n-77.3\t31.1\t7\t@N(-77.3,31.1)\t@G(-77.3,31.1)\n",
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
       {"--columns", "1,2"},
       "-77.3,31.1,\"a;b\"\"c\"\n",
       "-77.3\t31.1\ta;b\"c\t@N(-77.3,31.1)\t@G(-77.3,31.1)\n",
       ""},
      {"semicolons and a header, today's layout",
       {},
       "lon;lat\n-77.3;31.1\n\"-76.5\";33.25\n",
       "lon\tlat\tN\tgrid\n-77.3\t31.1\t@N(-77.3,31.1)\t@G(-77.3,31.1)\n"
       "-76.5\t33.25\t@N(-76.5,33.25)\t@G(-76.5,33.25)\n",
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
       "lon\tlat\tN\tgrid\n#! -77.3,31.1,5\n",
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
       "1\tlat\tlon\tN\tgrid\nx\t31.1\t-77.3\t@N(-77.3,31.1)\t@G(-77.3,31.1)\n",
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
      {"a sign and a letter", {}, "-77.3W 31.1\n", "#! -77.3W 31.1\n", "not a number"},
      {"fractional degrees before minutes",
       {},
       "77.5d18'W 31N\n",
       "#! 77.5d18'W 31N\n",
       "not a number"},
      {"a quote that does not close",
       {"--columns", "1,2"},
       "-77.3,31.1\n-77.3,\"31.1\n",
       "-77.3\t31.1\t@N(-77.3,31.1)\t@G(-77.3,31.1)\n#! -77.3,\"31.1\n",
       "a quote that does not close"},
  };
  // Expected is a member of the fixture, so the lambda carries `this` to let the free function
  // ExpandAnswers call it.
  const auto expected = [this](double lon, double lat) { return Expected(lon, lat); };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // ExpandAnswers writes heights in their shortest form, so the program has to be asked for the
    // same. An angle in minutes and seconds must then give the height of its decimal form to the
    // last digit.
    std::vector<std::string> args = {"height", "--dir", dir_.path(), "--decimals", "exact"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const ProgramRun run = Run(args, row.input);
    EXPECT_EQ(run.out, ExpandAnswers(row.output, expected));
    EXPECT_EQ(run.status, row.message.empty() ? 0 : 1) << run.err;
    if (row.message.empty()) {
      // Standard error can be required to be empty because all positions of the good rows lie in
      // the region's grid. A row answered by the built-in model would bring its warning.
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_TRUE(Contains(run.err, row.message)) << run.err;
    }
  }
}

TEST_F(Cli, PositionArgumentsTakeTheSameForms) {
  const auto expected = [this](double lon, double lat) { return Expected(lon, lat); };
  // Positions given as arguments follow the rules of a batch line. -77.3 begins with a dash and
  // must still be taken as a number, not as an option. The output keeps the order given: with
  // --latlon, or with a letter that marks the first value as a latitude, the latitude comes first.
  const struct {
    std::vector<std::string> args;
    std::string output;
  } rows[] = {
      {{"77.3W", "31.1N"}, "77.3W\t31.1N\t@N(-77.3,31.1)\t@G(-77.3,31.1)\n"},
      {{"--latlon", "31.1", "-77.3", "100"},
       "31.1\t-77.3\t100\t@N(-77.3,31.1)\t@H(-77.3,31.1,100)\t@G(-77.3,31.1)\n"},
      {{"31:06:18N", "77d18'36\"W"},
       "31:06:18N\t77d18'36\"W\t@N(-77.31,31.105)\t@G(-77.31,31.105)\n"},
      {{"--header", "--latlon", "31.1", "-77.3"},
       "lat\tlon\tN\tgrid\n31.1\t-77.3\t@N(-77.3,31.1)\t@G(-77.3,31.1)\n"},
  };
  for (const auto& row : rows) {
    std::vector<std::string> args = {"height", "--dir", dir_.path(), "--decimals", "exact"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    SCOPED_TRACE(row.output);
    const ProgramRun run = Run(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, ExpandAnswers(row.output, expected));
  }
  // The letter N on the first value makes it a latitude where a longitude is due, and the second
  // has no letter that would allow the two to change places.
  ProgramRun run = Run({"height", "--dir", dir_.path(), "31.1N", "-77.3"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.err, "hemisphere letter")) << run.err;
  run = Run({"height", "--dir", dir_.path(), "77d61'W", "31"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.err, "below 60")) << run.err;
}

TEST_F(Cli, ColumnsThatNameNoFieldAreRefused) {
  // The first two cases need the input's first line to be judged; the other four are refused for
  // the option's value, so their input is empty. Any status but 0 will do, as the message is what
  // tells the cases apart.
  for (const auto& [args, input, message] :
       {std::tuple<std::vector<std::string>, std::string, std::string>{
            {"--columns", "lon,lat"}, "x,y\n1,2\n", "the header line has no field 'lon'"},
        {{"--columns", "lon,lat", "--no-header"}, "lon,lat\n1,2\n", "needs a header line"},
        {{"--columns", "1"}, "", "--columns takes LON,LAT"},
        {{"--columns", "1,2,3,4"}, "", "--columns takes LON,LAT"},
        {{"--columns", "1,,2"}, "", "--columns takes LON,LAT"},
        {{"--separator", "pipe"}, "", "--separator takes"}}) {
    std::vector<std::string> all = {"height", "--dir", dir_.path()};
    all.insert(all.end(), args.begin(), args.end());
    SCOPED_TRACE(message);
    const ProgramRun run = Run(all, input);
    EXPECT_NE(run.status, 0);
    // Not even a header line may have been written before the refusal.
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(Contains(run.err, message)) << run.err;
  }
}

TEST_F(Cli, TheBuiltInModelIsNeverSilent) {
  const std::string warning =
      "hovra height: warning: the built-in model answered 2 positions: whole metres on a "
      "10-degree grid, tens of metres off\n";
  // No grid covers the first and the last position, and G03U0001.G1 answers the second, so the
  // warning counts 2 and not 3. It comes once for the whole batch and leaves the status at 0.
  const std::string batch = "10 45\n-77.3 31.1\n20 10\n";
  ProgramRun run = Run({"height", "--dir", dir_.path()}, batch);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, warning);
  EXPECT_EQ(Split(run.out, '\n').size(), 3u);
  // The exit status stays what the lines give.
  run = Run({"height", "--dir", dir_.path()}, batch + "x y\n");
  EXPECT_EQ(run.status, 1);
  // The added line is bad and so was answered by nothing: the count in the warning remains 2.
  EXPECT_TRUE(Contains(run.err, warning)) << run.err;
  run = Run({"height", "--dir", dir_.path(), "10", "45"});
  EXPECT_EQ(run.status, 0);
  // A single position gets the warning too, with the noun in the singular.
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
  const TempDir empty;
  // A name inside a directory that exists, where nothing was made.
  const std::string missing = empty.Path("missing");
  // HOVRA_GRID_DIR="$1", then the program with the remaining arguments.
  const auto runWith = [](const std::string& variable, std::vector<std::string> args) {
    // The variable's value becomes $1, and after the shift "$@" holds the command's own arguments.
    // exec puts the program in the shell's place, so the status and messages are the program's. An
    // assignment inside the script changes nothing for this process or for later runs.
    args.insert(args.begin(), variable);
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
    // The message names the variable and not --dir, which the user did not give. The other way
    // round, a wrong --dir below is reported under its own name even though the variable is wrong
    // too.
    EXPECT_TRUE(Contains(run.err, "HOVRA_GRID_DIR '" + missing + "' is not a directory"))
        << run.err;
    EXPECT_EQ(run.out, "");
  }
  // --dir wins, over a missing directory or a real one.
  for (const std::string& variable : {missing, empty.path()}) {
    run = runWith(variable, {"height", "--dir", dir_.path(), "-77.3", "31.1"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out.ends_with("\tG03U0001.G1\n")) << run.out;
  }
  run = runWith(missing, {"height", "--dir", missing, "1", "2"});
  EXPECT_TRUE(Contains(run.err, "--dir '" + missing + "' is not a directory")) << run.err;
  // Empty, it is not set.
  run = runWith("", {"height", "--quiet", "-77.3", "31.1"});
  EXPECT_EQ(run.status, 0) << run.err;
}

TEST_F(Cli, HelpAndVersion) {
  // Help that was asked for goes to standard output with status 0, while a call without a command
  // prints its usage as an error with status 2. A command with --help needs none of its other
  // arguments.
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
  // The grids are written here and not taken from the fixture's directory, so that a program
  // looking anywhere but beside its library finds other files. The library keeps its file name in
  // the copy, as that is the name the program asks the loader for.
  const TempDir install;
  WriteGrids(install);
  fs::copy_file(kCli, install.Path("hovra"));
  fs::copy_file(test::BuiltLibraryPath(),
                install.Path(fs::path(test::BuiltLibraryPath()).filename()));
  const std::string program = install.Path("hovra");
  // Run would start the program at kCli, so the copy is started by its own path, without --dir.
  ProgramRun run = test::RunProgram(program, {"grids", "--format", "csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\n0,G03U0001.G1,grid,"), std::string::npos) << run.out;
  run = test::RunProgram(program, {"height", "-77.3", "31.1"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\tG03U0001.G1\n"), std::string::npos) << run.out;
  run = test::RunProgram(program, {"height", "--help"});
  // The help states the directory in use, which for the copy is the one it was put in.
  EXPECT_NE(run.out.find(install.path()), std::string::npos) << run.out;
}

TEST(CliLimits, ImportReadsOnlyTheRegionOfAHugeGtx) {
  // A valid GTX of 3 x 2^29 nodes, 6 GiB of which only the region's heights
  // are written (the rest is a hole): 152 x 3 nodes are read and converted
  // within 256 MiB of address space.
  const TempDir dir;
  // 536870912 columns. The spacing of 360 / 2^29 degrees, about 6.7e-7, is exact in a double, and
  // the row spans the whole circle.
  constexpr std::int32_t kColumns = 1 << 29;
  constexpr double kSpacing = 360.0 / kColumns;
  std::vector<unsigned char> header = test::GtxBytes(
      test::GtxGeometry{0.0, 0.0, 1.0, kSpacing, 1, 1}, [](int, int) { return 0.f; });
  // The writer makes a grid of one node, and its single height of 4 bytes is cut off to leave the
  // 40-byte header: four doubles, then the number of rows at offset 32 and of columns at 36. These
  // two are overwritten below, since the writer would need every node to make them so.
  header.resize(40);
  const std::vector<unsigned char> rows = BigEndian(3), columns = BigEndian(kColumns);
  std::copy(rows.begin(), rows.end(), header.begin() + 32);
  std::copy(columns.begin(), columns.end(), header.begin() + 36);
  constexpr std::int64_t kFirst = 100000000;  // the region's first column
  std::vector<std::pair<std::uint64_t, std::vector<unsigned char>>> pieces = {{0, header}};
  for (std::int64_t row = 0; row < 3; ++row) {
    std::vector<unsigned char> heights;
    for (int col = 0; col < 152; ++col) {
      const float height = static_cast<float>(row * 10 + 0.5 + 0.01 * col);
      std::uint32_t bits;
      // The float's bits are copied into an integer, so that BigEndian can put them in the file's
      // byte order without changing the value.
      std::memcpy(&bits, &height, 4);
      const std::vector<unsigned char> bytes = BigEndian(bits);
      heights.insert(heights.end(), bytes.begin(), bytes.end());
    }
    // Heights start after the header and are stored row by row. Row 0 of the region begins at 40 +
    // 4 * 100000000 = 400000040, row 1 a further 2147483648 bytes on. The row is widened to 64
    // bits before the product, as these offsets do not fit 32 bits signed.
    pieces.push_back({40 + 4 * (static_cast<std::uint64_t>(row) * kColumns + kFirst), heights});
  }
  WriteSparse(dir.Path("huge.gtx"), 40 + 4 * 3 * static_cast<std::uint64_t>(kColumns), pieces);
  char west[32], east[32];
  // Seventeen digits bring a double back unchanged, and both products are exact, so the region's
  // edges fall on nodes. West is about 67.055 degrees; the last of 152 columns is 151 steps
  // further east.
  std::snprintf(west, sizeof west, "%.17g", kFirst * kSpacing);
  std::snprintf(east, sizeof east, "%.17g", (kFirst + 151) * kSpacing);
  const ProgramRun run = RunLimited(
      k256MiB, 120,
      {"import", dir.Path("huge.gtx"), dir.Path("out.grd"), "--region", west, "0", east, "2"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Contains(run.out, "152 x 3 nodes")) << run.out;
  const std::vector<unsigned char> out = test::ReadBytes(dir.Path("out.grd"));
  // The float grid has 4 * 152 + 8 = 616 bytes before its rows and 153 floats in each row, one
  // more than it has columns: 616 + 1836 = 2452 bytes.
  ASSERT_EQ(out.size(), 4u * 152 + 8 + 4u * 153 * 3);
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 152; ++col) {
      float height;
      std::memcpy(&height, out.data() + 4 * 152 + 8 + 4 * (row * 153 + col), 4);
      // The expected value is formed by the same expression as the one written, so equality is
      // exact. The output's floats are in the machine's own byte order and need no turning, unlike
      // the GTX file's.
      ASSERT_EQ(height, static_cast<float>(row * 10 + 0.5 + 0.01 * col)) << col << ", " << row;
    }
  }
}

// Values from a file that a loop once stepped through: a catalogued grid
// whose east edge is huge or infinite, whose longitude the table wraps; a
// one-node GTX whose spacing of 1e300 degrees the column selection took
// round the circle in steps of 3.6e-298. Each ends at once (status 124 is
// the timeout).
TEST(CliLimits, FileValuesNeverMakeALoopEndless) {
  const TempDir dir;
  // A directory of one grid file, wide.g1.
  const auto flat = [&](const std::string& name, const test::FixtureGeometry& g) {
    std::filesystem::create_directory(dir.Path(name));
    dir.Write(name + "/wide.g1", test::FlatGridBytes(g, 1.0f));
    return dir.Path(name);
  };
  // With 24 columns the east edge is 23 steps from 0. Steps of 1e20 put it at 2.3e21, where
  // neighbouring doubles lie 262144 apart: taking 360 from it changes nothing, and a loop that
  // wraps by subtraction would not end. Steps of 3e38 give 6.9e39, beyond a float, so that edge is
  // infinite.
  const std::string huge = flat("huge", {24, 10, 0.0f, 1e20f, 0.0f, 1.0f});
  const std::string endless = flat("endless", {24, 10, 0.0f, 3e38f, 0.0f, 1.0f});
  const std::vector<unsigned char> gtx = test::GtxBytes(
      test::GtxGeometry{45.0, 20.0, 1e300, 1e300, 1, 1}, [](int, int) { return 1.f; });
  // The 40-byte header and one height.
  ASSERT_EQ(gtx.size(), 44u);
  dir.Write("one.gtx", gtx);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    const char* text;  // in the output or the messages
  };
  const Case cases[] = {
      {"an east edge of 2.3e21",
       {"grids", "--dir", huge, "--format", "csv"},
       0,
       "0,wide.g1,grid,0,0,"},
      {"an infinite east edge", {"grids", "--dir", endless, "--format", "csv"}, 0, ",inf,"},
      {"a GTX spacing of 1e300 degrees",
       {"import", dir.Path("one.gtx"), dir.Path("out.grd"), "--region", "20", "45", "21", "45.5"},
       1,
       "spacings 1e+300 (latitude) and 1e+300 (longitude)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A loop without end would be stopped after 20 seconds and give 124, which none of the cases
    // expects. The text is looked for in both streams, as a listing goes to one and an error to
    // the other.
    const ProgramRun run = RunLimited(k256MiB, 20, c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_TRUE(Contains(run.out + run.err, c.text)) << run.out << run.err;
  }
}

TEST(CliLimits, AHeaderClaimingBillionsOfColumnsCostsWhatTheFileHolds) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "needs an address-space limit, which AddressSanitizer's builds cannot take";
#endif
  // A sparse 8 GiB grid file whose header claims 2^31 - 1 columns of 3 rows,
  // more cells than it holds: within 256 MiB the lookup is answered (by the
  // built-in model, as every node of the grid reads as missing) and the
  // table lists the grid and what it lacks.
  const TempDir dir;
  const TempDir empty;
  std::vector<unsigned char> prefix = test::ZonedGridBytes(test::SingleZoneGrid(
      {24, 3, 0.0f, 1e-7f, 0.0f, 1.0f}, 5.0f, [](int, int) { return std::int16_t{0}; }));
  // The writer made a file for 24 columns, whose zone count stands at 4 * 24 + 8 = 104. The first
  // 96 bytes are kept, the number of columns at offset 64 is replaced, and the zone count is
  // written anew where the larger number puts it.
  prefix.resize(96);
  test::PutI32(prefix, 64, 2147483647);
  // 4 * 2147483647 + 8 = 8589934596, formed in 64 bits. This is 4 bytes past 8 GiB, so writing the
  // 12 bytes of the zone block lengthens the file a little, and it ends right after them.
  const std::uint64_t zoneCountAt = 4 * std::uint64_t{2147483647} + 8;
  std::vector<unsigned char> zones(12, 0);
  test::PutI32(zones, 0, 1);
  test::PutF32(zones, 4, 5.0f);
  WriteSparse(dir.Path("G03U0001.G1"), std::uint64_t{8} << 30, {{0, prefix}, {zoneCountAt, zones}});
  const ProgramRun height =
      RunLimited(k256MiB, 120, {"height", "--dir", dir.path(), "--quiet", "10", "1"});
  ASSERT_EQ(height.status, 0) << height.err;
  // The same question put to an empty directory gives what the built-in model alone says. Only
  // standard output is compared, as this second run is not quiet and gives the warning.
  EXPECT_EQ(height.out, test::RunProgram(kCli, {"height", "--dir", empty.path(), "10", "1"}).out);
  const ProgramRun grids = RunLimited(k256MiB, 120, {"grids", "--dir", dir.path()});
  ASSERT_EQ(grids.status, 0) << grids.err;
  EXPECT_TRUE(Contains(grids.out, "0     G03U0001.G1   grid")) << grids.out;
  EXPECT_TRUE(Contains(grids.out, "2147483647x3")) << grids.out;
  EXPECT_TRUE(Contains(grids.out, "every node reads as missing")) << grids.out;
}

TEST(CliLimits, MemoryRunningOutIsAMessage) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "needs an address-space limit, which AddressSanitizer's builds cannot take";
#endif
  // 256 threads read the batch in blocks of 256 MiB.
  const TempDir dir;
  // The blocks alone would take the whole address space allowed, so the allocation fails however
  // little the program uses besides. Their size follows from --threads and not from the input,
  // which is why one short line is enough.
  const ProgramRun run =
      RunLimited(k256MiB, 60, {"height", "--dir", dir.path(), "--threads", "256"}, "1 2\n");
  EXPECT_EQ(run.status, 1) << run.err;
  // Nothing but this line may appear: the failure must arrive as an error of the command, not as
  // an abort with the runtime's own text.
  EXPECT_EQ(run.err, "hovra height: out of memory\n");
}

TEST(CliFiles, OutputsMustBeRegularFilesOrAbsent) {
  // Whatever is at OUT that is not a regular file stays as it is, with
  // --force or without, and nothing else is left in its directory.
  const TempDir dir;
  WriteConversionSources(dir);
  // `type` is what must still be there afterwards and `message` how the program has to name it.
  struct Target {
    const char* name;
    mode_t type;
    const char* message;
  } targets[] = {
      {"device", S_IFCHR, "is a character device"},
      {"fifo", S_IFIFO, "is a FIFO"},
      {"socket", S_IFSOCK, "is a socket"},
      {"folder", S_IFDIR, "is a directory"},
      {"dangling", S_IFLNK, "is a symbolic link to nothing"},
  };
  const bool device = MakeCharDevice(dir.Path("device"), 1, 3);
  ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0600), 0);
  ASSERT_TRUE(MakeSocket(dir.Path("socket")));
  dir.MakeDir("folder");
  ASSERT_EQ(symlink(dir.Path("nowhere").c_str(), dir.Path("dangling").c_str()), 0);
  // Counted once all the targets exist and before the first run. Comparing with it after each run
  // finds a staging or scratch file left behind, whatever its name.
  const std::size_t entries = std::distance(std::filesystem::directory_iterator(dir.path()), {});
  for (const Target& target : targets) {
    if (target.type == S_IFCHR && !device) continue;  // mknod needs root
    for (const char* command : {"import", "compress"}) {
      for (const bool force : {false, true}) {
        SCOPED_TRACE(std::string(command) + " onto " + target.name + (force ? " --force" : ""));
        std::vector<std::string> args = {
            command, dir.Path(std::string(command) == "import" ? "src.gtx" : "src.grd"),
            dir.Path(target.name)};
        if (force) args.push_back("--force");
        // The targets' names are no grid names.
        if (std::string(command) == "compress") args.push_back("--any-name");
        // The program runs inside the test's directory, so scratch files made in the current
        // directory are counted as well. The lambda puts the directory before the arguments; the
        // script uses it as $1 and shifts it away.
        const ProgramRun run = RunShell("cd \"$1\" && shift && exec \"$0\" \"$@\"", [&] {
          std::vector<std::string> a = {dir.path()};
          a.insert(a.end(), args.begin(), args.end());
          return a;
        }());
        EXPECT_EQ(run.status, 1);
        // The path goes before the reason, so the message must be about OUT and not about the
        // source.
        EXPECT_TRUE(Contains(run.err, dir.Path(target.name) + ": " + target.message)) << run.err;
        EXPECT_EQ(TypeOf(dir.Path(target.name)), target.type);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), entries);
      }
    }
  }
  // A link to a regular file is replaced, as a regular file is, with --force.
  dir.Write("real.grd", std::string("old"));
  ASSERT_EQ(symlink(dir.Path("real.grd").c_str(), dir.Path("link.grd").c_str()), 0);
  const ProgramRun linked =
      test::RunProgram(kCli, {"import", dir.Path("src.gtx"), dir.Path("link.grd"), "--force"});
  EXPECT_EQ(linked.status, 0) << linked.err;
  // TypeOf does not follow links, so a regular file here means that the link itself was replaced.
  // Had the program written through it, this would still be a link.
  EXPECT_EQ(TypeOf(dir.Path("link.grd")), S_IFREG);
}

TEST(CliFiles, InputsMustBeRegularFilesAndNeverBlock) {
  // A FIFO with no writer would block an open for reading for ever.
  const TempDir dir;
  WriteConversionSources(dir);
  ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0600), 0);
  const bool device = MakeCharDevice(dir.Path("device"), 1, 3);
  dir.MakeDir("folder");
  for (const char* input : {"fifo", "device", "folder"}) {
    if (std::string(input) == "device" && !device) continue;  // mknod needs root
    const std::string path = dir.Path(input);
    // These are the four ways a command reads a file named by the user. The sources of import and
    // compress are given first and an OUT that does not exist second, so the refusal can come from
    // the input alone.
    for (const std::vector<std::string>& args : {
             std::vector<std::string>{"import", path, dir.Path("out.grd")},
             std::vector<std::string>{"compress", path, dir.Path("out.g1")},
             std::vector<std::string>{"height", "--dir", dir.path(), "--input", path},
             std::vector<std::string>{"grids", "--dir", dir.path(), "--used", "--input", path},
         }) {
      SCOPED_TRACE(args[0] + " from " + input);
      // An open that waited for a writer would be cut off after 10 seconds with status 124, so a
      // hang becomes a failed comparison and does not stop the tests.
      const ProgramRun run = RunLimited(k256MiB, 10, args);
      EXPECT_EQ(run.status, 1) << run.err;
      EXPECT_TRUE(Contains(run.err, path)) << run.err;
      EXPECT_TRUE(Contains(run.err, "not a regular file")) << run.err;
    }
  }
  // A refused source must not leave an output, not even an empty one.
  EXPECT_FALSE(test::FileExists(dir.Path("out.grd")));
  EXPECT_FALSE(test::FileExists(dir.Path("out.g1")));
}

TEST(CliFiles, AFailedWriteOfAReportOrTheHelpIsAnError) {
  // Standard output is a device of the test's own that takes no byte (as
  // /dev/full): the program says so and exits with 1.
  const TempDir dir;
  WriteConversionSources(dir);
  if (!MakeCharDevice(dir.Path("full"), 1, 7)) GTEST_SKIP() << "mknod needs root";
  // The messages for import and compress add that OUT is written: the conversion was complete
  // before its report failed, and a user must know that the file is there although the status is
  // 1.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--help"}, "hovra: error writing the help: No space left on device"},
      {{"--version"}, "hovra: error writing the version: No space left on device"},
      {{"import", "--help"}, "hovra import: error writing the output: No space left on device"},
      {{"height", "--dir", dir.path(), "1", "2"}, "hovra height: error writing the output"},
      {{"grids", "--dir", dir.path()}, "hovra grids: error writing the output"},
      {{"import", dir.Path("src.gtx"), dir.Path("new.grd")},
       "hovra import: error writing the report (" + dir.Path("new.grd") +
           " is written): No space left on device"},
      {{"compress", dir.Path("src.grd"), dir.Path("new.g1")},
       "hovra compress: error writing the report (" + dir.Path("new.g1") +
           " is written): No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    std::vector<std::string> args = {dir.Path("full"), dir.path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProgramRun run =
        RunShell("out=\"$1\"; cd \"$2\" && shift 2 && exec \"$0\" \"$@\" >\"$out\"", args);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
  }
  // The device is still a device: the failed writes did not replace it by a file.
  EXPECT_EQ(TypeOf(dir.Path("full")), S_IFCHR);
}

// `lines` positions in the region of WriteGrids, one a line: an output far
// beyond what a pipe holds.
std::string ManyPositions(int lines) {
  // Longitudes run from -79 to -73.05 and latitudes from 30 to 34.4, inside the region's grid, so
  // the built-in model gives no warning and standard error can be compared with nothing. An input
  // line has 21 bytes, so 200000 of them make 4.2 MB.
  std::string text;
  for (int i = 0; i < lines; ++i) {
    text += std::to_string(-79.0 + 0.05 * (i % 120)) + " " + std::to_string(30.0 + 0.1 * (i % 45)) +
            "\n";
  }
  return text;
}

// How the program ended when run directly, standard output the write end of
// a pipe whose read end is already closed (every write fails with EPIPE, or
// raises SIGPIPE), SIGPIPE at its default as a shell leaves it: "exit N" or
// "signal N"; what it wrote on standard error goes to `err`.
std::string RunIntoClosedPipe(const std::vector<std::string>& args, const TempDir& dir,
                              std::string& err) {
  int ends[2];
  if (pipe(ends) != 0) return "no pipe";
  // Closing the read end before the program starts makes its first write fail, however short. With
  // a reader that closes later, a small output could still fit into the pipe and the run would
  // succeed.
  close(ends[0]);
  dir.Write("empty", std::string());
  // The actions are carried out in the child in this order: an empty file as standard input, the
  // pipe put on 1 before its first descriptor is closed, and a file for standard error. A file
  // needs no reader while the child runs, so the parent can simply wait.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, dir.Path("empty").c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  posix_spawn_file_actions_addclose(&actions, ends[1]);
  posix_spawn_file_actions_addopen(&actions, 2, dir.Path("err").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A signal that is ignored stays ignored across an exec. Setting SIGPIPE to its default in the
  // child makes the result independent of how the test program itself was started.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  // posix_spawn wants pointers to non-const characters and a null pointer at the end. The pointers
  // lead into kCli and `args`, which outlive the call.
  std::vector<char*> argv = {const_cast<char*>(kCli.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, kCli.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(ends[1]);
  int raw = 0;
  // posix_spawn returns its error and leaves `pid` unset on failure. The order of the two
  // conditions keeps waitpid from being called with -1, which would wait for any child.
  if (spawned != 0 || waitpid(pid, &raw, 0) != pid) return "not run";
  const std::vector<unsigned char> bytes = test::ReadBytes(dir.Path("err"));
  err.assign(bytes.begin(), bytes.end());
  // A status of 141 may be a program's own exit or, in a shell's report, death by SIGPIPE. The
  // wait status tells them apart, so both are spelled out.
  if (WIFSIGNALED(raw)) return "signal " + std::to_string(WTERMSIG(raw));
  return "exit " + std::to_string(WEXITSTATUS(raw));
}

TEST(CliFiles, AClosedOutputPipeEndsTheCommandQuietly) {
  const TempDir dir;
  WriteGrids(dir);
  WriteConversionSources(dir);
  dir.Write("many.txt", ManyPositions(200000));
  const std::string d = dir.path();

  // As a user meets it, SIGPIPE at its default and ignored (as a parent may
  // leave it): the batch's first line, nothing on standard error, 141.
  for (const char* signals : {"", "trap '' PIPE; "}) {
    SCOPED_TRACE(signals);
    // A pipeline's status is that of its last command, here head, so the program's own is written
    // to a file from inside the braces. The file's path is $1 and is shifted away first. head
    // leaves after one line, long before the program has written all its output.
    const ProgramRun head = RunShell(
        std::string(signals) + "s=\"$1\"; shift; { \"$0\" \"$@\"; echo $? >\"$s\"; } | head -n 1",
        {dir.Path("status"), "height", "--dir", d, "--input", dir.Path("many.txt")});
    EXPECT_EQ(head.status, 0);
    EXPECT_EQ(std::count(head.out.begin(), head.out.end(), '\n'), 1) << head.out;
    EXPECT_EQ(head.err, "");
    // 128 + 13, the number of SIGPIPE: the value a shell shows for a program that the signal
    // ended. A caller sees the same status whether the signal was at its default or ignored.
    EXPECT_EQ(test::ReadBytes(dir.Path("status")),
              (std::vector<unsigned char>{'1', '4', '1', '\n'}));
  }

  // Whatever the command writes, it ends by its own exit, not by the signal.
  const std::vector<std::string> cases[] = {
      {"height", "--dir", d, "-77.3", "31.1"},
      {"height", "--dir", d, "--input", dir.Path("many.txt")},
      {"height", "--dir", d, "--threads", "4", "--input", dir.Path("many.txt")},
      {"grids", "--dir", d},
      {"--help"},
      {"--version"},
      {"import", dir.Path("src.gtx"), dir.Path("new.grd")},
  };
  for (const std::vector<std::string>& c : cases) {
    SCOPED_TRACE(c[0] + (c.size() > 3 ? " " + c[3] : ""));
    std::string err;
    // In a shell, death by the signal would also read as 141. This run sees the difference, and
    // "signal 13" would fail it. Short outputs such as the version are among the cases because
    // they may first be written when the program ends.
    EXPECT_EQ(RunIntoClosedPipe(c, dir, err), "exit 141");
    EXPECT_EQ(err, "");
  }
  EXPECT_TRUE(test::FileExists(dir.Path("new.grd")));  // the report alone was lost
}

TEST(CliFiles, AFailedReadOfTheInputGivesItsReason) {
  // Standard input a directory: the read fails with EISDIR.
  const TempDir dir;
  WriteGrids(dir);
  for (const std::vector<std::string>& c : {std::vector<std::string>{"height", "--dir", dir.path()},
                                            {"grids", "--dir", dir.path(), "--used"}}) {
    SCOPED_TRACE(c[0]);
    std::vector<std::string> args = {dir.path()};
    args.insert(args.end(), c.begin(), c.end());
    // The shell can open a directory for reading, so the program starts normally and it is the
    // first read that fails. Opening by name with --input takes another path, which refuses a
    // directory beforehand.
    const ProgramRun run = RunShell("d=\"$1\"; shift; exec \"$0\" \"$@\" <\"$d\"", args);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.err, "hovra " + c[0] + ": error reading the input: Is a directory"))
        << run.err;
  }
}

TEST(CliFiles, AFullFileSystemUnderTheOutputIsAnErrorWithItsReason) {
  const TempDir dir;
  WriteGrids(dir);
  dir.Write("many.txt", ManyPositions(20000));
  // 64 KiB against 20000 positions of 21 bytes, more than 400 KB before any height is added, so
  // the batch fails after some of its output has been written.
  const test::SmallTmpfs full(64 * 1024);
  if (!full.mounted()) GTEST_SKIP() << full.why();
  const std::string d = dir.path();
  const auto runInto = [&](const std::string& out, std::vector<std::string> c) {
    // The output's path goes first, for the script to save as $1 and shift away before it
    // redirects the program's output there.
    c.insert(c.begin(), full.Path(out));
    return RunShell("o=\"$1\"; shift; exec \"$0\" \"$@\" >\"$o\"", c);
  };
  // A batch that fills the file system part of the way through.
  ProgramRun run = runInto("batch.txt", {"height", "--dir", d, "--input", dir.Path("many.txt")});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.err, "hovra height: error writing the output: No space left on device"))
      << run.err;
  // The file left by the batch may not use the last bytes. With the rest filled as well, an output
  // of a single line also finds no room.
  ASSERT_TRUE(full.Fill("filler"));
  const struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"height", "--dir", d, "--threads", "3", "--input", dir.Path("many.txt")},
       "hovra height: error writing the output: No space left on device"},
      {{"height", "--dir", d, "-77.3", "31.1"},
       "hovra height: error writing the output: No space left on device"},
      {{"grids", "--dir", d}, "hovra grids: error writing the output: No space left on device"},
      {{"--help"}, "hovra: error writing the help: No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    run = runInto("out.txt", c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
  }
}

TEST(CliFiles, TwoCompressionsToOneNewOutputLeaveOneWhole) {
  // Started together, both find OUT absent; the one that ends later must not
  // replace the other's file, whichever it is. The file is the library's
  // conversion, whole.
  const TempDir dir;
  // Waves with up to a metre of noise on 90000 nodes. The generator is captured by reference, so
  // each node gets the next value and not the same one again.
  std::mt19937 random(3);
  dir.Write("src.grd", test::FloatGridBytes(test::MakeFloatGrid(
                           {300, 300, 0.0f, 0.1f, 0.0f, 0.1f}, [&](int col, int row) {
                             return static_cast<float>(20.0 * std::sin(col * 0.05) +
                                                       5.0 * std::cos(row * 0.07) +
                                                       (random() % 1000) * 0.001);
                           })));
  // Both runs start in the background and each is waited for by its own process number, which
  // gives two separate statuses. The messages are collected in files, shown and removed, so that
  // they neither mix nor count among the files at the end.
  const ProgramRun run = RunShell(
      "cd \"$1\" || exit 9\n"
      "\"$0\" compress src.grd out.g1 >/dev/null 2>a.err & a=$!\n"
      "\"$0\" compress src.grd out.g1 >/dev/null 2>b.err & b=$!\n"
      "wait $a; sa=$?; wait $b; sb=$?; echo \"$sa $sb\"; cat a.err b.err >&2; rm a.err b.err",
      {dir.path()});
  // One run must succeed and the other fail, in either order. The second may start after the first
  // has finished or notice its file only at the end; the two messages accepted below stand for
  // these two courses.
  ASSERT_TRUE(run.out == "0 1\n" || run.out == "1 0\n") << run.out << run.err;
  EXPECT_TRUE(Contains(run.err, "out.g1: exists; give --force to replace it") ||
              Contains(run.err, "out.g1: a file appeared there while this run wrote it"))
      << run.err;
  const ProgramRun again =
      test::RunProgram(kCli, {"compress", dir.Path("src.grd"), dir.Path("again.g1")});
  ASSERT_EQ(again.status, 0) << again.err;
  // Equality with a conversion made alone shows that the file is the whole work of one run and not
  // a mixture. Compared inside EXPECT_TRUE, so a difference does not print the bytes.
  EXPECT_TRUE(test::ReadBytes(dir.Path("out.g1")) == test::ReadBytes(dir.Path("again.g1")));
  // src.grd, out.g1 and again.g1: the run that lost has removed its own files.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);
}

TEST(CliFiles, CompressRefusesHeightsThatAreNotFiniteAndSeparatesASteppedEdge) {
  // As a user runs it: sources the range check alone would let through with
  // infinite or NaN bases, and a step only n = C + 1 holds.
  struct Case {
    const char* what;
    std::function<float(int, int)> height;
    int status;
    std::string expected;  // in stderr for a failure, stdout otherwise
  } cases[] = {
      {"all NaN", [](int, int) { return NAN; }, 1,
       "the node at column 0, row 0 (longitude 0, latitude 40) has the height nan"},
      {"all infinite", [](int, int) { return INFINITY; }, 1, "has the height inf"},
      {"one infinite node", [](int c, int r) { return c == 4 && r == 2 ? INFINITY : 3.0f; }, 1,
       "the node at column 4, row 2 (longitude 2, latitude 41)"},
      {"a 7 m step before the last column", [](int c, int) { return c == 29 ? 8.0f : 1.0f; }, 0,
       "zones: n = 31 per axis"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A directory for each case, so the entries counted at its end belong to this run alone.
    const TempDir dir;
    dir.Write("src.grd", test::FloatGridBytes(
                             test::MakeFloatGrid({30, 8, 0.0f, 0.5f, 40.0f, 0.5f}, c.height)));
    const ProgramRun run =
        RunShell("cd \"$1\" && exec \"$0\" compress src.grd out.g1", {dir.path()});
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_TRUE(Contains(c.status == 0 ? run.out : run.err, c.expected)) << run.out << run.err;
    EXPECT_EQ(test::FileExists(dir.Path("out.g1")), c.status == 0);
    // The source and the output after a success, the source alone after a failure. The program
    // runs in this directory, so scratch files would be counted too.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}),
              c.status == 0 ? 2 : 1);
  }
}

TEST(CliFiles, AFileSystemThatRefusesOutSaysWhyNamingOut) {
  // Import and compress onto a file system too small for OUT, and one that
  // is read-only: the message names OUT, never its staging file, with the
  // system's reason, and nothing is left there.
  const TempDir dir;
  // The same heights go into both sources. Converted to a float grid, 100 by 100 nodes take 4 *
  // 100 + 8 + 4 * 101 * 100 = 40808 bytes, more than the 16384 the small file system has.
  const auto height = [](int col, int row) { return 10.0f + 0.01f * col + 0.37f * row; };
  dir.Write("src.gtx", test::GtxBytes(test::GtxGeometry{40.0, 0.0, 0.01, 0.01, 100, 100}, height));
  dir.Write("src.grd", test::FloatGridBytes(
                           test::MakeFloatGrid({100, 100, 0.0f, 0.01f, 40.0f, 0.01f}, height)));
  const test::SmallTmpfs full(dir.Path("full"), 16 * 1024);
  if (!full.mounted()) GTEST_SKIP() << full.why();
  test::SmallTmpfs frozen(dir.Path("frozen"), 16 * 1024);
  // The file system is mounted writable and then made read-only. Here OUT's staging file cannot
  // even be created, whereas on the full one creation succeeds and a later write fails, so the two
  // give different messages.
  ASSERT_TRUE(frozen.MakeReadOnly()) << frozen.why();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  for (const Case& c : {
           Case{{"import", dir.Path("src.gtx"), dir.Path("full/out.grd")},
                "full/out.grd: write failed (No space left on device)"},
           Case{{"compress", dir.Path("src.grd"), dir.Path("full/out.g1"), "--zones", "1"},
                "full/out.g1: a write to the output failed (No space left on device)"},
           Case{{"import", dir.Path("src.gtx"), dir.Path("frozen/out.grd")},
                "frozen/out.grd: cannot create a file in its directory (Read-only file system)"},
           Case{{"compress", dir.Path("src.grd"), dir.Path("frozen/out.g1")},
                "frozen/out.g1: cannot create a file in its directory (Read-only file system)"},
       }) {
    SCOPED_TRACE(c.args[2]);
    const ProgramRun run = test::RunProgram(kCli, c.args);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
    // Staging files have ".hovra-" in their names. A user did not choose such a name and could not
    // find the file afterwards, so it must not be what the message shows.
    EXPECT_FALSE(Contains(run.err, ".hovra-")) << run.err;
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path("full")), {}), 0);
}

// An open of `path` holding an exclusive open-file-description lock on it, as
// a live run holds its staging file; -1 when it cannot be taken.
int HoldLock(const std::string& path) {
  // The lock belongs to this open of the file and not to the process, so it counts against any
  // other open and ends when the descriptor is closed; the caller must keep it open as long as the
  // file is to look held. Start and length stay 0, which covers the whole file. A write lock needs
  // a descriptor open for writing, and F_OFD_SETLK returns at once when another holds the lock.
  const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (fd >= 0 && fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST(CliFiles, OnlyLeftoversThatNoRunHoldsAreRemoved) {
  // The next conversion removes this OUT's staging files that no run holds a
  // lock on, whatever pid their names give (a run in another pid namespace
  // may have any), and the scratch files in the current directory whose
  // process has ended; only regular files of this user.
  const TempDir dir;
  WriteConversionSources(dir);
  // A child that has ended and been waited for gives a process number that no longer belongs to a
  // process. It leaves by _exit, so that it runs none of the exit handlers it shares with the test
  // program.
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  const std::string gone = std::to_string(child);
  const std::string live = std::to_string(getpid());
  // For process 123 and serial 1 the name is .out.grd.hovra-123-1.part.grd: OUT's own name, the
  // process, a serial number and OUT's ending. The serial keeps the cases below apart.
  const auto staging = [&](const std::string& pid, int serial) {
    return ".out.grd.hovra-" + pid + "-" + std::to_string(serial) + ".part.grd";
  };
  struct Leftover {
    std::string name;
    bool removed;
  };
  // `removed` is the state after the import; the compression further down removes more. The lock
  // decides about staging files and the process about scratch files, so the live process number
  // protects hovra-<live>-1.tmp but not the staging file with serial 2.
  const std::vector<Leftover> leftovers = {
      {staging(gone, 1), true},   // nobody holds it
      {staging(live, 2), true},   // nobody holds it, though a process has that pid
      {staging(gone, 3), false},  // held by a live run, though its pid has ended
      {staging(gone, 4), false},  // another user's
      {".other.g1.hovra-" + gone + "-1.part.g1", false},  // another OUT's
      {".out.grd.hovra-" + gone + "-1.part", false},      // not of OUT's form
      {"hovra-" + gone + "-2.tmp", false},                // import makes no scratch files
      {"hovra-" + live + "-1.tmp", false},                // its process lives
      {"hovra-x-1.tmp", false},                           // not a scratch name
  };
  for (const Leftover& file : leftovers) dir.Write(file.name, std::string("cut short"));
  // It has a staging file's name and no lock, and stays because it is a directory.
  dir.MakeDir(staging(gone, 5));
  const int held = HoldLock(dir.Path(staging(gone, 3)));
  ASSERT_GE(held, 0) << std::strerror(errno);
  const passwd* nobody = getpwnam("nobody");
  // The group is left as it is by -1. Without the right to give files away, the file with serial 4
  // remains this user's, unlocked, and would rightly be removed; the loop below passes over it in
  // that case.
  const bool chowned =
      nobody != nullptr && chown(dir.Path(staging(gone, 4)).c_str(), nobody->pw_uid, -1) == 0;
  const ProgramRun import =
      RunShell("cd \"$1\" && exec \"$0\" import src.gtx out.grd", {dir.path()});
  ASSERT_EQ(import.status, 0) << import.err;
  EXPECT_TRUE(Contains(import.err, "hovra import: removed " + staging(gone, 1) +
                                       ", left by process " + gone + ", which no longer holds it"))
      << import.err;
  for (const Leftover& file : leftovers) {
    if (file.name == staging(gone, 4) && !chowned) continue;
    EXPECT_EQ(test::FileExists(dir.Path(file.name)), !file.removed) << file.name;
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path(staging(gone, 5))));
  // This also gives up the lock. The file stays through the compression all the same, now because
  // it belongs to another OUT.
  close(held);
  // Compress removes the scratch file of the ended process, and the staging
  // files of its own OUT only.
  dir.Write(".out.g1.hovra-" + gone + "-1.part.g1", std::string("cut short"));
  const ProgramRun compress =
      RunShell("cd \"$1\" && exec \"$0\" compress src.grd out.g1", {dir.path()});
  ASSERT_EQ(compress.status, 0) << compress.err;
  EXPECT_TRUE(Contains(compress.err, "hovra compress: removed hovra-" + gone +
                                         "-2.tmp, left by process " + gone + ", which has ended"))
      << compress.err;
  EXPECT_FALSE(test::FileExists(dir.Path("hovra-" + gone + "-2.tmp")));
  EXPECT_FALSE(test::FileExists(dir.Path(".out.g1.hovra-" + gone + "-1.part.g1")));
  EXPECT_TRUE(test::FileExists(dir.Path(staging(gone, 3)))) << "another OUT's";
  EXPECT_TRUE(test::FileExists(dir.Path("hovra-" + live + "-1.tmp")));
  // Placed last, so that everything else has been checked before the test is reported as skipped
  // for the one case it could not set up.
  if (!chowned) GTEST_SKIP() << "cannot give a file to the user nobody (not root)";
}

TEST_F(Cli, TextFromFilesIsEscapedOnATerminalAndInMessages) {
  const std::string title = "\x1b]0;owned\x07";  // sets a terminal's title
  dir_.Write("gridfile.pm1", "G03U0001.G1>" + title + "red\x1b[31m\n");
  // On a terminal (a pseudo-terminal of the test's own) the description's
  // control characters arrive as text.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slavePath = ptsname(master);
  const int slave = open(slavePath.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  termios raw;
  tcgetattr(slave, &raw);
  // Raw mode passes bytes through unaltered. With a terminal's usual settings line feeds would be
  // turned into other bytes on the way, and what is read from the master would not be just what
  // the program wrote.
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  const ProgramRun shown =
      RunShell("exec \"$0\" grids --dir \"$1\" >\"$2\"", {dir_.path(), slavePath});
  EXPECT_EQ(shown.status, 0) << shown.err;
  // The test holds the slave open itself, so a blocking read would wait for more once all has been
  // read. Without blocking, the loop ends when read returns -1. The program has finished by then,
  // so its table must fit into the terminal's buffer.
  fcntl(master, F_SETFL, O_NONBLOCK);
  std::string screen;
  char buffer[4096];
  for (ssize_t got; (got = read(master, buffer, sizeof buffer)) > 0;) screen.append(buffer, got);
  close(slave);
  close(master);
  EXPECT_TRUE(Contains(screen, "\\x1B]0;owned\\x07red\\x1B[31m")) << screen;
  // No escape byte at all may arrive, so an escaped copy beside a raw one would still fail.
  EXPECT_FALSE(Contains(screen, "\x1b")) << screen;
  // Into a file the description goes as it is: it is data.
  const ProgramRun data = Run({"grids", "--dir", dir_.path(), "--format", "tsv"});
  EXPECT_TRUE(Contains(data.out, "\t" + title + "red\x1b[31m\n")) << data.out;

  // A bad line's message shows its zero byte and escape sequence and goes on
  // past them; the output line keeps the bytes.
  const std::string line = std::string("abc\0def", 7) + "\x1b[2J";
  const ProgramRun bad = Run({"height", "--dir", dir_.path()}, line + "\n");
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "#! " + line + "\n");
  // The message goes on to the end of the line after the zero byte. Each control byte is shown as
  // \x and two digits, whereas the output line above is data and repeats the bytes.
  EXPECT_TRUE(Contains(bad.err, "line 1: not a number: 'abc\\x00def\\x1B[2J'")) << bad.err;
}

}  // namespace
}  // namespace hovra
