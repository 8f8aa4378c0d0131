// The command line against hostile files and file systems: huge and lying
// headers, special files, full and read-only file systems, closed pipes,
// concurrent runs and their leftovers.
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

TEST(CliLimits, ImportReadsOnlyTheRegionOfAHugeGtx) {
  // A valid GTX of 3 x 2^29 nodes, 6 GiB of which only the region's heights
  // are written (the rest is a hole): 152 x 3 nodes are read and converted
  // within 256 MiB of address space.
  const TempDir dir;
  constexpr std::int32_t kColumns = 1 << 29;
  constexpr double kSpacing = 360.0 / kColumns;
  std::vector<unsigned char> header = test::GtxBytes(
      test::GtxGeometry{0.0, 0.0, 1.0, kSpacing, 1, 1}, [](int, int) { return 0.f; });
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
      std::memcpy(&bits, &height, 4);
      const std::vector<unsigned char> bytes = BigEndian(bits);
      heights.insert(heights.end(), bytes.begin(), bytes.end());
    }
    pieces.push_back({40 + 4 * (static_cast<std::uint64_t>(row) * kColumns + kFirst), heights});
  }
  WriteSparse(dir.Path("huge.gtx"), 40 + 4 * 3 * static_cast<std::uint64_t>(kColumns), pieces);
  char west[32], east[32];
  std::snprintf(west, sizeof west, "%.17g", kFirst * kSpacing);
  std::snprintf(east, sizeof east, "%.17g", (kFirst + 151) * kSpacing);
  const ProgramRun run = RunLimited(
      k256MiB, 120,
      {"import", dir.Path("huge.gtx"), dir.Path("out.grd"), "--region", west, "0", east, "2"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Contains(run.out, "152 x 3 nodes")) << run.out;
  const std::vector<unsigned char> out = test::ReadBytes(dir.Path("out.grd"));
  ASSERT_EQ(out.size(), 4u * 152 + 8 + 4u * 153 * 3);
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 152; ++col) {
      float height;
      std::memcpy(&height, out.data() + 4 * 152 + 8 + 4 * (row * 153 + col), 4);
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
  const std::string huge = flat("huge", {24, 10, 0.0f, 1e20f, 0.0f, 1.0f});
  const std::string endless = flat("endless", {24, 10, 0.0f, 3e38f, 0.0f, 1.0f});
  const std::vector<unsigned char> gtx = test::GtxBytes(
      test::GtxGeometry{45.0, 20.0, 1e300, 1e300, 1, 1}, [](int, int) { return 1.f; });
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
  prefix.resize(96);
  test::PutI32(prefix, 64, 2147483647);
  const std::uint64_t zoneCountAt = 4 * std::uint64_t{2147483647} + 8;
  std::vector<unsigned char> zones(12, 0);
  test::PutI32(zones, 0, 1);
  test::PutF32(zones, 4, 5.0f);
  WriteSparse(dir.Path("G03U0001.G1"), std::uint64_t{8} << 30, {{0, prefix}, {zoneCountAt, zones}});
  const ProgramRun height =
      RunLimited(k256MiB, 120, {"height", "--dir", dir.path(), "--quiet", "10", "1"});
  ASSERT_EQ(height.status, 0) << height.err;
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
  const ProgramRun run =
      RunLimited(k256MiB, 60, {"height", "--dir", dir.path(), "--threads", "256"}, "1 2\n");
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.err, "hovra height: out of memory\n");
}

TEST(CliFiles, OutputsMustBeRegularFilesOrAbsent) {
  // Whatever is at OUT that is not a regular file stays as it is, with
  // --force or without, and nothing else is left in its directory.
  const TempDir dir;
  WriteConversionSources(dir);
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
        const ProgramRun run = RunShell("cd \"$1\" && shift && exec \"$0\" \"$@\"", [&] {
          std::vector<std::string> a = {dir.path()};
          a.insert(a.end(), args.begin(), args.end());
          return a;
        }());
        EXPECT_EQ(run.status, 1);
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
    for (const std::vector<std::string>& args : {
             std::vector<std::string>{"import", path, dir.Path("out.grd")},
             std::vector<std::string>{"compress", path, dir.Path("out.g1")},
             std::vector<std::string>{"height", "--dir", dir.path(), "--input", path},
             std::vector<std::string>{"grids", "--dir", dir.path(), "--used", "--input", path},
         }) {
      SCOPED_TRACE(args[0] + " from " + input);
      const ProgramRun run = RunLimited(k256MiB, 10, args);
      EXPECT_EQ(run.status, 1) << run.err;
      EXPECT_TRUE(Contains(run.err, path)) << run.err;
      EXPECT_TRUE(Contains(run.err, "not a regular file")) << run.err;
    }
  }
  EXPECT_FALSE(test::FileExists(dir.Path("out.grd")));
  EXPECT_FALSE(test::FileExists(dir.Path("out.g1")));
}

