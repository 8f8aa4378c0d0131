// Paths at and just over the platform's length limit (POSIX, whose limit
// is 4096): the library's own files beside a directory of that length, the
// shared library loaded from the longest path it can be, and from one beyond
// the limit. The Windows limit of 260 is tested through the DLL in
// tests/abi/.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "hovra/catalogue/descriptions.h"
#include "hovra/lookup/height_lookup.h"
#include "hovra/lookup/initialise.h"
#include "hovra/platform/platform.h"
#include "hovra/settings/settings.h"
#include "support/grid_writer.h"
#include "support/invariants.h"
#include "support/shared_library.h"
#include "support/temp_dir.h"

namespace hovra {
namespace {

using test::TempDir;
using Names = std::vector<std::string>;

// Where the grids lie: -80 ... -68.5 E, 30 ... 34.5 N.
constexpr test::FixtureGeometry kArea{24, 10, -80.0f, 0.5f, 30.0f, 0.5f};

// A directory inside `base` whose path, separator included, is `length`
// characters long.
std::string DirectoryOfLength(const std::string& base, std::size_t length) {
  std::filesystem::create_directories(base);
  std::string dir = base;
  while (dir.size() < length) {
    const std::size_t left = length - dir.size();
    std::size_t part = std::min<std::size_t>(200, left - 1);
    if (left - (part + 1) == 1) --part;  // leave room for one more component
    dir += std::string(part, 'd') + "/";
    std::filesystem::create_directory(dir);
  }
  return dir;
}

constexpr std::size_t kLongest = os::kMaxPath - 1;  // characters, without the zero

// Where `dir` followed by one of the library's names is one character over
// the longest path the platform takes, the file is passed over: neither read
// nor created (it is put there through a relative path). At the limit it is
// used.
TEST(PathLength, OwnFilesAtTheLimitAndOneOver) {
  for (const int over : {-1, 0, 1}) {
    SCOPED_TRACE(testing::Message() << "characters over the limit: " << over);
    TempDir base;
    {
      const std::string grid = "G03U0001.G1";
      const std::string dir = DirectoryOfLength(base.path(), kLongest - grid.size() + over);
      test::CurrentDir cd(dir);
      test::WriteBytes(grid, test::FlatGridBytes(kArea, 5.0f));
      GridTable table;
      BuiltInModel model;
      InitNew(table, model, dir.c_str());
      EXPECT_EQ(table.gridFileCount, over <= 0 ? 2 : 1);
      double height = 0.0;
      unsigned char kind = 0;
      EXPECT_EQ(GetDirGeoHt(table, model, dir.c_str(), -78.0, 32.0, &height, &kind), 0);
      EXPECT_EQ(kind, over <= 0 ? kKindGridFile : kKindBuiltIn);
      if (over <= 0) {
        EXPECT_EQ(height, 5.0);
      }
    }
    {
      const std::string dir = DirectoryOfLength(
          base.Path("pm1/"), kLongest - std::strlen(kDescriptionsFileName) + over);
      test::CurrentDir cd(dir);
      test::WriteBytes("a.g1", test::FlatGridBytes(kArea, 5.0f));
      test::WriteBytes(kDescriptionsFileName, {'a', '.', 'g', '1', '>', 'x', '\n'});
      GridTable table;
      BuiltInModel model;
      InitNew(table, model, dir.c_str());
      ASSERT_EQ(table.gridFileCount, 2);
      EXPECT_STREQ(table.slots[0].description, over <= 0 ? "x" : "");
    }
    {
      const std::string dir =
          DirectoryOfLength(base.Path("cfg/"), kLongest - std::strlen(kSettingsFileName) + over);
      test::CurrentDir cd(dir);
      SettingsState state;
      EXPECT_EQ(Config_init(state, dir.c_str()), over <= 0 ? 0 : -1);
      EXPECT_EQ(test::FileExists(kSettingsFileName), over <= 0);
      unsigned char record[kConfigSize] = {9};
      EXPECT_EQ(update_convfig(state, record), over <= 0 ? 0 : -1);
      EXPECT_EQ(test::FileExists(kSettingsFileName), over <= 0);
    }
  }
}

// The shared library at the longest path it can be loaded from: every file
// of its own still fits beside it (its file name is the longest of them).
TEST(SharedLibraryPathLength, LibraryAtTheLongestPath) {
  TempDir base;
  const std::string file = std::filesystem::path(test::BuiltLibraryPath()).filename().string();
  const std::string dir = DirectoryOfLength(base.path(), kLongest - file.size());
  {
    test::CurrentDir cd(dir);
    test::WriteBytes("G03U0001.G1", test::FlatGridBytes(kArea, 5.0f));
    test::WriteBytes(kDescriptionsFileName, {'G', '0', '3', 'U', '0', '0', '0', '1', '.', 'G', '1',
                                             '>', 'd', 'e', 'e', 'p', '\n'});
  }
  test::SharedLibrary library(dir);
  library.hovra_init_new();
  ::GridFileRecord record;
  ASSERT_EQ(library.GetGridFileTbl(0, &record), 1);
  EXPECT_STREQ(record.description, "deep");
  double height = 0.0;
  unsigned char kind = 0;
  EXPECT_EQ(library.GetDirGeoHt(-78.0, 32.0, &height, &kind), 0);
  EXPECT_EQ(height, 5.0);
  EXPECT_EQ(library.Config_init(), 0);
  test::CurrentDir cd(dir);
  EXPECT_EQ(test::ReadBytes(kSettingsFileName).size(), kConfigSize);
}

// Walks down from the current directory into a chain of new directories
// until the absolute path exceeds the platform's limit, then climbs back
// and removes them. The current directory stays at the bottom meanwhile.
class DeepDirectory {
 public:
  explicit DeepDirectory(std::size_t longerThan) {
    std::string path = std::filesystem::current_path().string();
    while (path.size() <= longerThan) {
      const std::string part(200, 'd');
      if (mkdir(part.c_str(), 0755) != 0 || chdir(part.c_str()) != 0) {
        throw std::runtime_error("cannot make a deep directory");
      }
      path += "/" + part;
      ++depth_;
    }
  }
  ~DeepDirectory() {
    // The test's files lie at the bottom; each level is emptied on the way up.
    std::error_code ignored;
    for (; depth_ > 0; --depth_) {
      for (const auto& entry : std::filesystem::directory_iterator(".", ignored)) {
        std::filesystem::remove(entry.path().filename(), ignored);
      }
      if (chdir("..") != 0) return;
    }
    std::filesystem::remove(std::string(200, 'd'), ignored);
  }
  DeepDirectory(const DeepDirectory&) = delete;
  DeepDirectory& operator=(const DeepDirectory&) = delete;

