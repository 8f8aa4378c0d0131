#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "hovra/platform/names.h"
#include "hovra/platform/platform.h"

namespace hovra::os {
namespace {

TEST(CutToDirectory, KeepsTheLastSeparator) {
  struct Case {
    const char* path;
    char separator;
    const char* directory;
  };
  const Case cases[] = {
      {"C:\\Geo\\Data\\hovra32.dll", '\\', "C:\\Geo\\Data\\"},
      {"C:\\hovra32.dll", '\\', "C:\\"},
      {"/opt/geo/libhovra32.so", '/', "/opt/geo/"},
      {"/libhovra32.so", '/', "/"},
      {"libhovra32.so", '/', ""},
      {"", '/', ""},
  };
  for (const Case& c : cases) {
    char out[64] = "garbage";
    EXPECT_EQ(CutToDirectory(c.path, c.separator, out, sizeof out), c.directory[0] != '\0')
        << c.path;
    EXPECT_STREQ(out, c.directory) << c.path;
  }
  char small[4] = "xyz";
  EXPECT_FALSE(CutToDirectory("/abc/def", '/', small, sizeof small));
  EXPECT_STREQ(small, "");  // a directory that does not fit is not cut short
}

TEST(GetModuleDirectory, IsTheDirectoryOfThisProgram) {
  char dir[kMaxPath];
  ASSERT_TRUE(GetModuleDirectory(dir, sizeof dir));
  const std::string text = dir;
  ASSERT_FALSE(text.empty());
  EXPECT_TRUE(std::filesystem::path(text).is_absolute()) << text;
  EXPECT_EQ(text.back(), kDirSeparator);
}

}  // namespace
}  // namespace hovra::os
