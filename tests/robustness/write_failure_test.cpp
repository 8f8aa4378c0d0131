// Writes that fail under the library's feet: a full device as the output, a
// file size limit (RLIMIT_FSIZE, with SIGXFSZ ignored so that the write
// reports EFBIG instead of ending the process), a scratch file that cannot
// be created. Every failed write is reported where the call has a result for
// it, nothing is left half-written that a later call would read as whole,
// and no descriptor stays open.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "hovra/compress/compression.h"
#include "hovra/compress/zone_blocks.h"
#include "hovra/settings/settings.h"
#include "support/conversion.h"
#include "support/grid_writer.h"
#include "support/invariants.h"
#include "support/shared_library.h"
#include "support/temp_dir.h"

namespace hovra {
namespace {

using test::CurrentDir;
using test::ReadBytes;
using test::TempDir;

// Files written by this process may grow to `bytes` at most while the object
// lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &previous_);
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    ok_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool ok() const { return ok_; }

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = SIG_DFL;
  bool ok_ = false;
};

test::FloatGrid SmoothGrid() {
  return test::MakeFloatGrid({24, 10, 0.0f, 1.0f, 0.0f, 1.0f}, [](int col, int row) {
    return 10.0f + 0.125f * static_cast<float>(col) + 0.0625f * static_cast<float>(row);
  });
}

std::vector<unsigned char> Record(unsigned char first) {
  std::vector<unsigned char> record(kConfigSize);
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<unsigned char>(first + i);
  return record;
}

// Whether a settings file holds `record` in its first 52 bytes.
bool Holds(const std::vector<unsigned char>& file, const std::vector<unsigned char>& record) {
  return file.size() >= kConfigSize && std::equal(record.begin(), record.end(), file.begin());
}

// A conversion whose output cannot grow past a limit stops being written
// there: every call that writes beyond it reports -1, the output is the
// complete file cut at the limit, and the source is untouched.
TEST(WriteFailure, OutputThatCannotGrowReportsEveryWriteBeyondTheLimit) {
  TempDir dir;
  CurrentDir cd(dir.path());
  const std::vector<unsigned char> source = test::FloatGridBytes(SmoothGrid());
  dir.Write("source.grd", source);

  test::CoreCompressor whole;
  const test::ConversionResults complete =
      test::RunConversion(whole, dir.Path("source.grd"), dir.Path("whole.g1"), 2);
  ASSERT_EQ(complete.cellsFailed, 0);
  const std::vector<unsigned char> expected = ReadBytes(dir.Path("whole.g1"));
  ASSERT_EQ(expected.size(), 104u + 8 + 16 + 2 * 25 * 10);

  // Limits inside the prefix, the zone table, the separator and the cells;
  // an odd limit cuts a cell in two.
  for (const rlim_t limit : {rlim_t{50}, rlim_t{110}, rlim_t{126}, rlim_t{131}, rlim_t{301}}) {
    test::CoreCompressor api;
    test::ConversionResults results;
    {
      FileSizeLimit cap(limit);
      ASSERT_TRUE(cap.ok());
      results = test::RunConversion(api, dir.Path("source.grd"), dir.Path("cut.g1"), 2);
    }
    const std::vector<unsigned char> cut = ReadBytes(dir.Path("cut.g1"));
    ASSERT_EQ(cut.size(), limit) << limit;
    EXPECT_TRUE(std::equal(cut.begin(), cut.end(), expected.begin())) << limit;
    const std::int64_t cellsAt = 104 + 8 + 16;
    EXPECT_EQ(results.separatorWrite, static_cast<std::int64_t>(limit) >= cellsAt ? 4 : -1);
    const std::int64_t whole_cells = static_cast<std::int64_t>(limit) > cellsAt
                                         ? (static_cast<std::int64_t>(limit) - cellsAt) / 2
                                         : 0;
    EXPECT_EQ(results.cellsWritten, whole_cells) << limit;
    EXPECT_EQ(results.cellsFailed, 250 - whole_cells) << limit;
    EXPECT_EQ(ReadBytes(dir.Path("source.grd")), source);
  }
}

// hovra.cfg holds the last record written in full or the one before it,
// never a mix: a write that the size limit cuts short is undone.
TEST(WriteFailure, SettingsWriteCutShortLeavesThePreviousRecord) {
  TempDir dir;
  SettingsState state;
  ASSERT_EQ(Config_init(state, dir.path().c_str()), 0);
  const std::vector<unsigned char> first = Record(1);
  ASSERT_EQ(update_convfig(state, first.data()), 0);
  ASSERT_TRUE(Holds(ReadBytes(dir.Path("hovra.cfg")), first));

  const std::vector<unsigned char> second = Record(101);
  {
    FileSizeLimit cap(20);
    ASSERT_TRUE(cap.ok());
    EXPECT_EQ(update_convfig(state, second.data()), -1);  // the record did not reach the file
  }
  EXPECT_EQ(ReadBytes(dir.Path("hovra.cfg")), first);
  unsigned char memory[kConfigSize];
  GetConfigStru(state, memory);
  EXPECT_EQ(std::vector<unsigned char>(memory, memory + kConfigSize), second);

  // Created under the limit, the file is short and reads as the default.
  TempDir fresh;
  SettingsState created;
  {
    FileSizeLimit cap(20);
    ASSERT_TRUE(cap.ok());
    EXPECT_EQ(Config_init(created, fresh.path().c_str()), 0);
  }
  SettingsState reloaded;
  ASSERT_EQ(Config_init(reloaded, fresh.path().c_str()), 0);
  unsigned char defaults[kConfigSize];
  BuildDefaultConfig(defaults);
  EXPECT_EQ(std::memcmp(reloaded.record, defaults, kConfigSize), 0);
}

// Through the shared library: a full device as the output, as a path and
// behind a link; the library's only scratch file goes; no descriptor stays.
TEST(SharedLibraryWriteFailure, FullDeviceAsTheOutput) {
  if (!test::FileExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  TempDir work;
  CurrentDir cd(work.path());
  dir.Write("source.grd", test::FloatGridBytes(SmoothGrid()));
  std::filesystem::create_symlink("/dev/full", dir.Path("full.g1"));
  test::SharedLibrary library(dir.path());
  const int descriptors = test::OpenDescriptorCount();
  for (const std::string& output : {std::string("/dev/full"), dir.Path("full.g1")}) {
    const test::ConversionResults results =
        test::RunConversion(library, dir.Path("source.grd"), output, 2);
    ASSERT_GE(results.output, 0) << output;
    EXPECT_EQ(results.zoneWrites, (std::vector<std::int32_t>{4, 4, 4, 4})) << output;
    EXPECT_EQ(results.separatorWrite, -1) << output;
    EXPECT_EQ(results.cellsWritten, 0) << output;
    EXPECT_EQ(results.cellsFailed, 250) << output;
    EXPECT_EQ(results.outputClose, 0) << output;
    EXPECT_EQ(results.sourceClose, 0) << output;
    EXPECT_EQ(test::SnapshotFiles(work.path()), test::FileSnapshot{}) << output;
    EXPECT_EQ(test::OpenDescriptorCount(), descriptors) << output;
  }
}

// Settings behind a link to the full device: the link is no settings file
// that can be read, creating "it" writes nowhere, and an update refuses it.
TEST(SharedLibraryWriteFailure, SettingsFileIsALinkToAFullDevice) {
  if (!test::FileExists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  std::filesystem::create_symlink("/dev/full", dir.Path("hovra.cfg"));
  test::SharedLibrary library(dir.path());
  const int descriptors = test::OpenDescriptorCount();
  EXPECT_EQ(library.Config_init(), 0);
  ConfigStru record;
  library.GetConfigStru(&record);
  unsigned char defaults[kConfigSize];
  BuildDefaultConfig(defaults);
  EXPECT_EQ(std::memcmp(&record, defaults, kConfigSize), 0);
  std::memset(&record, 0x5A, sizeof record);
  EXPECT_EQ(library.update_convfig(&record), -1);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.Path("hovra.cfg")));
  EXPECT_EQ(test::OpenDescriptorCount(), descriptors);
}

// A scratch file that cannot be created (the current directory is gone): the
// zone table writes report it, and closing leaves nothing open.
TEST(SharedLibraryWriteFailure, ScratchFileThatCannotBeCreated) {
  TempDir dir;
  dir.Write("source.grd", test::FloatGridBytes(SmoothGrid()));
  test::SharedLibrary library(dir.path());
  const int descriptors = test::OpenDescriptorCount();
  test::ConversionResults results;
  {
    TempDir gone;
    CurrentDir cd(gone.path());
    std::filesystem::remove(gone.path());
    results = test::RunConversion(library, dir.Path("source.grd"), dir.Path("out.g1"), 2);
  }
  ASSERT_GE(results.output, 0);
  EXPECT_EQ(results.zoneWrites, (std::vector<std::int32_t>{-1, -1, -1, -1}));
  EXPECT_EQ(results.cellsWritten, 0);
  EXPECT_EQ(results.outputClose, 0);
  EXPECT_EQ(test::OpenDescriptorCount(), descriptors);
}

}  // namespace
}  // namespace hovra
