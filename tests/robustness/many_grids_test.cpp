// A library directory with more grid files than the table holds, in-process
// and through the loaded shared library (POSIX; library_hosts.h).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "robustness/library_hosts.h"
#include "support/grid_writer.h"
#include "support/temp_dir.h"

namespace {

using hovra::test::TempDir;

// 150 usable grid files: the first 99 in delivery order are catalogued and
// answer in their areas; the others are passed over and the built-in model
// answers there. Nothing is changed and nothing stays open.
template <typename Host>
void CatalogueHundredAndFiftyGridFiles() {
  TempDir dir;
  for (int i = 0; i < 150; ++i) {
    const float lonOrigin = -179.0f + 2.0f * static_cast<float>(i);
    dir.Write(
        "G03U" + std::to_string(1000 + i) + ".G1",
        hovra::test::FlatGridBytes({24, 10, lonOrigin, 0.05f, 0.0f, 0.05f}, static_cast<float>(i)));
  }
  const hovra::test::FileSnapshot files = hovra::test::SnapshotFiles(dir.path());
  const Host host;
  const typename Host::Library library(dir.path());
  const int open = host.OpenHandles();
  library.hovra_init_new();
  GridFileRecord record;
  ASSERT_EQ(library.GetGridFileTbl(99, &record), 1);
  EXPECT_STREQ(record.name, "built_in geo");
  for (int i = 0; i < 150; ++i) {
    SCOPED_TRACE(testing::Message() << "grid " << i);
    double height = -1.0;
    unsigned char kind = 0;
    const std::int32_t slot = library.GetDirGeoHt(-179.0 + 2.0 * i + 0.5, 0.25, &height, &kind);
    if (i < 99) {
      EXPECT_EQ(slot, i);
      EXPECT_EQ(height, static_cast<double>(i));
    } else {
      EXPECT_EQ(slot, 99);
      EXPECT_EQ(kind, HOVRA_KIND_BUILT_IN);
    }
  }
  hovra::test::FileSnapshot after = hovra::test::SnapshotFiles(dir.path());
  after.erase(hovra::test::LibraryFileName());  // a loaded library's copy
  EXPECT_EQ(after, files);
  EXPECT_EQ(host.OpenHandles(), open);
}

TEST(ManyGrids, HundredAndFiftyGridFiles) {
  CatalogueHundredAndFiftyGridFiles<hovra::test::InProcessHost>();
}

#if !defined(_WIN32)
TEST(SharedLibraryManyGrids, HundredAndFiftyGridFiles) {
  CatalogueHundredAndFiftyGridFiles<hovra::test::SharedLibraryHost>();
}
#endif

}  // namespace
