// Files and directory searches of the platform layer (hovra/platform/platform.h),
// with the system calls beneath them failing, interrupted or moving fewer
// bytes than asked.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "hovra/platform/platform.h"
#if !defined(_WIN32)
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "support/full_device.h"
#include "support/read_only.h"
#include "support/system_call_faults.h"
#include "support/temp_dir.h"

namespace hovra::os {
namespace {

using test::Call;
using test::SystemCallFaults;
using test::TempDir;
using Paths = std::vector<std::string>;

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
    SCOPED_TRACE(open == OpenExisting ? "OpenExisting" : "OpenForReading");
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

// Writes to an output whose every write fails report it, positioned or
// appended.
void ExpectWritesFail(const std::string& path) {
  const Handle file = CreateOrTruncate(path.c_str());
  ASSERT_GE(file, 0);
  EXPECT_EQ(Append(file, "abc", 3), -1);
  EXPECT_EQ(WriteAt(file, "abc", 3, 0), -1);
  EXPECT_EQ(Close(file), 0);
}

TEST(Files, WriteFailureIsReported) {
  TempDir dir;
  SystemCallFaults faults;
  faults.Inject({.call = Call::kWrite, .path = "full"});
  ExpectWritesFail(dir.Path("full"));
  EXPECT_EQ(test::ReadBytes(dir.Path("full")).size(), 0u);
}

#if !defined(_WIN32)
TEST(Files, WriteFailureOfAFullDeviceIsReported) {
  TempDir dir;
  if (!test::MakeFullDevice(dir.Path("full"))) GTEST_SKIP() << test::FullDeviceFailure();
  ExpectWritesFail(dir.Path("full"));
}
#endif

// Reads and writes that move one byte a call still move everything.
TEST(Files, PartialTransfersAreCompleted) {
  TempDir dir;
  SystemCallFaults faults;
  const Handle file = CreateOrTruncate(dir.Path("f").c_str());
  ASSERT_GE(file, 0);
  faults.Inject({.call = Call::kWrite, .most = 1});
  faults.Inject({.call = Call::kRead, .most = 1});
  EXPECT_EQ(Append(file, "abcdef", 6), 6);
  EXPECT_EQ(WriteAt(file, "XY", 2, 1), 2);
  char buffer[8] = {};
  EXPECT_EQ(ReadAt(file, buffer, sizeof buffer, 0), 6);
  EXPECT_EQ(std::string(buffer, 6), "aXYdef");
  EXPECT_EQ(faults.Count(Call::kWrite), 8);
  EXPECT_EQ(faults.Count(Call::kRead), 7);  // the last one finds the end
  EXPECT_EQ(Close(file), 0);
  EXPECT_EQ(faults.OpenPaths(), Paths{});
}

// A read that fails is an error, not the end of the file, even after part
// of it was read.
TEST(Files, ReadFailureIsAnErrorNotAnEnd) {
  TempDir dir;
  dir.Write("f", std::vector<unsigned char>{1, 2, 3, 4, 5});
  const Handle file = OpenForReading(dir.Path("f").c_str());
  ASSERT_GE(file, 0);
  SystemCallFaults faults;
  faults.Inject({.call = Call::kRead, .nth = 1, .times = 1, .most = 2});
  faults.Inject({.call = Call::kRead, .nth = 2, .times = 1});
  unsigned char buffer[5] = {};
  EXPECT_EQ(ReadAt(file, buffer, sizeof buffer, 0), -1);
  EXPECT_EQ(faults.Count(Call::kRead), 2);
  EXPECT_TRUE(ReadFully(file, buffer, sizeof buffer, 0));  // the faults are spent
  EXPECT_EQ(buffer[4], 5);
  EXPECT_EQ(Close(file), 0);
}

#if !defined(_WIN32)
// A call that a signal interrupts before it moved anything is made again.
TEST(Files, InterruptedCallsAreMadeAgain) {
  TempDir dir;
  const Handle file = CreateOrTruncate(dir.Path("f").c_str());
  ASSERT_GE(file, 0);
  SystemCallFaults faults;
  for (const Call call : {Call::kRead, Call::kWrite}) {
    faults.Inject({.call = call, .times = 1, .error = EINTR});
  }
  EXPECT_EQ(Append(file, "abc", 3), 3);
  faults.Inject({.call = Call::kWrite, .times = 1, .error = EINTR});
  EXPECT_EQ(WriteAt(file, "B", 1, 1), 1);
  char buffer[4] = {};
  EXPECT_EQ(ReadAt(file, buffer, sizeof buffer, 0), 3);
  EXPECT_EQ(std::string(buffer, 3), "aBc");
  EXPECT_EQ(faults.Count(Call::kWrite), 4);
  EXPECT_EQ(Close(file), 0);
}
#endif

// A file whose status cannot be told is not taken for a regular file: the
// opens refuse it and close what they opened, and its size is unknown.
TEST(Files, FileWhoseStatusCannotBeTold) {
  TempDir dir;
  dir.Write("f", std::string("xyz"));
  const Handle open = OpenForReading(dir.Path("f").c_str());
  ASSERT_GE(open, 0);
  SystemCallFaults faults;
  faults.Inject({.call = Call::kStatus});
  EXPECT_LT(OpenExisting(dir.Path("f").c_str()), 0);
  EXPECT_LT(OpenForReading(dir.Path("f").c_str()), 0);
  EXPECT_EQ(DescribeOpenFailure(dir.Path("f").c_str()), "not a regular file");
  EXPECT_EQ(FileSize(open), -1);
  EXPECT_FALSE(IsSameFile(open, dir.Path("f").c_str()));
  EXPECT_EQ(faults.Count(Call::kOpen), 3);
  EXPECT_EQ(faults.OpenPaths(), Paths{});
  EXPECT_EQ(Close(open), 0);
}

// A file that cannot be opened: every open says so, and the reason given is
// the system's own.
TEST(Files, FileThatCannotBeOpened) {
  TempDir dir;
  dir.Write("locked", std::string("xyz"));
  SystemCallFaults faults;
  faults.Inject({.call = Call::kOpen, .path = "locked", .error = EACCES});
  EXPECT_LT(OpenExisting(dir.Path("locked").c_str()), 0);
  EXPECT_LT(OpenForReading(dir.Path("locked").c_str()), 0);
  EXPECT_LT(CreateOrTruncate(dir.Path("locked").c_str()), 0);
  EXPECT_FALSE(CanOpenForReading(dir.Path("locked").c_str()));
  EXPECT_EQ(DescribeOpenFailure(dir.Path("locked").c_str()), std::strerror(EACCES));
  EXPECT_EQ(test::ReadBytes(dir.Path("locked")).size(), 3u);  // not truncated
  EXPECT_EQ(faults.OpenPaths(), Paths{});
}

// A close that fails is reported; the handle is released all the same.
TEST(Files, CloseFailureIsReported) {
  TempDir dir;
  SystemCallFaults faults;
  const Handle file = CreateOrTruncate(dir.Path("f").c_str());
  ASSERT_GE(file, 0);
  EXPECT_EQ(faults.OpenHandles(), 1);
  faults.Inject({.call = Call::kClose});
  EXPECT_EQ(Close(file), -1);
  EXPECT_EQ(faults.OpenPaths(), Paths{});
}

TEST(Files, RemoveFailureIsReported) {
  TempDir dir;
  dir.Write("f", std::string("x"));
  SystemCallFaults faults;
  faults.Inject({.call = Call::kRemove, .path = "f", .times = 1});
  EXPECT_EQ(Remove(dir.Path("f").c_str()), -1);
  EXPECT_TRUE(test::FileExists(dir.Path("f")));
  EXPECT_EQ(Remove(dir.Path("f").c_str()), 0);
}

TEST(Locks, BelongToOneOpenOfTheFileUntilItCloses) {
  TempDir dir;
  const std::string path = dir.Path("staging");
  const Handle writer = CreateNew(path.c_str());
  ASSERT_GE(writer, 0);
  ASSERT_EQ(TryLock(writer, true), 0);
  // Another open, in this process, is refused a lock, shared or exclusive;
  // closing it leaves the writer's lock as it was.
  const Handle reader = OpenForReading(path.c_str());
  ASSERT_GE(reader, 0);
  EXPECT_EQ(TryLock(reader, false), 1);
  const Handle other = OpenExisting(path.c_str());
  EXPECT_EQ(TryLock(other, true), 1);
  EXPECT_EQ(Close(other), 0);
  EXPECT_EQ(TryLock(reader, false), 1);
  // Reads and writes pass the lock.
  EXPECT_EQ(Append(writer, "data", 4), 4);
  char bytes[4] = {};
  EXPECT_EQ(ReadAt(reader, bytes, 4, 0), 4);
#if !defined(_WIN32)
  // Another process is refused too.
  const pid_t child = fork();
  if (child == 0) {
    const Handle mine = OpenForReading(path.c_str());
    _exit(TryLock(mine, false) == 1 ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child took the lock";
#endif
  // Once the writer closes, the lock is free.
  EXPECT_EQ(Close(writer), 0);
  EXPECT_EQ(TryLock(reader, false), 0);
  EXPECT_EQ(Close(reader), 0);
  EXPECT_EQ(TryLock(kNoHandle, true), -1);
}

TEST(Locks, OwnFilesAreThisUsers) {
  TempDir dir;
  dir.Write("mine", std::string("x"));
  const Handle mine = OpenForReading(dir.Path("mine").c_str());
  ASSERT_GE(mine, 0);
  EXPECT_TRUE(IsOwnFile(mine));
  EXPECT_FALSE(IsOwnFile(kNoHandle));
#if !defined(_WIN32)
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() == 0 && nobody != nullptr) {
    ASSERT_EQ(fchown(mine, nobody->pw_uid, static_cast<gid_t>(-1)), 0);
    EXPECT_FALSE(IsOwnFile(mine));
  }
#endif
  EXPECT_EQ(Close(mine), 0);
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

// A directory that cannot be listed delivers nothing; a listing is closed
// once the search is over.
TEST(DirSearch, ListingThatFailsDeliversNothing) {
  TempDir dir;
  dir.Write("a.g1", std::string("x"));
  SystemCallFaults faults;
  {
    DirSearch search(dir.path().c_str(), "*.g1");
    std::string name;
    EXPECT_TRUE(search.Next(name));
  }
  EXPECT_EQ(faults.OpenPaths(), Paths{});
  faults.Inject({.call = Call::kList});
  DirSearch search(dir.path().c_str(), "*.g1");
  std::string name;
  EXPECT_FALSE(search.Next(name));
  EXPECT_EQ(faults.Count(Call::kList), 2);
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

#if !defined(_WIN32)
// Where the name's own file cannot be looked at, or the directory cannot be
// listed, the name is used as given; another spelling is sought only when
// the name is certainly absent.
TEST(ResolveOwnFile, NameAsGivenWhenItsVariantsCannotBeSought) {
  TempDir dir;
  dir.Write("HOVRA.CFG", std::string("x"));
  char out[kMaxPath];
  {
    SystemCallFaults faults;
    faults.Inject({.call = Call::kList});
    ASSERT_TRUE(ResolveOwnFile(dir.path().c_str(), "hovra.cfg", out, sizeof out));
    EXPECT_EQ(std::string(out), dir.Path("hovra.cfg"));
    EXPECT_EQ(faults.OpenPaths(), Paths{});
  }
  SystemCallFaults faults;
  faults.Inject({.call = Call::kStatus, .path = "hovra.cfg", .error = EIO});
  ASSERT_TRUE(ResolveOwnFile(dir.path().c_str(), "hovra.cfg", out, sizeof out));
  EXPECT_EQ(std::string(out), dir.Path("hovra.cfg"));
  EXPECT_EQ(faults.Count(Call::kList), 0);
}
#endif

}  // namespace
}  // namespace hovra::os
