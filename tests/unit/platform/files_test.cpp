#include "hovra/platform/platform.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "hovra/platform/text_reader.h"
#include "support/read_only.h"
#include "support/temp_dir.h"

namespace hovra::os {
namespace {

using test::TempDir;

std::string ReadAllText(const std::string& path) {
  const Handle file = OpenExisting(path.c_str());
  EXPECT_GE(file, 0) << path;
  TextReader reader(file);
  std::string text;
  for (int c = reader.Next(); c >= 0; c = reader.Next()) text.push_back(static_cast<char>(c));
  Close(file);
  return text;
}

TEST(TextReader, TranslatesLikeTextMode) {
  struct Case {
    std::string raw;
    std::string text;
  };
  const Case cases[] = {
      {"a\r\nb\r\n", "a\nb\n"},
      {"a\rb\n", "a\rb\n"},  // a lone carriage return stays
      {"a\r\r\n", "a\r\n"},  // the second one pairs with the line feed
      {"a\r", "a\r"},        // at the very end
      {"ab\x1a"
       "cd\n",
       "ab"},                  // 0x1A ends the file
      {"a\r\x1a\r\n", "a\r"},  // also right after a carriage return
      {std::string("a\0b\n", 4), std::string("a\0b\n", 4)},
      {"", ""},
  };
  TempDir dir;
  for (const Case& c : cases) {
    dir.Write("f.txt", c.raw);
    EXPECT_EQ(ReadAllText(dir.Path("f.txt")), c.text) << "raw: " << c.raw;
  }
}

TEST(TextReader, PairsAcrossBufferBoundaries) {
  // Carriage return and line feed split over two buffer fills, and a long
  // file read in many fills.
  for (std::size_t at : {4095u, 4096u, 8191u}) {
    std::string raw(at, 'x');
    raw += "\r\ny";
    TempDir dir;
    dir.Write("f.txt", raw);
    EXPECT_EQ(ReadAllText(dir.Path("f.txt")), std::string(at, 'x') + "\ny") << at;
  }
}

TEST(Files, ReadAtReportsShortReadsAndBadOffsets) {
  TempDir dir;
  dir.Write("f", std::vector<unsigned char>{1, 2, 3, 4, 5});
  const Handle file = OpenExisting(dir.Path("f").c_str());
  ASSERT_GE(file, 0);
  unsigned char buffer[8] = {};
  EXPECT_EQ(ReadAt(file, buffer, 3, 1), 3);
  EXPECT_EQ(buffer[0], 2);
  EXPECT_EQ(ReadAt(file, buffer, 8, 3), 2);
  EXPECT_EQ(ReadAt(file, buffer, 8, 5), 0);
  EXPECT_EQ(ReadAt(file, buffer, 8, 1000), 0);
  EXPECT_EQ(ReadAt(file, buffer, 8, static_cast<std::uint64_t>(INT64_MAX) + 1), -1);
  EXPECT_EQ(ReadAt(file, buffer, 8, UINT64_MAX - 2), -1);
  EXPECT_EQ(Close(file), 0);
  EXPECT_EQ(ReadAt(file, buffer, 1, 0), -1);
  EXPECT_EQ(Close(file), -1);
  EXPECT_EQ(Close(kNoHandle), -1);
}

TEST(Files, OpensTakeOnlyRegularFiles) {
  TempDir dir;
  dir.MakeDir("sub.g1");
#if defined(_WIN32)
  const std::string device = "NUL";  // a character device, not a file
#else
  const std::string device = dir.Path("pipe.g1");
  ASSERT_EQ(mkfifo(device.c_str(), 0600), 0);
#endif
  for (const auto open : {OpenExisting, OpenForReading}) {
    EXPECT_LT(open(dir.Path("missing").c_str()), 0);
    EXPECT_FALSE(test::FileExists(dir.Path("missing")));
    EXPECT_LT(open(dir.Path("sub.g1").c_str()), 0);
    EXPECT_LT(open(device.c_str()), 0);  // and does not block
  }
  EXPECT_FALSE(CanOpenForReading(dir.Path("sub.g1").c_str()));
  EXPECT_FALSE(CanOpenForReading(dir.Path("missing").c_str()));
  dir.Write("file", std::string("x"));
  EXPECT_TRUE(CanOpenForReading(dir.Path("file").c_str()));
  // Why an open fails, as a person reads it.
  EXPECT_EQ(DescribeOpenFailure(dir.Path("file").c_str()), "");
  EXPECT_EQ(DescribeOpenFailure(dir.Path("sub.g1").c_str()), "not a regular file");
  EXPECT_NE(DescribeOpenFailure(dir.Path("missing").c_str()), "");
#if !defined(_WIN32)
  EXPECT_EQ(DescribeOpenFailure(device.c_str()), "not a regular file");
#endif
}

TEST(Files, ReadOnlyFileOpensForReadingOnly) {
  TempDir dir;
  dir.Write("ro", std::string("xyz"));
  const test::ReadOnlyFile readOnly(dir.Path("ro"));
  if (!readOnly.ok()) GTEST_SKIP() << readOnly.why();
  EXPECT_LT(OpenExisting(dir.Path("ro").c_str()), 0);
  EXPECT_TRUE(CanOpenForReading(dir.Path("ro").c_str()));
  const Handle file = OpenForReading(dir.Path("ro").c_str());
  ASSERT_GE(file, 0);
  unsigned char bytes[3] = {};
  EXPECT_TRUE(ReadFully(file, bytes, sizeof bytes, 0));
  EXPECT_EQ(bytes[2], 'z');
  EXPECT_EQ(WriteAt(file, bytes, 1, 0), -1);  // a read-only handle writes nothing
  EXPECT_EQ(Close(file), 0);
}

TEST(Files, CreateWriteAndRemove) {
  TempDir dir;
  const std::string path = dir.Path("out");
  Handle file = CreateOrTruncate(path.c_str());
  ASSERT_GE(file, 0);
  EXPECT_EQ(Append(file, "abc", 3), 3);
  EXPECT_EQ(Append(file, "de", 2), 2);
  EXPECT_EQ(WriteAt(file, "X", 1, 1), 1);
  char buffer[8] = {};
  EXPECT_EQ(ReadAt(file, buffer, sizeof buffer, 0), 5);
  EXPECT_EQ(std::string(buffer, 5), "aXcde");
  EXPECT_EQ(Append(file, "f", 1), 1);  // reads and positioned writes leave the end alone
  EXPECT_EQ(Close(file), 0);
  EXPECT_EQ(test::ReadBytes(path).size(), 6u);

  EXPECT_LT(CreateNew(path.c_str()), 0);
  file = CreateOrTruncate(path.c_str());
  EXPECT_EQ(Close(file), 0);
  EXPECT_EQ(test::ReadBytes(path).size(), 0u);
  EXPECT_EQ(Remove(path.c_str()), 0);
  EXPECT_EQ(Remove(path.c_str()), -1);
  file = CreateNew(path.c_str());
  EXPECT_GE(file, 0);
  EXPECT_EQ(Close(file), 0);
}

TEST(Files, WriteFailureIsReported) {
  const Handle file = CreateOrTruncate("/dev/full");
  if (file < 0) GTEST_SKIP() << "no /dev/full";
  EXPECT_EQ(Append(file, "abc", 3), -1);
  EXPECT_EQ(WriteAt(file, "abc", 3, 0), -1);
  Close(file);
}

TEST(DirSearch, MatchesWithoutCaseInNameOrder) {
  TempDir dir;
  for (const char* name : {"b.g1", "A.G1", "c.G1", "a_x.g1", "B2.g1", "other.txt", "x.g1x"}) {
    dir.Write(name, std::string("x"));
  }
  dir.MakeDir("d.g1");
  DirSearch search(dir.path().c_str(), "*.g1");
  std::vector<std::string> names;
  for (std::string name; search.Next(name);) names.push_back(name);
  // Capitals order: "A.G1" < "A_X.G1" ('.' < '_'), "B.G1" < "B2.G1" ('.' < '2').
  EXPECT_EQ(names, (std::vector<std::string>{"A.G1", "a_x.g1", "b.g1", "B2.g1", "c.G1", "d.g1"}));
}

TEST(DirSearch, MissingDirectoryDeliversNothing) {
  DirSearch search("/nonexistent-hovra-dir/", "*");
  std::string name;
  EXPECT_FALSE(search.Next(name));
}

TEST(ResolveOwnFile, FindsNamesWhateverTheirCase) {
  TempDir dir;
  char out[kMaxPath];
  ASSERT_TRUE(ResolveOwnFile(dir.path().c_str(), "hovra.cfg", out, sizeof out));
  EXPECT_EQ(std::string(out), dir.Path("hovra.cfg"));  // absent: the name as given

  dir.Write("HOVRA.CFG", std::string("x"));
  ASSERT_TRUE(ResolveOwnFile(dir.path().c_str(), "hovra.cfg", out, sizeof out));
#if defined(_WIN32)
  EXPECT_EQ(std::string(out), dir.Path("hovra.cfg"));  // the file system ignores case itself
#else
  EXPECT_EQ(std::string(out), dir.Path("HOVRA.CFG"));
#endif

  dir.Write("hovra.cfg", std::string("x"));  // the exact name wins
  ASSERT_TRUE(ResolveOwnFile(dir.path().c_str(), "hovra.cfg", out, sizeof out));
  EXPECT_EQ(std::string(out), dir.Path("hovra.cfg"));

  EXPECT_FALSE(ResolveOwnFile(dir.path().c_str(), "hovra.cfg", out, dir.path().size() + 5));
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

}  // namespace
}  // namespace hovra::os
