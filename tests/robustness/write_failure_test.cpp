// Writes that fail under the library's feet, injected through the platform
// layer's system calls: a file size limit that cuts writes short, as
// RLIMIT_FSIZE does; an output whose every write fails, as on a full device;
// a scratch file that cannot be created. On POSIX a full device node of the
// test's own, a link to it and a current directory that is gone add what
// only the system can do. Every failed write is reported where the call has
// a result for it, nothing is left half-written that a later call would read
// as whole, and no handle stays open.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "hovra/compress/compression.h"
#include "hovra/compress/zone_blocks.h"
#include "hovra/settings/settings.h"
#include "support/conversion.h"
#include "support/full_device.h"
#include "support/grid_writer.h"
#include "support/in_process_library.h"
#include "support/invariants.h"
#include "support/shared_library.h"
#include "support/system_call_faults.h"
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

// An output where a write never succeeds, made in `dir` (false, with
// `skipped` saying why, when the system cannot make it).
struct FullOutput {
  const char* what;
  std::function<bool(const TempDir& dir, SystemCallFaults& faults, std::string& path,
                     std::string& skipped)>
      make;
};

// Through the exports: the zone table goes to the scratch file and succeeds,
// every write to the output reports -1, the library's only scratch file goes
// and no handle stays open.
TEST(WriteFailure, FullDeviceAsTheOutput) {
  const FullOutput outputs[] = {
      {"every write fails (injected)",
       [](const TempDir& dir, SystemCallFaults& faults, std::string& path, std::string&) {
         path = dir.Path("full.g1");
         faults.Inject({.call = Call::kWrite, .path = "full.g1"});
         return true;
       }},
#if !defined(_WIN32)
      {"a full device",
       [](const TempDir& dir, SystemCallFaults&, std::string& path, std::string& skipped) {
         path = dir.Path("full");
         if (test::MakeFullDevice(path)) return true;
         skipped = test::FullDeviceFailure();
         return false;
       }},
      {"a link to a full device",
       [](const TempDir& dir, SystemCallFaults&, std::string& path, std::string& skipped) {
         path = dir.Path("full.g1");
         if (!test::MakeFullDevice(dir.Path("full"))) {
           skipped = test::FullDeviceFailure();
           return false;
         }
         std::filesystem::create_symlink(dir.Path("full"), path);
         return true;
       }},
#endif
  };
  std::string skipped;
  for (const FullOutput& output : outputs) {
    SCOPED_TRACE(output.what);
    TempDir dir;
    TempDir work;
    CurrentDir cd(work.path());
    dir.Write("source.grd", test::FloatGridBytes(SmoothGrid()));
    SystemCallFaults faults;
    std::string path;
    if (!output.make(dir, faults, path, skipped)) continue;
    const test::InProcessLibrary library(dir.path());
    const test::ConversionResults results =
        test::RunConversion(library, dir.Path("source.grd"), path, 2);
    ASSERT_GE(results.output, 0);
    EXPECT_EQ(results.zoneWrites, (std::vector<std::int32_t>{4, 4, 4, 4}));
    EXPECT_EQ(results.separatorWrite, -1);
    EXPECT_EQ(results.cellsWritten, 0);
    EXPECT_EQ(results.cellsFailed, 250);
    EXPECT_EQ(results.outputClose, 0);
    EXPECT_EQ(results.sourceClose, 0);
    EXPECT_EQ(test::SnapshotFiles(work.path()), test::FileSnapshot{});
    EXPECT_EQ(faults.OpenPaths(), Paths{});
  }
  if (!skipped.empty()) GTEST_SKIP() << "the rows above ran; a full device: " << skipped;
}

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

// A scratch file that cannot be created: the zone table writes report it,
// and closing leaves nothing open.
TEST(WriteFailure, ScratchFileThatCannotBeCreated) {
  struct Case {
    const char* what;
    bool removeCurrentDirectory;  // else the scratch file's open fails
  };
  const Case cases[] = {
      {"its open fails (injected)", false},
#if !defined(_WIN32)
      // Windows does not let the current directory be removed.
      {"the current directory is gone", true},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("source.grd", test::FloatGridBytes(SmoothGrid()));
    SystemCallFaults faults;
    if (!c.removeCurrentDirectory) faults.Inject({.call = Call::kOpen, .path = ".tmp"});
    const test::InProcessLibrary library(dir.path());
    test::ConversionResults results;
    {
      TempDir work;
      CurrentDir cd(work.path());
      if (c.removeCurrentDirectory) std::filesystem::remove(work.path());
      results = test::RunConversion(library, dir.Path("source.grd"), dir.Path("out.g1"), 2);
    }
    ASSERT_GE(results.output, 0);
    EXPECT_EQ(results.zoneWrites, (std::vector<std::int32_t>{-1, -1, -1, -1}));
    EXPECT_EQ(results.cellsWritten, 0);
    EXPECT_EQ(results.outputClose, 0);
    EXPECT_EQ(faults.OpenPaths(), Paths{});
  }
}

}  // namespace
}  // namespace hovra
