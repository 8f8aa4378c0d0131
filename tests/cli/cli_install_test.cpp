// hovra install run as a user runs it, on PROJ's EGM96 grid: a region and
// the whole grid into empty and non-empty directories, the descriptions file
// changed in one line only, name clashes, refused names, a grid shadowed at
// its centre, and the library placed in the directory answering from the
// installed grid. The descriptions update as a table of file contents.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/install/descriptions_update.h"
#include "support/run_program.h"
#include "support/shared_library.h"
#include "support/temp_dir.h"

namespace hovra {
namespace {

using test::ProgramRun;
using test::TempDir;

const std::string kCli = HOVRA_CLI;
constexpr const char* kEgm96 = "/usr/share/proj/egm96_15.gtx";

TEST(InstallDescriptions, OneLineChangesAndEveryOtherByteStays) {
  struct Case {
    const char* name;
    std::string content;
    std::string expected;
  };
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cli::UpdateDescriptions(c.content, "new.g1", "EGM96"), c.expected);
  }
  EXPECT_EQ(cli::WhyNotADescription(std::string(59, 'x')), "");
  EXPECT_NE(cli::WhyNotADescription(std::string(60, 'x')), "");
  for (const char* bad : {"a>b", "a\nb", "a\rb", "a\x1a"}) {
    EXPECT_NE(cli::WhyNotADescription(bad), "") << bad;
  }
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class CliInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kEgm96)) GTEST_SKIP() << kEgm96 << " is missing (proj-data)";
    dir_.MakeDir("grids");
  }
  ProgramRun Install(std::vector<std::string> args) {
    args.insert(args.begin(), "install");
    args.insert(args.end(), {"--dir", Grids()});
    return test::RunProgram(kCli, args);
  }
  std::string Grids() const { return dir_.Path("grids"); }
  TempDir dir_;
};

TEST_F(CliInstall, RegionIntoAnEmptyDirectory) {
  const ProgramRun run = Install({kEgm96, "--region", "5", "44", "16", "49"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("egm96_15.g1  grid  5     44     16    49"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("from egm96_15.g1"), std::string::npos) << run.out;
  // The grid and its description, and no intermediate file.
  EXPECT_EQ(Entries(Grids()), (std::vector<std::string>{"egm96_15.g1", "gridfile.pm1"}));
  EXPECT_EQ(FileText(dir_.Path("grids/gridfile.pm1")), "egm96_15.g1>egm96_15.gtx\n");
  const ProgramRun height =
      test::RunProgram(kCli, {"height", "--dir", Grids(), "--quiet", "10", "46"});
  EXPECT_NE(height.out.find("egm96_15.g1"), std::string::npos) << height.out;
}

TEST_F(CliInstall, WholeGridIntoADirectoryThatHoldsOthers) {
  const std::string descriptions = "other.g1>Another grid\r\nbuilt_in geo>coarse\r\nnotes";
  dir_.Write("grids/GRIDFILE.PM1", descriptions);
  ASSERT_EQ(Install({kEgm96, "--region", "5", "44", "16", "49", "--name", "alps.g1"}).status, 0);
  const ProgramRun run =
      Install({kEgm96, "--name", "world.g1", "--description", "EGM96, 15 minutes"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("1441x721"), std::string::npos) << run.out;
  EXPECT_EQ(Entries(Grids()), (std::vector<std::string>{"GRIDFILE.PM1", "alps.g1", "world.g1"}));
  EXPECT_EQ(FileText(dir_.Path("grids/GRIDFILE.PM1")),
            "other.g1>Another grid\r\nbuilt_in geo>coarse\r\nalps.g1>egm96_15.gtx\r\n"
            "world.g1>EGM96, 15 minutes\r\nnotes");

  // The library placed in the directory answers from the installed grids.
  test::SharedLibrary library(Grids() + "/");
  ASSERT_NE(library.GetDirGeoHt, nullptr);
  library.hovra_init_new();
  for (const double lon : {-120.0, 10.0, 179.9}) {
    double height = 0.0;
    unsigned char kind = 0;
    library.GetDirGeoHt(lon, 30.0, &height, &kind);
    EXPECT_EQ(kind, HOVRA_KIND_GRID) << lon;
  }
}

TEST_F(CliInstall, ClashesAndRefusedNames) {
  ASSERT_EQ(Install({kEgm96, "--region", "5", "44", "16", "49"}).status, 0);
  const std::string before = FileText(dir_.Path("grids/egm96_15.g1"));
  ProgramRun run = Install({kEgm96, "--region", "0", "40", "20", "50"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("exists; give --force"), std::string::npos) << run.err;
  EXPECT_EQ(FileText(dir_.Path("grids/egm96_15.g1")), before);
  run = Install({kEgm96, "--region", "0", "40", "20", "50", "--force"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(FileText(dir_.Path("grids/egm96_15.g1")), before);
  EXPECT_EQ(FileText(dir_.Path("grids/gridfile.pm1")), "egm96_15.g1>egm96_15.gtx\n");

  for (const char* name : {"alps.grd", "G12U0001.G1", "far-too-long-name.g1"}) {
    run = Install({kEgm96, "--name", name});
    EXPECT_EQ(run.status, 2) << name;
    EXPECT_NE(run.err.find("never catalogues it"), std::string::npos) << run.err;
  }
  run = Install({kEgm96, "--name", "EGM96_15.G1"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("other letter case"), std::string::npos) << run.err;
  run = Install({kEgm96, "--description", "a > b"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(Entries(Grids()), (std::vector<std::string>{"egm96_15.g1", "gridfile.pm1"}));
}

// A grid of the first discovery pass covers the new one's centre: the
// install refuses, names the rule and the grid, and writes nothing.
TEST_F(CliInstall, GridShadowedAtItsCentre) {
  ASSERT_EQ(Install({kEgm96, "--name", "G93U0001.G1"}).status, 0);
  const std::string descriptions = FileText(dir_.Path("grids/gridfile.pm1"));
  const ProgramRun run = Install({kEgm96, "--region", "5", "44", "16", "49", "--name", "alps.g1"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("would never answer at its centre, 10.5 46.5: G93U0001.G1 answers there"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("G??U*.G1"), std::string::npos) << run.err;
  EXPECT_EQ(Entries(Grids()), (std::vector<std::string>{"G93U0001.G1", "gridfile.pm1"}));
  EXPECT_EQ(FileText(dir_.Path("grids/gridfile.pm1")), descriptions);
}

}  // namespace
}  // namespace hovra