TEST(CliFiles, AFailedWriteOfAReportOrTheHelpIsAnError) {
  // Standard output is a device of the test's own that takes no byte (as
  // /dev/full): the program says so and exits with 1.
  const TempDir dir;
  WriteConversionSources(dir);
  if (!MakeCharDevice(dir.Path("full"), 1, 7)) GTEST_SKIP() << "mknod needs root";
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
  EXPECT_EQ(TypeOf(dir.Path("full")), S_IFCHR);
}

// `lines` positions in the region of WriteGrids, one a line: an output far
// beyond what a pipe holds.
std::string ManyPositions(int lines) {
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
  close(ends[0]);
  dir.Write("empty", std::string());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, dir.Path("empty").c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
  posix_spawn_file_actions_addclose(&actions, ends[1]);
  posix_spawn_file_actions_addopen(&actions, 2, dir.Path("err").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv = {const_cast<char*>(kCli.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, kCli.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(ends[1]);
  int raw = 0;
  if (spawned != 0 || waitpid(pid, &raw, 0) != pid) return "not run";
  const std::vector<unsigned char> bytes = test::ReadBytes(dir.Path("err"));
  err.assign(bytes.begin(), bytes.end());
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
    const ProgramRun head = RunShell(
        std::string(signals) + "s=\"$1\"; shift; { \"$0\" \"$@\"; echo $? >\"$s\"; } | head -n 1",
        {dir.Path("status"), "height", "--dir", d, "--input", dir.Path("many.txt")});
    EXPECT_EQ(head.status, 0);
    EXPECT_EQ(std::count(head.out.begin(), head.out.end(), '\n'), 1) << head.out;
    EXPECT_EQ(head.err, "");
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
  const test::SmallTmpfs full(64 * 1024);
  if (!full.mounted()) GTEST_SKIP() << full.why();
  const std::string d = dir.path();
  const auto runInto = [&](const std::string& out, std::vector<std::string> c) {
    c.insert(c.begin(), full.Path(out));
    return RunShell("o=\"$1\"; shift; exec \"$0\" \"$@\" >\"$o\"", c);
  };
  // A batch that fills the file system part of the way through.
  ProgramRun run = runInto("batch.txt", {"height", "--dir", d, "--input", dir.Path("many.txt")});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.err, "hovra height: error writing the output: No space left on device"))
      << run.err;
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
  std::mt19937 random(3);
  dir.Write("src.grd", test::FloatGridBytes(test::MakeFloatGrid(
                           {300, 300, 0.0f, 0.1f, 0.0f, 0.1f}, [&](int col, int row) {
                             return static_cast<float>(20.0 * std::sin(col * 0.05) +
                                                       5.0 * std::cos(row * 0.07) +
                                                       (random() % 1000) * 0.001);
                           })));
  const ProgramRun run = RunShell(
      "cd \"$1\" || exit 9\n"
      "\"$0\" compress src.grd out.g1 >/dev/null 2>a.err & a=$!\n"
      "\"$0\" compress src.grd out.g1 >/dev/null 2>b.err & b=$!\n"
      "wait $a; sa=$?; wait $b; sb=$?; echo \"$sa $sb\"; cat a.err b.err >&2; rm a.err b.err",
      {dir.path()});
  ASSERT_TRUE(run.out == "0 1\n" || run.out == "1 0\n") << run.out << run.err;
  EXPECT_TRUE(Contains(run.err, "out.g1: exists; give --force to replace it") ||
              Contains(run.err, "out.g1: a file appeared there while this run wrote it"))
      << run.err;
  const ProgramRun again =
      test::RunProgram(kCli, {"compress", dir.Path("src.grd"), dir.Path("again.g1")});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(test::ReadBytes(dir.Path("out.g1")) == test::ReadBytes(dir.Path("again.g1")));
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
    const TempDir dir;
    dir.Write("src.grd", test::FloatGridBytes(
                             test::MakeFloatGrid({30, 8, 0.0f, 0.5f, 40.0f, 0.5f}, c.height)));
    const ProgramRun run =
        RunShell("cd \"$1\" && exec \"$0\" compress src.grd out.g1", {dir.path()});
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_TRUE(Contains(c.status == 0 ? run.out : run.err, c.expected)) << run.out << run.err;
    EXPECT_EQ(test::FileExists(dir.Path("out.g1")), c.status == 0);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}),
              c.status == 0 ? 2 : 1);
  }
}

