// Paths: cut to their directory and joined with a name, the module's own
// directory and the current one, and what is left of them when the system
// cannot tell them.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "hovra/platform/names.h"
#include "hovra/platform/platform.h"
#include "support/system_call_faults.h"

namespace hovra::os {
namespace {

using test::Call;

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

TEST(JoinPath, FitsOrReportsFailure) {
  char out[8];
  EXPECT_TRUE(JoinPath("/a/", "bcd", out, sizeof out));
  EXPECT_STREQ(out, "/a/bcd");
  EXPECT_TRUE(JoinPath("/a/", "bcde", out, sizeof out));  // 7 characters and the zero
  EXPECT_FALSE(JoinPath("/a/", "bcdef", out, sizeof out));
  EXPECT_STREQ(out, "");
  EXPECT_TRUE(JoinPath("", "name", out, sizeof out));
  EXPECT_STREQ(out, "name");
}

TEST(GetModuleDirectory, IsTheDirectoryOfThisProgram) {
  char dir[kMaxPath];
  ASSERT_TRUE(GetModuleDirectory(dir, sizeof dir));
  const std::string text = dir;
  ASSERT_FALSE(text.empty());
  EXPECT_TRUE(std::filesystem::path(text).is_absolute()) << text;
  EXPECT_EQ(text.back(), kDirSeparator);
}

TEST(ModulePath, IsAbsolute) {
  char path[kMaxPath];
  const std::size_t length = GetModulePath(path, sizeof path);
  ASSERT_GT(length, 0u);
  EXPECT_TRUE(std::filesystem::path(path).is_absolute()) << path;
  EXPECT_EQ(std::strlen(path), length);
  char tiny[4];
  EXPECT_EQ(GetModulePath(tiny, sizeof tiny), 0u);
  EXPECT_STREQ(tiny, "");
}

TEST(CurrentDir, EndsInSeparator) {
  char cwd[kMaxPath];
  ASSERT_TRUE(GetCurrentDir(cwd, sizeof cwd));
  EXPECT_EQ(cwd[std::strlen(cwd) - 1], kDirSeparator);
  char tiny[2];
  EXPECT_FALSE(GetCurrentDir(tiny, sizeof tiny));
}

// Without a path of the module from the system, its directory is unknown:
// no directory, rather than a guess.
TEST(GetModuleDirectory, UnknownWhenTheSystemGivesNoPath) {
  test::SystemCallFaults faults;
  faults.Inject({.call = Call::kModulePath});
  char path[kMaxPath] = "garbage";
  EXPECT_EQ(GetModulePath(path, sizeof path), 0u);
  EXPECT_STREQ(path, "");
  char dir[kMaxPath] = "garbage";
  EXPECT_FALSE(GetModuleDirectory(dir, sizeof dir));
  EXPECT_STREQ(dir, "");
  EXPECT_FALSE(
      GetModuleDirectoryOf(reinterpret_cast<const void*>(&CutToDirectory), dir, sizeof dir));
  EXPECT_EQ(faults.Count(Call::kModulePath), 3);
}

TEST(CurrentDir, UnknownWhenTheSystemCannotTellIt) {
  test::SystemCallFaults faults;
  faults.Inject({.call = Call::kCurrentDirectory});
  char cwd[kMaxPath] = "garbage";
  EXPECT_FALSE(GetCurrentDir(cwd, sizeof cwd));
  EXPECT_STREQ(cwd, "");
}

}  // namespace
}  // namespace hovra::os
