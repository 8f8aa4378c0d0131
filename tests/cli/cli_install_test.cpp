// hovra install run as a user runs it, on PROJ's EGM96 grid and on grids
// written here: a region and the whole grid into empty and non-empty
// directories, the descriptions file changed in one line only, name
// clashes, refused names, a grid shadowed at its centre, and the library
// placed in the directory answering from the installed grid. Every refusal
// as a row of one table that also checks that the directory stays exactly
// as it was; the descriptions file through links, kept owner and mode, an
// unprivileged user, parallel installs and a run killed at any moment. The
// descriptions update, the name checks and the catalogue order as tables.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "cli/install/catalogue_order.h"
#include "cli/install/descriptions_update.h"
#include "cli/staging/staged_output.h"
#include "hovra/platform/platform.h"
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

// The path of the program under test, which the build passes in as a macro.
const std::string kCli = HOVRA_CLI;
constexpr const char* kEgm96 = "/usr/share/proj/egm96_15.gtx";

// Works on strings alone: UpdateDescriptions gets the old content and returns the new one, so no
// directory or installed data is needed.
TEST(InstallDescriptions, OneLineChangesAndEveryOtherByteStays) {
  struct Case {
    const char* name;
    std::string content;
    std::string expected;
  };
  // The expected texts follow how the library reads the file. Names compare without regard to
  // letter case, and blanks before the '>' do not count. An unterminated last line and whatever
  // follows 0x1A are not read, so the new line must go before them to have any effect. Strings
  // that hold a zero byte are given with their length, such as 7 + 6 + 1 + 5 + 5 = 24, as they
  // would otherwise end there.
  const std::vector<Case> cases = {
      {"empty file", "", "new.g1>EGM96\n"},
      {"added after the others", "a.g1>A\nb.g1>B\n", "a.g1>A\nb.g1>B\nnew.g1>EGM96\n"},
      {"CR LF kept and used", "a.g1>A\r\n", "a.g1>A\r\nnew.g1>EGM96\r\n"},
      {"replaced in place, line end kept", "a.g1>A\r\nNEW.G1 > old\r\nb.g1>B\n",
       "a.g1>A\r\nnew.g1>EGM96\r\nb.g1>B\n"},
      {"the last of two lines is the one read", "new.g1>one\nx>y\nnew.g1>two\n",
       "new.g1>one\nx>y\nnew.g1>EGM96\n"},
      {"name between the last two '>'", "junk>new.g1>old\n", "new.g1>EGM96\n"},
      {"a name with leading blanks is another name", " new.g1>old\n",
       " new.g1>old\nnew.g1>EGM96\n"},
      {"before an unterminated last line", "a.g1>A\nnew.g1>unread",
       "a.g1>A\nnew.g1>EGM96\nnew.g1>unread"},
      {"before the end-of-file byte", "a.g1>A\n\x1anew.g1>unread\n",
       "a.g1>A\nnew.g1>EGM96\n\x1anew.g1>unread\n"},
      {"no line feed at all", "text", "new.g1>EGM96\ntext"},
      {"a name ends at a zero byte, as the library reads it",
       std::string("a.g1>A\nnew.g1\0junk >old\n", 24), "a.g1>A\nnew.g1>EGM96\n"},
      {"blanks before the zero byte go too", std::string("new.g1 \0>old\n", 13), "new.g1>EGM96\n"},
      {"a zero byte before the name is an empty name", std::string("\0new.g1>old\n", 12),
       std::string("\0new.g1>old\nnew.g1>EGM96\n", 25)},
      {"a carriage return before '>' belongs to the name", "new.g1\r>old\n",
       "new.g1\r>old\nnew.g1>EGM96\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row asks for the same name and description, so the rows differ only in what the file
    // held before.
    EXPECT_EQ(cli::UpdateDescriptions(c.content, "new.g1", "EGM96"), c.expected);
  }
}

TEST(InstallDescriptions, NamesAndDescriptionsThatCannotStandInALine) {
  struct Case {
    const char* name;
    std::string text;
    bool gridName;    // checked as a grid's name, else as a description
    const char* why;  // part of the reason, or "" when accepted
  };
  // The descriptions of 59 and 60 bytes stand on either side of the limit. The reasons are parts
  // of messages, so their wording around these parts may change.
  const std::vector<Case> cases = {
      {"a plain name", "egm96.g1", true, ""},
      {"a path up", "../out.g1", true, "path separator"},
      {"an absolute path", "/tmp/out.g1", true, "path separator"},
      {"a Windows separator", "a\\out.g1", true, "path separator"},
      {"a line feed", "x\negm.g1", true, "line end"},
      {"a carriage return", "x\regm.g1", true, "line end"},
      {"a '>'", "x>egm.g1", true, "'>'"},
      {"the end-of-file byte", "x\x1a.g1", true, "0x1A"},
      {"a zero byte", std::string("x\0.g1", 5), true, "zero byte"},
      {"empty", "", true, "empty"},
      {"59 bytes", std::string(59, 'x'), false, ""},
      {"60 bytes", std::string(60, 'x'), false,
       "holds 60 bytes; a description holds at most 59 bytes"},
      {"a '>' in a description", "a > b", false, "'>'"},
      {"a line feed in a description", "a\nb", false, "line end"},
      {"a zero byte in a description", std::string("a\0b", 3), false, "zero byte"},
      {"0x1A in a description", "a\x1a", false, "0x1A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string why =
        c.gridName ? cli::WhyNotAGridName(c.text) : cli::WhyNotADescription(c.text);
    // An accepted text must give an empty reason. It needs a branch of its own, because a search
    // for "" succeeds in any message.
    if (std::string(c.why).empty()) {
      EXPECT_EQ(why, "");
    } else {
      EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
  }
}

TEST(InstallDescriptions, DefaultDescriptionsAreCutAtACharacter) {
  // With two bytes the character can be made to straddle the limit of 59 bytes.
  const std::string e = "\xc3\xa9";  // U+00E9, two bytes
  struct Case {
    const char* name;
    std::string text;
    std::string made;
  };
  // The second row's literal is cut after \x1a because the e behind it is a hex digit and would
  // join the escape; its 11 bytes include the zero byte. For the cuts, 58 + 2 = 60 is one byte too
  // many, so the character goes whole and 58 bytes remain, while 57 + 2 = 59 just fits. Bytes that
  // form no character are cut at the limit itself.
  const std::vector<Case> cases = {
      {"kept", "egm96_15.gtx", "egm96_15.gtx"},
      {"line ends, '>', 0x1A and zero bytes replaced",
       std::string("a>b\nc\rd\x1a"
                   "e\0f",
                   11),
       "a_b_c_d_e_f"},
      {"cut at 59 bytes", std::string(70, 'x'), std::string(59, 'x')},
      {"a character that would end at byte 60 goes whole", std::string(58, 'x') + e + "y",
       std::string(58, 'x')},
      {"a character that ends at byte 59 stays", std::string(57, 'x') + e + "y",
       std::string(57, 'x') + e},
      {"bytes that are not UTF-8 are cut anywhere", std::string(58, 'x') + "\xff\xfe",
       std::string(58, 'x') + "\xff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string made = cli::MakeDescription(c.text);
    EXPECT_EQ(made, c.made);
    // A description made by default must pass the same check that one given by the user has to
    // pass, or an install without --description could be refused.
    EXPECT_EQ(cli::WhyNotADescription(made), "");
  }
}

TEST(InstallCatalogueOrder, LetteredPassesFirstThenLetterOrder) {
  struct Case {
    const char* first;
    const char* second;
  };
  // The names with U, P, H and A in fourth place come first, in that order, so G93A0001.G1 stands
  // before aaa.g1 although g follows a. The rest go by letters without regard to case, and names
  // equal but for their case, such as EGM96.g1 and egm96.g1, still have a fixed order.
  const std::vector<Case> cases = {
      {"G93U0001.G1", "AAA.g1"},      {"g93u0001.g1", "G93P0001.G1"},
      {"G93P0001.G1", "G93H0001.G1"}, {"G93H0001.G1", "G93A0001.G1"},
      {"G93A0001.G1", "aaa.g1"},      {"AAA.g1", "swiss.g1"},
      {"abc.g1", "ABD.g1"},           {"ab.g1", "abc.g1"},
      {"EGM96.g1", "egm96.g1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " before " + c.second);
    EXPECT_TRUE(cli::CataloguedBefore(c.first, c.second));
    // The reverse must be false, as sorting needs a strict order and an install has to know which
    // of two grids is taken first.
    EXPECT_FALSE(cli::CataloguedBefore(c.second, c.first));
  }
}

// Opened as binary, so CR LF and 0x1A come back unchanged. A file that cannot be opened reads as
// an empty string.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory is listed in no particular order, so the names are sorted. The order is by byte,
  // which puts capitals before small letters: GRIDFILE.PM1 comes before alps.g1.
  std::sort(names.begin(), names.end());
  return names;
}

// The grid directory lies one level below the temporary directory. Source grids and link targets
// can so be placed beside it without appearing among the installed files.
class CliInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also skips the test's body, so no test of this fixture runs without the
    // EGM96 grid.
    if (!std::filesystem::exists(kEgm96)) GTEST_SKIP() << kEgm96 << " is missing (proj-data)";
    dir_.MakeDir("grids");
  }
  // Callers give the source and the options; the command goes in front and the directory to the
  // end.
  ProgramRun Install(std::vector<std::string> args) {
    args.insert(args.begin(), "install");
    args.insert(args.end(), {"--dir", Grids()});
    return test::RunProgram(kCli, args);
  }
  std::string Grids() const { return dir_.Path("grids"); }
  TempDir dir_;
};

TEST_F(CliInstall, RegionIntoAnEmptyDirectory) {
  // The region is given as west, south, east and north, the order in which the listing checked
  // below shows it.
  const ProgramRun run = Install({kEgm96, "--region", "5", "44", "16", "49"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("egm96_15.g1  grid  5     44     16    49"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("from egm96_15.g1"), std::string::npos) << run.out;
  // The grid and its description, and no intermediate file.
  EXPECT_EQ(Entries(Grids()), (std::vector<std::string>{"egm96_15.g1", "gridfile.pm1"}));
  // Without --name and --description the grid is called after its source, with the extension .g1,
  // and described by the source's file name.
  EXPECT_EQ(FileText(dir_.Path("grids/gridfile.pm1")), "egm96_15.g1>egm96_15.gtx\n");
  // A lookup inside the region must name the new grid, which shows that it can be read and not
  // only that the file is there.
  const ProgramRun height =
      test::RunProgram(kCli, {"height", "--dir", Grids(), "--quiet", "10", "46"});
  EXPECT_NE(height.out.find("egm96_15.g1"), std::string::npos) << height.out;
}

TEST_F(CliInstall, WholeGridIntoADirectoryThatHoldsOthers) {
  // The three endings matter: CR LF sets the line end for new lines, and the unterminated "notes"
  // must stay last.
  const std::string descriptions = "other.g1>Another grid\r\nbuilt_in geo>coarse\r\nnotes";
  // A name in capitals: the update has to find this file instead of making a second one in small
  // letters.
  dir_.Write("grids/GRIDFILE.PM1", descriptions);
  // This region goes first in the catalogue but does not reach the equator, where the world grid
  // has its centre, so it does not stand in the way of the second install.
  ASSERT_EQ(Install({kEgm96, "--region", "5", "44", "16", "49", "--name", "alps.g1"}).status, 0);
  const ProgramRun run =
      Install({kEgm96, "--name", "world.g1", "--description", "EGM96, 15 minutes"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Four nodes a degree: 360 x 4 + 1 = 1441 columns, the last closing the circle, and 180 x 4 + 1
  // = 721 rows.
  EXPECT_NE(run.out.find("1441x721"), std::string::npos) << run.out;
  EXPECT_EQ(Entries(Grids()), (std::vector<std::string>{"GRIDFILE.PM1", "alps.g1", "world.g1"}));
  // Both new lines end in CR LF like those before them, and they come in the order of the
  // installs, before the unterminated rest.
  EXPECT_EQ(FileText(dir_.Path("grids/GRIDFILE.PM1")),
            "other.g1>Another grid\r\nbuilt_in geo>coarse\r\nalps.g1>egm96_15.gtx\r\n"
            "world.g1>EGM96, 15 minutes\r\nnotes");

  // The library placed in the directory answers from the installed grids.
  test::SharedLibrary library(Grids() + "/");
  // Fatal, because the function is called through this pointer below.
  ASSERT_NE(library.GetDirGeoHt, nullptr);
  // Must come before the lookups: it makes the library take up the grids that lie in its directory
  // now.
  library.hovra_init_new();
  // At latitude 30 the region installed as alps.g1 ends far to the north, so these answers have to
  // come from the world grid.
  for (const double lon : {-120.0, 10.0, 179.9}) {
    double height = 0.0;
    unsigned char kind = 0;
    library.GetDirGeoHt(lon, 30.0, &height, &kind);
    // Only the kind tells a grid's answer from the built-in model's; a height alone would look
    // plausible either way.
    EXPECT_EQ(kind, HOVRA_KIND_GRID) << lon;
  }
}

TEST_F(CliInstall, ClashesAndRefusedNames) {
  ASSERT_EQ(Install({kEgm96, "--region", "5", "44", "16", "49"}).status, 0);
  const std::string before = FileText(dir_.Path("grids/egm96_15.g1"));
  // The same default name but another region: had the file been written, its bytes would differ
  // from those kept in `before`.
  ProgramRun run = Install({kEgm96, "--region", "0", "40", "20", "50"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("exists; give --force"), std::string::npos) << run.err;
  EXPECT_EQ(FileText(dir_.Path("grids/egm96_15.g1")), before);
  run = Install({kEgm96, "--region", "0", "40", "20", "50", "--force"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(FileText(dir_.Path("grids/egm96_15.g1")), before);
  // Replacing the grid replaces its line as well; a second line of the same name would show here.
  EXPECT_EQ(FileText(dir_.Path("grids/gridfile.pm1")), "egm96_15.g1>egm96_15.gtx\n");

  // Names that the library's search for grids would pass over. The install would seem to work and
  // the grid would never answer, so they are refused.
  for (const char* name : {"alps.grd", "G12U0001.G1", "far-too-long-name.g1"}) {
    run = Install({kEgm96, "--name", name});
    // Status 2 is for arguments that cannot be right in any directory, while status 1 above
    // depends on what the directory holds.
    EXPECT_EQ(run.status, 2) << name;
    EXPECT_NE(run.err.find("never catalogues it"), std::string::npos) << run.err;
  }
  // Differs from the installed egm96_15.g1 in letter case only. On a file system that tells the
  // cases apart the two could stand side by side.
  run = Install({kEgm96, "--name", "EGM96_15.G1"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("other letter case"), std::string::npos) << run.err;
  run = Install({kEgm96, "--description", "a > b"});
  EXPECT_EQ(run.status, 2);
  // None of the refused installs has left a file behind.
  EXPECT_EQ(Entries(Grids()), (std::vector<std::string>{"egm96_15.g1", "gridfile.pm1"}));
}

// A grid of the first discovery pass covers the new one's centre: the
// install refuses, names the rule and the grid, and writes nothing.
TEST_F(CliInstall, GridShadowedAtItsCentre) {
  // The whole grid under a name of the first pass, so it covers any region and is taken before
  // ordinary names.
  ASSERT_EQ(Install({kEgm96, "--name", "G93U0001.G1"}).status, 0);
  const std::string descriptions = FileText(dir_.Path("grids/gridfile.pm1"));
  const ProgramRun run = Install({kEgm96, "--region", "5", "44", "16", "49", "--name", "alps.g1"});
  EXPECT_EQ(run.status, 1);
  // The centre is halfway through the region: (5 + 16) / 2 = 10.5 and (44 + 49) / 2 = 46.5.
  EXPECT_NE(run.err.find("would never answer at its centre, 10.5 46.5: G93U0001.G1 answers there"),
            std::string::npos)
      << run.err;
  // The message also gives the pattern that puts the other grid first, so the user can choose a
  // name that works.
  EXPECT_NE(run.err.find("G??U*.G1"), std::string::npos) << run.err;
  EXPECT_EQ(Entries(Grids()), (std::vector<std::string>{"G93U0001.G1", "gridfile.pm1"}));
  EXPECT_EQ(FileText(dir_.Path("grids/gridfile.pm1")), descriptions);
}

// Every entry under `dir`, links not followed: its kind and, for a regular
// file, its bytes, for a link its target.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string path = entry.path().string().substr(dir.size());
    // The entry itself is examined and not what it links to, so a link to nothing can be recorded.
    // Regular files alone are opened, as reading a FIFO would block.
    const auto status = entry.symlink_status();
    if (std::filesystem::is_symlink(status)) {
      entries[path] = "link to " + std::filesystem::read_symlink(entry.path()).string();
    } else if (std::filesystem::is_regular_file(status)) {
      entries[path] = "file " + FileText(entry.path().string());
    } else {
      // For FIFOs, devices and directories the kind is all that is compared.
      entries[path] = "kind " + std::to_string(static_cast<int>(status.type()));
    }
  }
  return entries;
}

// A small grid of heights written here as GTX: 30 x 10 nodes of 1 degree
// from (0, 0), each `height` but for the node (3, 4), `odd`.
std::vector<unsigned char> SmallGtx(float height, float odd = 0.0f) {
  test::GtxGeometry g;
  g.lonOrigin = 0.0;
  g.latOrigin = 0.0;
  g.columns = 30;
  g.rows = 10;
  return test::GtxBytes(g, [&](int col, int row) {
    // The heights rise by 0.01 a column, so column 14 of a grid at 40 holds 40.14, and a grid
    // shifted by a column would not look the same.
    return col == 3 && row == 4 && odd != 0.0f ? odd : height + 0.01f * static_cast<float>(col);
  });
}

// Each row is a refused install: its setup, its arguments (SRC first; the
// grid directory is added), the exit status and part of the message; the
// whole test directory must be exactly as it was before the run.
TEST_F(CliInstall, RefusalsLeaveTheDirectoryAsItWas) {
  struct Case {
    const char* name;
    std::function<bool(TempDir&)> setup;  // false: the row cannot be set up here
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const auto none = [](TempDir&) { return true; };
  // Turns a function of the descriptions file's path into a row's setup. `make` is copied into the
  // lambda, because the table outlives this call.
  const auto descriptionsAre = [](std::function<bool(const std::string&)> make) {
    return [make](TempDir& dir) { return make(dir.Path("grids/gridfile.pm1")); };
  };
  const std::string high = dir_.Path("high.gtx");
  const std::string holed = dir_.Path("holed.gtx");
  // 151.5 is just beyond the limit of 150 m; read as centimetres it is 1.515 m, which a later row
  // uses.
  dir_.Write("high.gtx", SmallGtx(40.0f, 151.5f));
  // -88.8888 is the value by which a GTX file marks a node without a height.
  dir_.Write("holed.gtx", SmallGtx(40.0f, -88.8888f));
  // Rows with status 0 are counterparts of the refusals above them: the same source passes once
  // the right option is given. Only the message is checked for them, not the directory.
  const std::vector<Case> cases = {
      {"a name up the tree", none, {kEgm96, "--name", "../out.g1"}, 2, "path separator"},
      {"an absolute name", none, {kEgm96, "--name", dir_.Path("abs.g1")}, 2, "path separator"},
      {"a name with a line feed", none, {kEgm96, "--name", "x\negm.g1"}, 2, "line end"},
      {"a name with '>'", none, {kEgm96, "--name", "x>egm.g1"}, 2, "'>'"},
      {"a name with 0x1A", none, {kEgm96, "--name", "x\x1a.g1"}, 2, "0x1A"},
      {"a description of 60 bytes",
       none,
       {kEgm96, "--description", std::string(60, 'x')},
       2,
       "at most 59 bytes"},
      {"--units of no length", none, {kEgm96, "--units", "furlong"}, 2, "metres, cm, mm"},
      {"a descriptions file that is a FIFO",
       descriptionsAre([](const std::string& p) { return mkfifo(p.c_str(), 0644) == 0; }),
       {kEgm96},
       1,
       "gridfile.pm1: is a FIFO; the descriptions file must be a regular file"},
      {"a descriptions file that links to a device",
       [](TempDir& dir) {
         // A device of the test's own, with /dev/zero's numbers.
         return mknod(dir.Path("zero").c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0 &&
                symlink(dir.Path("zero").c_str(), dir.Path("grids/gridfile.pm1").c_str()) == 0;
       },
       {kEgm96},
       1,
       "gridfile.pm1: is a character device"},
      {"a descriptions file that is a directory",
       descriptionsAre([](const std::string& p) { return mkdir(p.c_str(), 0755) == 0; }),
       {kEgm96},
       1,
       "gridfile.pm1: is a directory"},
      {"a descriptions file that links to nothing",
       descriptionsAre([](const std::string& p) { return symlink("missing", p.c_str()) == 0; }),
       {kEgm96},
       1,
       "gridfile.pm1: is a symbolic link to nothing"},
      {"a descriptions file beyond 1 MiB",
       descriptionsAre([](const std::string& p) {
         // One byte over 1 MiB, all of it line feeds. The temporary stream is closed at the end of
         // the statement, so the file is complete before the install runs.
         std::ofstream(p, std::ios::binary) << std::string((1 << 20) + 1, '\n');
         return true;
       }),
       {kEgm96},
       1,
       "holds more than 1048576 bytes"},
      {"shadowed at its centre by a grid the catalogue takes first",
       [&](TempDir&) {
         // AAA.g1 covers the world and sorts before swiss.g1, whose centre is (5 + 11) / 2 = 8 and
         // (45 + 48) / 2 = 46.5. EXPECT is used because a fatal check cannot stand in a function
         // that returns a value.
         EXPECT_EQ(Install({kEgm96, "--name", "AAA.g1", "--description", "world"}).status, 0);
         return true;
       },
       {kEgm96, "--region", "5", "45", "11", "48", "--name", "swiss.g1"},
       1,
       "swiss.g1: would never answer at its centre, 8 46.5: AAA.g1 answers there, and the "
       "catalogue takes it first"},
      {"the same grid under another name",
       [&](TempDir&) {
         // EGM96.g1 sorts before world.g1, so the order of the catalogue is no reason to refuse
         // it; the equal content is.
         EXPECT_EQ(Install({kEgm96, "--name", "world.g1"}).status, 0);
         return true;
       },
       {kEgm96, "--name", "EGM96.g1"},
       1,
       "EGM96.g1: is the grid already installed as world.g1"},
      {"a node beyond 150 m",
       none,
       {high},
       1,
       "the node at longitude 3, latitude 4 has the height 151.5 m (read in metres), beyond the "
       "+-150 m"},
      {"a node of 151.5 cm taken for metres",
       none,
       {high, "--units", "cm", "--name", "cm.g1"},
       0,
       ""},
      {"a node without a height",
       none,
       {holed},
       1,
       "node at longitude 3, latitude 4 has no height (-88.8888); give --fill HEIGHT"},
      {"a node without a height filled",
       none,
       {holed, "--fill", "40", "--name", "filled.g1"},
       0,
       "filled: 1 nodes without a height"},
      {"a node beyond 150 m taken as it is",
       none,
       {high, "--any-range", "--name", "any.g1"},
       0,
       "check: N = "},
      {"an NTv2 datum shift",
       [](TempDir&) { return std::filesystem::exists("/usr/share/proj/BETA2007.gsb"); },
       {"/usr/share/proj/BETA2007.gsb"},
       1,
       "BETA2007.gsb (NTv2): is an NTv1/NTv2 horizontal datum shift grid, not geoid heights"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row begins with an empty grid directory. The two GTX sources lie beside it and stay for
    // all rows.
    std::filesystem::remove_all(Grids());
    dir_.MakeDir("grids");
    // The device is made outside the grid directory, so the removal above does not reach it. A
    // missing file is no error here.
    for (const char* made : {"zero"}) std::filesystem::remove(dir_.Path(made));
    // A row whose fixture this machine cannot make (no proj-data's NTv2
    // grid, no right to make a device) is skipped with a message.
    if (!c.setup(dir_)) {
      std::printf("row skipped, its fixture cannot be made here: %s\n", c.name);
      continue;
    }
    // Taken after the setup, so the row's own fixture belongs to the state that has to survive.
    const auto before = Snapshot(dir_.path());
    const ProgramRun run = Install(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    // Both streams are searched, because refusals go to standard error while a row that succeeds
    // is reported on standard output.
    EXPECT_NE((run.err + run.out).find(c.message), std::string::npos) << run.err << run.out;
    // A user should read the name of the file asked for and not that of the temporary file written
    // on the way to it.
    EXPECT_EQ(run.err.find(".hovra-"), std::string::npos) << run.err;
    if (c.status != 0) {
      // The snapshot covers the whole temporary directory, so a file written outside the grid
      // directory, as by "../out.g1", would be noticed.
      EXPECT_EQ(Snapshot(dir_.path()), before);
    }
  }
}

struct FileFacts {
  std::uint64_t inode = 0;
  std::uint64_t links = 0;
  unsigned uid = 0;
  unsigned mode = 0;
};

FileFacts Facts(const std::string& path) {
  struct stat info {};
  // A file that cannot be examined gives all zeros. Links are followed here, unlike in Snapshot.
  if (stat(path.c_str(), &info) != 0) return {};
  // The mask keeps the permission bits and drops the file type, so a mode compares directly with a
  // value like 0640.
  return {static_cast<std::uint64_t>(info.st_ino), static_cast<std::uint64_t>(info.st_nlink),
          static_cast<unsigned>(info.st_uid), static_cast<unsigned>(info.st_mode & 07777)};
}

// Looks at the directory's own entries only; tests that write elsewhere, as through a link, call
// it for that directory too.
bool NoStagingFiles(const std::string& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().filename().string().find(".hovra-") != std::string::npos) return false;
  }
  return true;
}

// The descriptions file as a link or another user's file: the line goes
// where the library will read it, and the file keeps its links, owner and
// mode.
TEST_F(CliInstall, DescriptionsFileKeepsItsLinksOwnerAndMode) {
  struct Case {
    const char* name;
    std::function<void()> setup;
    // Read with links followed, so it shows what the library would read.
    std::string written;  // the file that must hold the new line
    std::function<void()> check;
  };
  const std::string pm1 = dir_.Path("grids/gridfile.pm1");
  const std::string shared = dir_.Path("shared/descriptions.txt");
  const std::vector<Case> cases = {
      {"a symbolic link is written through to its target",
       [&] { ASSERT_EQ(symlink("../shared/descriptions.txt", pm1.c_str()), 0); }, shared,
       [&] {
         // The link itself is still there: a new file renamed over it would have left the shared
         // file without the line.
         EXPECT_EQ(std::filesystem::read_symlink(pm1), "../shared/descriptions.txt");
         // The target's directory is checked as well, because the new content may be staged next
         // to the file it replaces.
         EXPECT_TRUE(NoStagingFiles(dir_.Path("shared")));
       }},
      {"a hard link keeps its link", [&] { ASSERT_EQ(link(shared.c_str(), pm1.c_str()), 0); }, pm1,
       [&] {
         EXPECT_EQ(Facts(pm1).links, 2u);
         // The same inode proves that the content was rewritten in the file. A replacement would
         // have cut the link and left the other name with the old text.
         EXPECT_EQ(Facts(pm1).inode, Facts(shared).inode);
         EXPECT_EQ(FileText(shared), FileText(pm1));
       }},
      {"another user's file keeps its owner and mode",
       [&] {
         std::filesystem::copy_file(shared, pm1);
         // 65534 is the user nobody; the install itself runs as root, so a file made anew would
         // belong to root.
         ASSERT_EQ(chown(pm1.c_str(), 65534, 65534), 0);
         ASSERT_EQ(chmod(pm1.c_str(), 0640), 0);
       },
       pm1,
       [&] {
         EXPECT_EQ(Facts(pm1).uid, 65534u);
         EXPECT_EQ(Facts(pm1).mode, 0640u);
       }},
  };
  if (!test::RunningAsRoot()) GTEST_SKIP() << "giving a file another user needs root";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case begins with a fresh shared file of one line and no descriptions file in the grid
    // directory; the setup then connects the two.
    std::filesystem::remove_all(Grids());
    std::filesystem::remove_all(dir_.Path("shared"));
    dir_.MakeDir("grids");
    dir_.MakeDir("shared");
    dir_.Write("shared/descriptions.txt", "other.g1>another grid\n");
    c.setup();
    const ProgramRun run = Install({kEgm96, "--region", "5", "44", "16", "49"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The old line comes first and the new one follows, whichever way the file was reached.
    EXPECT_EQ(FileText(c.written), "other.g1>another grid\negm96_15.g1>egm96_15.gtx\n");
    EXPECT_TRUE(NoStagingFiles(Grids()));
    c.check();
  }
}

// Installs run by an unprivileged user (nobody) into a directory of root's:
// a file the user cannot write is refused before any work, and every
// message names the file once, never a staging file.
TEST_F(CliInstall, AsAnUnprivilegedUser) {
  if (!test::RunningAsRoot() || !std::filesystem::exists("/usr/bin/setpriv")) {
    GTEST_SKIP() << "running as another user needs root and setpriv";
  }
  struct Case {
    const char* name;
    std::function<void()> setup;
    int status;
    std::string message;
  };
  // Given as full paths, since the expected messages begin with them.
  const std::string pm1 = dir_.Path("grids/gridfile.pm1");
  const std::string target = dir_.Path("grids/egm96_15.g1");
  const std::vector<Case> cases = {
      {"a descriptions file the user cannot write",
       [&] {
         dir_.Write("grids/gridfile.pm1", "other.g1>x\n");
         // Root owns the file, so 0644 lets the user read it but not write it, although the
         // directory is open to all.
         chmod(pm1.c_str(), 0644);
       },
       1, pm1 + ": cannot be written (Permission denied)"},
      {"a directory the user cannot write", [&] { chmod(Grids().c_str(), 0755); }, 1,
       target + ": cannot create a file in its directory (Permission denied)"},
      {"root's file that the user may write is rewritten in place",
       [&] {
         dir_.Write("grids/gridfile.pm1", "other.g1>x\n");
         // Open to all but still owned by root. A replacement would belong to the user, and the
         // user has no right to give it back to root.
         chmod(pm1.c_str(), 0666);
       },
       0, "check: N = "},
  };
  // The user must be able to pass through the temporary directory to reach the grids below it.
  chmod(dir_.path().c_str(), 0755);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(Grids());
    dir_.MakeDir("grids");
    // Writable for everyone by default, so each case takes away just the one right it is about.
    chmod(Grids().c_str(), 0777);
    c.setup();
    const auto before = Snapshot(dir_.path());
    // Both ids are changed and the supplementary groups dropped, so no right of root's groups is
    // left to the program.
    const ProgramRun run = test::RunProgram(
        "/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", kCli, "install",
                             kEgm96, "--region", "5", "44", "16", "49", "--dir", Grids()});
    EXPECT_EQ(run.status, c.status) << run.err;
    const std::string said = run.err + run.out;
    const std::size_t at = said.find(c.message);
    EXPECT_NE(at, std::string::npos) << said;
    EXPECT_EQ(run.err.find(".hovra-"), std::string::npos) << run.err;
    if (c.status != 0) {
      EXPECT_EQ(Snapshot(dir_.path()), before);
      // The file is named once.
      const std::string named = c.message.substr(0, c.message.find(':'));
      // Searches again from one character after the first match; a second match would mean that
      // the path was repeated.
      EXPECT_EQ(said.find(named, said.find(named) + 1), std::string::npos) << said;
    } else {
      // Owner 0 and the unchanged mode show that the file was rewritten in place.
      EXPECT_EQ(Facts(pm1).uid, 0u);
      EXPECT_EQ(Facts(pm1).mode, 0666u);
      EXPECT_EQ(FileText(pm1), "other.g1>x\negm96_15.g1>egm96_15.gtx\n");
    }
  }
}

// Ten installs of different grids at once into one directory, in several
// rounds: every one succeeds and every line is there.
TEST_F(CliInstall, ParallelInstallsLoseNoLine) {
  std::string script;
  for (int i = 0; i < 10; ++i) {
    // Regions 10 degrees wide and 30 apart, from -180 ... -170 to 90 ... 100. They do not touch,
    // so no grid can shadow another, whatever the order in which they finish.
    const int west = -180 + 30 * i;
    // Each install runs in a background subshell that prints its name and exit status, such as "r3
    // 0". Their own output is dropped, so these lines are all that the test reads.
    script += "( \"$0\" install " + std::string(kEgm96) + " --dir \"$1\" --region " +
              std::to_string(west) + " -5 " + std::to_string(west + 10) + " 5 --name r" +
              std::to_string(i) + ".g1 >/dev/null 2>&1; echo \"r" + std::to_string(i) +
              " $?\" ) &\n";
  }
  // Without it the shell would end while installs are still running, and the directory would be
  // examined too early.
  script += "wait\n";
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::filesystem::remove_all(Grids());
    dir_.MakeDir("grids");
    const ProgramRun run = test::RunProgram("/bin/sh", {"-c", script, kCli, Grids()});
    // A bare wait returns 0 whatever the installs gave, so this checks the script alone; the
    // printed statuses are checked below.
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string lines = FileText(dir_.Path("grids/gridfile.pm1"));
    for (int i = 0; i < 10; ++i) {
      const std::string name = "r" + std::to_string(i);
      EXPECT_NE(run.out.find(name + " 0"), std::string::npos) << run.out;
      // Two installs that both read the old file and then wrote their own copy would lose one of
      // these lines.
      EXPECT_NE(lines.find(name + ".g1>egm96_15.gtx\n"), std::string::npos) << lines;
    }
    EXPECT_TRUE(NoStagingFiles(Grids()));
  }
}

// Runs killed at any moment leave only staging files that the next install
// of that name sweeps; a staging file whose run holds its lock stays.
TEST_F(CliInstall, KilledRunsLeaveNothingTheNextOneDoesNotSweep) {
  // Several delays, so that the kill can fall into different stages of the work; which ones
  // depends on the machine.
  for (const char* delay : {"0.05", "0.2", "0.4"}) {
    // Signal 9 cannot be caught, so the program has no chance to remove its files. Should it have
    // finished already, the kill does nothing, and the test goes on all the same.
    const ProgramRun killed = test::RunProgram(
        "/bin/sh", {"-c",
                    "\"$0\" install \"$1\" --dir \"$2\" --name w.g1 >/dev/null 2>&1 & "
                    "sleep " +
                        std::string(delay) + "; kill -9 $!; wait",
                    kCli, kEgm96, Grids()});
    ASSERT_NE(killed.status, -1);
    // A run that finished before the kill has left the grid, and the install below would then be
    // refused as a clash.
    std::filesystem::remove(dir_.Path("grids/w.g1"));
  }
  // A staging file that a live run holds, and one that nobody holds.
  const std::string held = dir_.Path("grids/" + cli::StagingFileName("w.g1", 4000000000u, 1));
  const std::string left = dir_.Path("grids/" + cli::StagingFileName("w.g1", 4000000000u, 2));
  const os::Handle lock = os::CreateNew(held.c_str());
  ASSERT_GE(lock, 0);
  // Taken by the test process, which thus stands in for a run that is still at work on the same
  // grid.
  ASSERT_EQ(os::TryLock(lock, true), 0);
  dir_.Write("grids/" + cli::StagingFileName("w.g1", 4000000000u, 2), "left over");
  // The descriptions file has staging files too, and one that nobody holds must go in the same
  // way.
  const std::string lines = dir_.Path("grids/" + cli::StagingFileName("gridfile.pm1", 1u, 1));
  dir_.Write("grids/" + cli::StagingFileName("gridfile.pm1", 1u, 1), "w.g1>left over\n");
  const ProgramRun run = Install({kEgm96, "--name", "w.g1"});
  EXPECT_EQ(run.status, 0) << run.err;
  // Each removal is reported with its full path, so a user can see what was deleted.
  EXPECT_NE(run.err.find("removed " + left), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("removed " + lines), std::string::npos) << run.err;
  EXPECT_TRUE(std::filesystem::exists(held));
  // Let go only after the check above; while the lock was held, the install had to leave the file
  // alone.
  os::Close(lock);
  std::filesystem::remove(held);
  // This also covers whatever the killed runs left, as nothing else has removed it.
  EXPECT_EQ(Entries(Grids()), (std::vector<std::string>{"gridfile.pm1", "w.g1"}));
}

// A disk too full for the new descriptions file: the old grid and its line
// stay, and nothing else is left.
TEST_F(CliInstall, FullDiskCommitsNeitherGridNorLine) {
  // 512 KiB are enough for one small grid and a long descriptions file, but not for a second copy
  // of that file in the space left below.
  test::SmallTmpfs disk(512 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  const std::string grids = disk.Path("grids");
  std::filesystem::create_directory(grids);
  dir_.Write("old.gtx", SmallGtx(40.0f));
  dir_.Write("new.gtx", SmallGtx(41.0f));
  // Install always works on the fixture's own directory, so this does the same for the one on the
  // small disk.
  const auto install = [&](const std::string& source, std::vector<std::string> more) {
    std::vector<std::string> args = {"install", source, "--dir", grids, "--name", "t.g1"};
    args.insert(args.end(), more.begin(), more.end());
    return test::RunProgram(kCli, args);
  };
  ASSERT_EQ(install(dir_.Path("old.gtx"), {}).status, 0);
  // Many lines, so that a copy of the file needs more room than is left.
  {
    std::ofstream out(grids + "/gridfile.pm1", std::ios::binary | std::ios::app);
    // Between 51 and 54 bytes a line, about 215000 bytes in all.
    for (int i = 0; i < 4000; ++i) out << "other" << i << ".g1>" << std::string(40, 'x') << "\n";
  }
  // The filler takes all the room that is left and lies beside the grid directory, so it does not
  // appear in the listing at the end.
  ASSERT_TRUE(disk.Fill("filler"));
  const std::uintmax_t full = std::filesystem::file_size(disk.Path("filler"));
  // Gives back 32 KiB: room for a grid of 300 nodes but not for the new descriptions file, so the
  // failure comes after the grid could be written. The comparison keeps the unsigned subtraction
  // from wrapping when the filler is smaller.
  std::filesystem::resize_file(disk.Path("filler"), full > 32768 ? full - 32768 : 0);
  const std::string grid = FileText(grids + "/t.g1");
  const std::string lines = FileText(grids + "/gridfile.pm1");
  // With --force and a new description both files would change, so a half-finished install would
  // show in either.
  const ProgramRun run = install(dir_.Path("new.gtx"), {"--force", "--description", "new"});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.err.find("gridfile.pm1: writing failed (No space left on device)"),
            std::string::npos)
      << run.err;
  // The new grid fitted on the disk, but it may take the old one's place only together with its
  // line.
  EXPECT_EQ(FileText(grids + "/t.g1"), grid);
  EXPECT_EQ(FileText(grids + "/gridfile.pm1"), lines);
  EXPECT_EQ(Entries(grids), (std::vector<std::string>{"gridfile.pm1", "t.g1"}));
}

// A grid that the catalogue takes first covers the new one's centre but has
// no height there, so the built-in model answers: found once the grid is in
// place, which is then taken out again, and the grid it replaced put back.
TEST_F(CliInstall, AGridThatDoesNotAnswerIsTakenOutAgain) {
  test::FixtureGeometry hole;
  hole.columns = 24;
  hole.rows = 10;
  // 0x7FFF is 32767, the mark of a missing height, in every node. AAA.g1 also sorts before zzz.g1,
  // so the library asks it first.
  dir_.Write("grids/AAA.g1", test::ZonedGridBytes(test::SingleZoneGrid(
                                 hole, 0.0f, [](int, int) { return std::int16_t{0x7FFF}; })));
  dir_.Write("grids/gridfile.pm1", "AAA.g1>holes\n");
  dir_.Write("small.gtx", SmallGtx(40.0f));
  // Both rounds use the same directory, which works only because the first leaves nothing behind.
  for (const bool replacing : {false, true}) {
    SCOPED_TRACE(replacing ? "replacing a grid" : "a new grid");
    // Not a grid at all: what counts is that these very bytes come back after the failed install.
    if (replacing) dir_.Write("grids/zzz.g1", "the grid before");
    const auto before = Snapshot(Grids());
    std::vector<std::string> args = {dir_.Path("small.gtx"), "--name", "zzz.g1"};
    if (replacing) args.push_back("--force");
    const ProgramRun run = Install(args);
    EXPECT_EQ(run.status, 1) << run.out;
    // The centre is a node: of columns 0 to 29 and rows 0 to 9 it is 14 and 4, not the midpoint
    // 14.5 4.5.
    EXPECT_NE(run.err.find("zzz.g1: at its centre, 14 4, the built-in model answers: the grid has "
                           "no height around it; nothing is installed"),
              std::string::npos)
        << run.err;
    // Covers the grid, its line in the descriptions file and any staging file in one comparison.
    EXPECT_EQ(Snapshot(Grids()), before);
  }
}

}  // namespace
}  // namespace hovra