TEST(CliFiles, AFileSystemThatRefusesOutSaysWhyNamingOut) {
  // Import and compress onto a file system too small for OUT, and one that
  // is read-only: the message names OUT, never its staging file, with the
  // system's reason, and nothing is left there.
  const TempDir dir;
  const auto height = [](int col, int row) { return 10.0f + 0.01f * col + 0.37f * row; };
  dir.Write("src.gtx", test::GtxBytes(test::GtxGeometry{40.0, 0.0, 0.01, 0.01, 100, 100}, height));
  dir.Write("src.grd", test::FloatGridBytes(
                           test::MakeFloatGrid({100, 100, 0.0f, 0.01f, 40.0f, 0.01f}, height)));
  const test::SmallTmpfs full(dir.Path("full"), 16 * 1024);
  if (!full.mounted()) GTEST_SKIP() << full.why();
  test::SmallTmpfs frozen(dir.Path("frozen"), 16 * 1024);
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
    EXPECT_FALSE(Contains(run.err, ".hovra-")) << run.err;
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path("full")), {}), 0);
}

// An open of `path` holding an exclusive open-file-description lock on it, as
// a live run holds its staging file; -1 when it cannot be taken.
int HoldLock(const std::string& path) {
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
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  const std::string gone = std::to_string(child);
  const std::string live = std::to_string(getpid());
  const auto staging = [&](const std::string& pid, int serial) {
    return ".out.grd.hovra-" + pid + "-" + std::to_string(serial) + ".part.grd";
  };
  struct Leftover {
    std::string name;
    bool removed;
  };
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
  dir.MakeDir(staging(gone, 5));
  const int held = HoldLock(dir.Path(staging(gone, 3)));
  ASSERT_GE(held, 0) << std::strerror(errno);
  const passwd* nobody = getpwnam("nobody");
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
  if (!chowned) GTEST_SKIP() << "cannot give a file to the user nobody (not root)";
}

// A grid directory that its user cannot list is said to be unreadable, exit
// 2, not taken for an empty one that only the built-in model answers from.
// Root lists a mode-000 directory, so as root the user nobody runs the
// cases.
TEST(CliFiles, AnUnreadableGridDirectoryIsReported) {
  test::TempDir dir;
  dir.MakeDir("locked");
  dir.Write("locked/G03U0001.G1", test::FlatGridBytes({24, 10, -80.0f, 0.5f, 30.0f, 0.5f}, 5.0f));
  const std::string locked = dir.Path("locked");
  ASSERT_EQ(chmod(locked.c_str(), 0), 0) << std::strerror(errno);
  std::vector<std::string> asUser;
  if (geteuid() == 0) {
    asUser = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    const ProgramRun probe =
        test::RunProgram("/usr/bin/env", {asUser[0], asUser[1], asUser[2], asUser[3], "true"});
    if (probe.status != 0) {
      chmod(locked.c_str(), 0755);
      GTEST_SKIP() << "cannot run a program as the user nobody: " << probe.err;
    }
  }
  struct Case {
    const char* what;
    std::vector<std::string> args;  // after env and the user change
    std::string message;
  };
  const Case cases[] = {
      {"height --dir",
       {kCli, "height", "--dir", locked, "-75", "40"},
       "hovra height: --dir '" + locked + "' cannot be read (Permission denied)"},
      {"grids --dir",
       {kCli, "grids", "--dir", locked},
       "hovra grids: --dir '" + locked + "' cannot be read (Permission denied)"},
      {"HOVRA_GRID_DIR",
       {"HOVRA_GRID_DIR=" + locked, kCli, "height", "-75", "40"},
       "hovra height: HOVRA_GRID_DIR '" + locked + "' cannot be read (Permission denied)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = asUser;
    if (c.args[0].rfind("HOVRA_GRID_DIR=", 0) == 0) {
      args.insert(args.begin(), c.args[0]);
      args.insert(args.end(), c.args.begin() + 1, c.args.end());
    } else {
      args.insert(args.end(), c.args.begin(), c.args.end());
    }
    const ProgramRun run = test::RunProgram("/usr/bin/env", args);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
    EXPECT_EQ(run.out, "");
  }
  chmod(locked.c_str(), 0755);
}

}  // namespace
}  // namespace hovra::clitest
