// Files that change between hovra_init_new and a lookup: a catalogued grid
// removed, replaced by a directory, an empty file or another grid, and on
// POSIX by a FIFO, a link to a device or a dangling link; the library's whole
// directory replaced by a file. The library answers from the built-in model
// wherever the grid can no longer answer, reads a replacement grid as it is
// at the time of the lookup, touches none of the files and leaves no handle
// open.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "hovra/lookup/builtin_model.h"
#include "hovra/platform/platform.h"
#include "robustness/library_hosts.h"
#include "support/grid_writer.h"
#include "support/temp_dir.h"

namespace {

using hovra::test::TableNames;
using hovra::test::TempDir;

constexpr double kLon = -78.0;  // inside the grid below, node (4, 4)
constexpr double kLat = 32.0;

std::vector<unsigned char> FlatGrid(float base, std::int32_t rows = 10) {
  return hovra::test::FlatGridBytes({24, rows, -80.0f, 0.5f, 30.0f, 0.5f}, base);
}

double BuiltInHeight(double lon, double lat) {
  hovra::BuiltInModel model;
  hovra::BuildBuiltInModel(model);
  return hovra::GetBuiltInGeoHt(model, lon, lat);
}

struct Lookup {
  std::int32_t slot = -2;
  unsigned char kind = 0xEE;
  double height = -1.0;
};

template <typename Library>
Lookup LookUp(const Library& library, double lon, double lat) {
  Lookup result;
  result.slot = library.GetDirGeoHt(lon, lat, &result.height, &result.kind);
  return result;
}

// What takes a catalogued grid's place.
struct Replacement {
  const char* what;
  std::function<void(const std::string& path)> replace;
  bool answers;     // the grid still answers
  double height;    // ... with this height
  bool catalogued;  // a new hovra_init_new takes the replacement
};

std::vector<Replacement> Replacements() {
  namespace fs = std::filesystem;
  return {
    {"removed", [](const std::string& p) { fs::remove(p); }, false, 0.0, false},
        {"a directory",
         [](const std::string& p) {
           fs::remove(p);
           fs::create_directory(p);
         },
         false, 0.0, false},
#if !defined(_WIN32)
        {"a FIFO",
         [](const std::string& p) {
           fs::remove(p);
           ASSERT_EQ(mkfifo(p.c_str(), 0666), 0);
         },
         false, 0.0, false},
        {"a link to /dev/zero",
         [](const std::string& p) {
           fs::remove(p);
           fs::create_symlink("/dev/zero", p);
         },
         false, 0.0, false},
        {"a dangling link",
         [](const std::string& p) {
           fs::remove(p);
           fs::create_symlink(p + ".gone", p);
         },
         false, 0.0, false},
#endif
        {"an empty file", [](const std::string& p) { hovra::test::WriteBytes(p, {}); }, false, 0.0,
         false},
        {"a grid of three rows, short of the position",
         [](const std::string& p) { hovra::test::WriteBytes(p, FlatGrid(7.0f, 3)); }, false, 0.0,
         true},
        {"another grid", [](const std::string& p) { hovra::test::WriteBytes(p, FlatGrid(7.0f)); },
         true, 7.0, true},
  };
}

template <typename Host>
void ReplaceTheGridBetweenInitialisationAndLookup() {
  for (const Replacement& c : Replacements()) {
    SCOPED_TRACE(c.what);
    const Host host;
    TempDir dir;
    dir.Write("G03U0001.G1", FlatGrid(5.0f));
    const typename Host::Library library(dir.path());
    const int open = host.OpenHandles();
    library.hovra_init_new();
    ASSERT_EQ(LookUp(library, kLon, kLat).height, 5.0);

    c.replace(dir.Path("G03U0001.G1"));
    const hovra::test::FileSnapshot files = hovra::test::SnapshotFiles(dir.path());
    library.ClearUsedFiles();
    const Lookup after = LookUp(library, kLon, kLat);
    if (c.answers) {
      EXPECT_EQ(after.slot, 0);
      EXPECT_EQ(after.kind, HOVRA_KIND_GRID);
      EXPECT_EQ(after.height, c.height);
    } else {
      EXPECT_EQ(after.slot, 1);
      EXPECT_EQ(after.kind, HOVRA_KIND_BUILT_IN);
      EXPECT_EQ(after.height, BuiltInHeight(kLon, kLat));
      char name[13];
      GridFileRecord record;
      EXPECT_EQ(library.GetUsedFiles(0, name, &record), 0);
    }

    library.hovra_init_new();
    EXPECT_EQ(TableNames(library), c.catalogued
                                       ? (std::vector<std::string>{"G03U0001.G1", "built_in geo"})
                                       : (std::vector<std::string>{"built_in geo"}));
    EXPECT_EQ(hovra::test::SnapshotFiles(dir.path()), files);
    EXPECT_EQ(host.OpenHandles(), open);
  }
}

TEST(VanishingFiles, GridReplacedBetweenInitialisationAndLookup) {
  ReplaceTheGridBetweenInitialisationAndLookup<hovra::test::InProcessHost>();
}

#if !defined(_WIN32)
TEST(SharedLibraryVanishingFiles, GridReplacedBetweenInitialisationAndLookup) {
  ReplaceTheGridBetweenInitialisationAndLookup<hovra::test::SharedLibraryHost>();
}
#endif

// The library's directory, where every file of its own is sought, becomes a
// file: nothing can be found or created there any more, and every call says
// so through its result.
template <typename Host>
void ReplaceTheLibraryDirectoryByAFile() {
  TempDir parent;
  const std::string asFile = parent.Path("lib");
  const std::string dir = asFile + hovra::os::kDirSeparator;
  std::filesystem::create_directory(dir);
  hovra::test::WriteBytes(dir + "G03U0001.G1", FlatGrid(5.0f));
  const Host host;
  const typename Host::Library library(dir);
  const int open = host.OpenHandles();
  library.hovra_init_new();
  ASSERT_EQ(library.Config_init(), 0);
  ASSERT_EQ(LookUp(library, kLon, kLat).height, 5.0);

  std::filesystem::rename(asFile, parent.Path("moved"));
  hovra::test::WriteBytes(asFile, std::vector<unsigned char>(100, 'x'));

  const Lookup after = LookUp(library, kLon, kLat);
  EXPECT_EQ(after.slot, 1);
  EXPECT_EQ(after.kind, HOVRA_KIND_BUILT_IN);
  ConfigStru record;
  std::memset(&record, 7, sizeof record);
  EXPECT_EQ(library.update_convfig(&record), -1);
  EXPECT_EQ(library.Config_init(), -1);
  library.hovra_init_new();
  EXPECT_EQ(TableNames(library), std::vector<std::string>{"built_in geo"});
  EXPECT_EQ(library.GetUnitCnt((dir + "G03U0001.G1").c_str()), 0);
  EXPECT_LT(library.EnableTrnFile((dir + "G03U0001.G1").c_str()), 0);
  EXPECT_EQ(hovra::test::ReadBytes(asFile), std::vector<unsigned char>(100, 'x'));
  EXPECT_EQ(host.OpenHandles(), open);
}

TEST(VanishingFiles, LibraryDirectoryReplacedByAFile) {
  ReplaceTheLibraryDirectoryByAFile<hovra::test::InProcessHost>();
}

#if !defined(_WIN32)
TEST(SharedLibraryVanishingFiles, LibraryDirectoryReplacedByAFile) {
  ReplaceTheLibraryDirectoryByAFile<hovra::test::SharedLibraryHost>();
}
#endif

}  // namespace
