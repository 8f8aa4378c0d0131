// Writes that fail under the library's feet, injected through the platform
// layer's system calls: a file size limit that cuts writes short, as
// RLIMIT_FSIZE does; an output whose every write fails, as on a full device;
// a scratch file that cannot be created. Through the loaded shared library
// (POSIX) a full device node of the test's own, as a path and behind a link,
// a current directory that is gone, and the settings file as a link to such a
// device do the same with the system's own means. Every failed write is
// reported where the call has a result for it, nothing is left half-written
// that a later call would read as whole, and no handle stays open.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "hovra/compress/compression.h"
#include "hovra/compress/zone_blocks.h"
#include "hovra/settings/settings.h"
#include "robustness/library_hosts.h"
#include "support/conversion.h"
#include "support/full_device.h"
#include "support/grid_writer.h"
#include "support/temp_dir.h"

namespace hovra {
namespace {

using test::Call;
using test::CurrentDir;
using test::ReadBytes;
using test::SystemCallFaults;
using test::TempDir;
using Paths = std::vector<std::string>;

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
  for (const std::int64_t limit : {50, 110, 126, 131, 301}) {
    SCOPED_TRACE(testing::Message() << "limit " << limit);
    test::CoreCompressor api;
    test::ConversionResults results;
    {
      SystemCallFaults faults;
      faults.LimitFileSize(static_cast<std::uint64_t>(limit));
      results = test::RunConversion(api, dir.Path("source.grd"), dir.Path("cut.g1"), 2);
      EXPECT_EQ(faults.OpenPaths(), Paths{});
    }
    const std::vector<unsigned char> cut = ReadBytes(dir.Path("cut.g1"));
    ASSERT_EQ(static_cast<std::int64_t>(cut.size()), limit);
    EXPECT_TRUE(std::equal(cut.begin(), cut.end(), expected.begin()));
    const std::int64_t cellsAt = 104 + 8 + 16;
    EXPECT_EQ(results.separatorWrite, limit >= cellsAt ? 4 : -1);
    const std::int64_t wholeCells = limit > cellsAt ? (limit - cellsAt) / 2 : 0;
    EXPECT_EQ(results.cellsWritten, wholeCells);
    EXPECT_EQ(results.cellsFailed, 250 - wholeCells);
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
    SystemCallFaults faults;
    faults.LimitFileSize(20);
    EXPECT_EQ(update_convfig(state, second.data()), -1);  // the record did not reach the file
    EXPECT_EQ(faults.OpenPaths(), Paths{});
  }
  EXPECT_EQ(ReadBytes(dir.Path("hovra.cfg")), first);
  unsigned char memory[kConfigSize];
  GetConfigStru(state, memory);
  EXPECT_EQ(std::vector<unsigned char>(memory, memory + kConfigSize), second);