 private:
  int depth_ = 0;
};

// A library loaded from a directory whose path is longer than the platform
// allows cannot know its directory: it takes none of the files that lie
// there (or in the current directory, which is the same one here), rather
// than whatever a shortened or relative path would name.
TEST(SharedLibraryPathLength, LibraryBeyondThePathLimitSeeksNoFiles) {
  TempDir base;
  test::CurrentDir top(base.path());
  const DeepDirectory deep(os::kMaxPath);
  test::WriteBytes("G03U0001.G1", test::FlatGridBytes(kArea, 5.0f));
  test::WriteBytes(kDescriptionsFileName,
                   {'b', 'u', 'i', 'l', 't', '_', 'i', 'n', ' ', 'g', 'e', 'o', '>', 'x', '\n'});
  test::WriteBytes(kSettingsFileName, std::vector<unsigned char>(52, 5));
  const test::FileSnapshot files = test::SnapshotFiles("./");
  test::SharedLibrary library("./", "./" + test::LibraryFileName());
  library.hovra_init_new();
  EXPECT_EQ(test::TableNames(library), Names{"built_in geo"});
  ::GridFileRecord record;
  ASSERT_EQ(library.GetGridFileTbl(0, &record), 1);
  EXPECT_STREQ(record.description, "");
  double height = 0.0;
  unsigned char kind = 0;
  EXPECT_EQ(library.GetDirGeoHt(-78.0, 32.0, &height, &kind), 0);
  EXPECT_EQ(kind, HOVRA_KIND_BUILT_IN);
  EXPECT_EQ(library.Config_init(), -1);
  unsigned char settings[kConfigSize] = {1};
  EXPECT_EQ(library.update_convfig(reinterpret_cast<const ::ConfigStru*>(settings)), -1);
  test::FileSnapshot after = test::SnapshotFiles("./");
  after.erase(test::LibraryFileName());
  EXPECT_EQ(after, files);
}

}  // namespace
}  // namespace hovra
