/*
 * Checks the cutting of a path to its directory on fixed strings with either separator, then the
 * directory computed for the running test program.
 */
#include "frame/module_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace hovra {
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
    // Starts non-empty, so the cases that expect "" fail unless the call itself clears the buffer.
    char out[64] = "garbage";
    CutToDirectory(c.path, c.separator, out, sizeof out);
    EXPECT_STREQ(out, c.directory) << c.path;
  }
  char small[4] = "xyz";
  // "/abc/" needs six bytes with its terminator, and the buffer has four.
  CutToDirectory("/abc/def", '/', small, sizeof small);
  EXPECT_STREQ(small, "");  // a directory that does not fit is not cut short
}

TEST(ComputeModuleDirectory, IsTheDirectoryOfThisProgram) {
  char dir[os::kMaxPath];
  ComputeModuleDirectory(dir, sizeof dir);
  const std::string text = dir;
  // Must stop the test here, since back() on an empty string is undefined.
  ASSERT_FALSE(text.empty());
  EXPECT_TRUE(std::filesystem::path(text).is_absolute()) << text;
  EXPECT_EQ(text.back(), os::kDirSeparator);
}

}  // namespace
}  // namespace hovra