  // Created under the limit, the file is short and reads as the default.
  TempDir fresh;
  SettingsState created;
  {
    SystemCallFaults faults;
    faults.LimitFileSize(20);
    EXPECT_EQ(Config_init(created, fresh.path().c_str()), 0);
  }
  EXPECT_EQ(ReadBytes(fresh.Path("hovra.cfg")).size(), 20u);
  SettingsState reloaded;
  ASSERT_EQ(Config_init(reloaded, fresh.path().c_str()), 0);
  unsigned char defaults[kConfigSize];
  BuildDefaultConfig(defaults);
  EXPECT_EQ(std::memcmp(reloaded.record, defaults, kConfigSize), 0);
}

// Conversions into `outputs`, where no write succeeds, through the exports
// of the library of `host` (library_hosts.h) in `dir`: the zone table goes to
// the scratch file and succeeds, every write to the output reports -1, the
// library's only scratch file goes and no handle stays open.
template <typename Host>
void ConvertIntoFullOutputs(const Host& host, const TempDir& dir,
                            const std::vector<std::string>& outputs) {
  TempDir work;
  CurrentDir cd(work.path());
  dir.Write("source.grd", test::FloatGridBytes(SmoothGrid()));
  const typename Host::Library library(dir.path());
  const int open = host.OpenHandles();
  for (const std::string& output : outputs) {
    SCOPED_TRACE(output);
    const test::ConversionResults results =
        test::RunConversion(library, dir.Path("source.grd"), output, 2);
    ASSERT_GE(results.output, 0);
    EXPECT_EQ(results.zoneWrites, (std::vector<std::int32_t>{4, 4, 4, 4}));
    EXPECT_EQ(results.separatorWrite, -1);
    EXPECT_EQ(results.cellsWritten, 0);
    EXPECT_EQ(results.cellsFailed, 250);
    EXPECT_EQ(results.outputClose, 0);
    EXPECT_EQ(results.sourceClose, 0);
    EXPECT_EQ(test::SnapshotFiles(work.path()), test::FileSnapshot{});
    EXPECT_EQ(host.OpenHandles(), open);
  }
}

TEST(WriteFailure, FullDeviceAsTheOutput) {
  test::InProcessHost host;
  host.faults.Inject({.call = Call::kWrite, .path = "full.g1"});
  TempDir dir;
  ConvertIntoFullOutputs(host, dir, {dir.Path("full.g1")});
}

#if !defined(_WIN32)
// A full device node of the test's own, as a path and behind a link.
TEST(SharedLibraryWriteFailure, FullDeviceAsTheOutput) {
  TempDir dir;
  if (!test::MakeFullDevice(dir.Path("full"))) GTEST_SKIP() << test::FullDeviceFailure();
  std::filesystem::create_symlink(dir.Path("full"), dir.Path("full.g1"));
  ConvertIntoFullOutputs(test::SharedLibraryHost{}, dir, {dir.Path("full"), dir.Path("full.g1")});
}
#endif

#if !defined(_WIN32)
// Settings behind a link to a full device, through the shared library: the
// link is no settings file that can be read, creating "it" writes nowhere,
// and an update refuses it.
TEST(SharedLibraryWriteFailure, SettingsFileIsALinkToAFullDevice) {
  TempDir devices;
  if (!test::MakeFullDevice(devices.Path("full"))) GTEST_SKIP() << test::FullDeviceFailure();
  TempDir dir;
  std::filesystem::create_symlink(devices.Path("full"), dir.Path("hovra.cfg"));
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
#endif

// A conversion whose scratch file cannot be created, through the exports of
// the library of `host`: the zone table writes report it, and closing leaves
// nothing open. With `removeCurrentDirectory` the conversion runs in a
// current directory that is gone, which refuses new files even to root.
template <typename Host>
void ConvertWithoutAScratchFile(const Host& host, bool removeCurrentDirectory) {
  TempDir dir;
  dir.Write("source.grd", test::FloatGridBytes(SmoothGrid()));
  const typename Host::Library library(dir.path());
  const int open = host.OpenHandles();
  test::ConversionResults results;
  {
    TempDir work;
    CurrentDir cd(work.path());
    if (removeCurrentDirectory) std::filesystem::remove(work.path());
    results = test::RunConversion(library, dir.Path("source.grd"), dir.Path("out.g1"), 2);
  }
  ASSERT_GE(results.output, 0);
  EXPECT_EQ(results.zoneWrites, (std::vector<std::int32_t>{-1, -1, -1, -1}));
  EXPECT_EQ(results.cellsWritten, 0);
  EXPECT_EQ(results.outputClose, 0);
  EXPECT_EQ(host.OpenHandles(), open);
}

TEST(WriteFailure, ScratchFileThatCannotBeCreated) {
  test::InProcessHost host;
  host.faults.Inject({.call = Call::kOpen, .path = ".tmp"});
  ConvertWithoutAScratchFile(host, false);
  EXPECT_EQ(host.faults.OpenPaths(), Paths{});
}

#if !defined(_WIN32)
// Windows does not let the current directory be removed.
TEST(SharedLibraryWriteFailure, ScratchFileThatCannotBeCreated) {
  ConvertWithoutAScratchFile(test::SharedLibraryHost{}, true);
}
#endif

}  // namespace
}  // namespace hovra
