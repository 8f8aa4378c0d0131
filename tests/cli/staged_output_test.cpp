// The conversion commands' output files in-process: the names of staging
// files and the compressor's scratch files, the final rename that never
// replaces a file appearing meanwhile, and the test of whether a process
// still exists, on which the removal of leftovers rests.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <stdexcept>
#include <string>
#include <vector>

#include "cli/staging/staged_output.h"
#include "hovra/conversion/grid_conversion.h"
#include "hovra/platform/platform.h"
#include "support/convert_fixtures.h"
#include "support/temp_dir.h"

namespace hovra::cli {
namespace {

using test::TempDir;

std::string Text(const std::string& path) {
  const std::vector<unsigned char> bytes = test::ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

TEST(StagedOutput, NamesCarryTheTargetAndTheProcess) {
  std::uint32_t pid = 0;
  const std::string name = StagingFileName("G03U0001.G1", 4242, 7);
  // The target's extension comes last again, for writers that go by it.
  EXPECT_EQ(name, ".G03U0001.G1.hovra-4242-7.part.G1");
  ASSERT_TRUE(ParseStagingFileName(name, pid));
  EXPECT_EQ(pid, 4242u);
  // A long target name is cut, so that the staging name stays within limits.
  const std::string longName = StagingFileName(std::string(250, 'a'), 4294967295u, 100);
  EXPECT_LE(longName.size(), 1u + 100 + 31);
  EXPECT_EQ(StagingFileName("egm96.gtx", 3, 1), ".egm96.gtx.hovra-3-1.part.gtx");
  EXPECT_EQ(StagingFileName("noextension", 3, 1), ".noextension.hovra-3-1.part");
  ASSERT_TRUE(ParseStagingFileName(longName, pid));
  EXPECT_EQ(pid, 4294967295u);
  // Only such names are taken, since a later run removes what they name.
  for (const char* other :
       {"G03U0001.G1.hovra-42-1.part", ".hovra-42-1.part", ".a.hovra-0-1.part",
        ".a.hovra-4294967296-1.part", ".a.hovra-42-.part", ".a.hovra-42-1.part~",
        ".a.hovra-+42-1.part", ".a.hovra-42.part", ".a.hovra-42-1x.part", ".a.42-1.part",
        ".a.hovra-42-1.part.g-1", ".a.hovra-42-1.part.verylongextension"}) {
    EXPECT_FALSE(ParseStagingFileName(other, pid)) << other;
  }
  ASSERT_TRUE(conversion::ParseScratchFileName("hovra-17-3.tmp", pid));
  EXPECT_EQ(pid, 17u);
  for (const char* other : {"hovra-17-3.tmp.G1", "hovra-17.tmp", "hovra--3.tmp", "ahovra-17-3.tmp",
                            "hovra-17-3.TMP", "hovra-0-3.tmp", ".x.hovra-17-3.part"}) {
    EXPECT_FALSE(conversion::ParseScratchFileName(other, pid)) << other;
  }
}

TEST(StagedOutput, StagingFilesOfATargetAreKnownByTheirWholeForm) {
  std::uint32_t pid = 0;
  ASSERT_TRUE(IsStagingFileOf(StagingFileName("out.gtx", 42, 3), "out.gtx", pid));
  EXPECT_EQ(pid, 42u);
  const std::string longName(250, 'a');
  EXPECT_TRUE(IsStagingFileOf(StagingFileName(longName, 7, 1), longName, pid));
  for (const char* other : {".out.gtx.hovra-42-3.part", ".out.gtx.hovra-42-3.part.tif",
                            ".other.gtx.hovra-42-3.part.gtx", ".out.gtx.hovra-0-3.part.gtx",
                            ".out.gtx.hovra-42-.part.gtx", "out.gtx.hovra-42-3.part.gtx",
                            ".out.gtx.hovra-42-3-1.part.gtx", ".out.gtx.part.gtx"}) {
    EXPECT_FALSE(IsStagingFileOf(other, "out.gtx", pid)) << other;
  }
}

TEST(StagedOutput, AStagingFileIsLockedUntilItIsInPlace) {
  TempDir dir;
  StagedOutput out;
  std::string error;
  ASSERT_TRUE(BeginStagedOutput(dir.Path("out.grd"), false, out, error)) << error;
  // What a sweep sees: the file held by a live run.
  const os::Handle sweep = os::OpenForReading(out.path.c_str());
  ASSERT_GE(sweep, 0);
  EXPECT_EQ(os::TryLock(sweep, false), 1);
  // Closed first: Windows renames no file that another handle has open.
  os::Close(sweep);
  ASSERT_TRUE(CommitStagedOutput(out, error)) << error;
  const os::Handle after = os::OpenForReading(dir.Path("out.grd").c_str());
  EXPECT_EQ(os::TryLock(after, false), 0);
  os::Close(after);
  // A staging name already taken is passed over for the next.
  const std::string first = dir.Path(StagingFileName("next.grd", os::ProcessId(), 1));
  dir.Write(StagingFileName("next.grd", os::ProcessId(), 1), std::string());
  ASSERT_TRUE(BeginStagedOutput(dir.Path("next.grd"), false, out, error)) << error;
  EXPECT_NE(out.path, first);
}

TEST(StagedOutput, NeverReplacesAFileThatAppearedWithoutForce) {
  // Another run's file appears at the target while this one writes: without
  // --force it stays; with --force it is replaced.
  for (const bool force : {false, true}) {
    SCOPED_TRACE(force ? "--force" : "no --force");
    TempDir dir;
    const std::string target = dir.Path("out.grd");
    StagedOutput out;
    std::string error;
    ASSERT_TRUE(BeginStagedOutput(target, force, out, error)) << error;
    ASSERT_EQ(os::Append(out.file, "mine", 4), 4);
    dir.Write("out.grd", std::string("theirs"));
    EXPECT_EQ(CommitStagedOutput(out, error), force);
    EXPECT_EQ(Text(target), force ? "mine" : "theirs");
    if (!force) {
      EXPECT_NE(error.find("out.grd: a file appeared there while this run wrote it"),
                std::string::npos)
          << error;
    }
    EXPECT_EQ(test::DirEntries(dir.path()).size(), 1u) << "no staging file is left";
  }
  // The target absent, as it was when checked: the file is put in place.
  TempDir dir;
  StagedOutput out;
  std::string error;
  ASSERT_TRUE(BeginStagedOutput(dir.Path("new.grd"), false, out, error)) << error;
  ASSERT_EQ(os::Append(out.file, "new", 3), 3);
  ASSERT_TRUE(CommitStagedOutput(out, error)) << error;
  EXPECT_EQ(Text(dir.Path("new.grd")), "new");
  EXPECT_EQ(test::DirEntries(dir.path()).size(), 1u);
}

TEST(StagedOutput, AnExceptionRemovesTheStagingFile) {
  TempDir dir;
  try {
    StagedOutput out;
    std::string error;
    ASSERT_TRUE(BeginStagedOutput(dir.Path("out.grd"), false, out, error)) << error;
    EXPECT_EQ(test::DirEntries(dir.path()).size(), 1u);
    throw std::runtime_error("memory ran out");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(test::DirEntries(dir.path()).empty());
}

#if !defined(_WIN32)
TEST(StagedOutput, ATargetThatBecameSomethingElseIsNotReplaced) {
  // Checked before the work and again before the rename: with --force a
  // FIFO that took the target's place meanwhile stays.
  TempDir dir;
  const std::string target = dir.Path("out.grd");
  StagedOutput out;
  std::string error;
  ASSERT_TRUE(BeginStagedOutput(target, true, out, error)) << error;
  ASSERT_EQ(mkfifo(target.c_str(), 0600), 0);
  EXPECT_FALSE(CommitStagedOutput(out, error));
  EXPECT_NE(error.find("is a FIFO"), std::string::npos) << error;
  struct stat info;
  ASSERT_EQ(lstat(target.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_EQ(test::DirEntries(dir.path()).size(), 1u);
}
#endif

TEST(ProcessExists, OnlyAProcessTheSystemDoesNotKnowIsGone) {
  EXPECT_TRUE(os::ProcessExists(os::ProcessId()));
  // No process has these; they count as existing so that nothing is removed
  // on their account.
  EXPECT_TRUE(os::ProcessExists(0));
#if !defined(_WIN32)
  EXPECT_TRUE(os::ProcessExists(4294967295u));
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  // Ended but not yet waited for, it still exists; once reaped, it is gone.
  usleep(100000);
  EXPECT_TRUE(os::ProcessExists(static_cast<std::uint32_t>(child)));
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  EXPECT_FALSE(os::ProcessExists(static_cast<std::uint32_t>(child)));
#endif
}

}  // namespace
}  // namespace hovra::cli
