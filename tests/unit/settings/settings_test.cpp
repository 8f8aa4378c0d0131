/*
 * Checks how a 52-byte configuration record travels between a SettingsState in memory and
 * hovra.cfg in a given directory. Config_init comes first: it loads the record from the file, or
 * creates the file with the default record when there is none. After that update_convfig replaces
 * the record in memory and writes it over the start of the same file. The tests compare memory and
 * disk separately, because a short file or a failed write leaves the two different.
 */
#include "hovra/settings/settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace hovra {
namespace {

using test::TempDir;
using Record = std::vector<unsigned char>;

const Record kDefault = {
    0x00, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x5C, 0x72, 0x5C, 0x6E, 0x00, 0x2A,
    0x2E, 0x74, 0x70, 0x31, 0x00, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x5C, 0x72,
    0x5C, 0x6E, 0x00, 0x2A, 0x2E, 0x74, 0x70, 0x32, 0x00, 0x1F, 0x00, 0x00, 0x00,
    0x00, 0x2C, 0x5C, 0x72, 0x5C, 0x6E, 0x00, 0x2A, 0x2E, 0x74, 0x70, 0x33, 0x00,
};

// The bytes fall by 3 from 0xFF to 0x66 at index 51 and none repeats, so a shifted or shortened
// copy cannot compare equal.
Record HostRecord() {
  Record record(kConfigSize);
  for (std::size_t i = 0; i < record.size(); ++i)
    record[i] = static_cast<unsigned char>(0xFF - 3 * i);
  return record;
}

// GetConfigStru is given no length, so the buffer must already hold kConfigSize bytes.
Record InMemory(const SettingsState& state) {
  Record record(kConfigSize);
  GetConfigStru(state, record.data());
  return record;
}

Record Prefix(const Record& bytes, std::size_t length) {
  return Record(bytes.begin(), bytes.begin() + static_cast<long>(std::min(length, bytes.size())));
}

TEST(Settings, DefaultRecordBytes) {
  // The 0xEE filler exposes any byte the builder leaves unwritten; a zero filler would hide it
  // among the default's own zeros.
  Record record(kConfigSize, 0xEE);
  BuildDefaultConfig(record.data());
  EXPECT_EQ(record, kDefault);
  // The text at entry offset 6 is the escape written out, not CR LF.
  EXPECT_EQ(std::memcmp(record.data() + 1 + 6, "\x5C\x72\x5C\x6E\x00", 5), 0);
}

TEST(Settings, FreshDirectoryGetsTheDefaultFile) {
  TempDir dir;
  SettingsState state;
  EXPECT_EQ(InMemory(state), Record(kConfigSize, 0));
  EXPECT_EQ(Config_init(state, dir.path().c_str()), 0);
  EXPECT_EQ(test::ReadBytes(dir.Path("hovra.cfg")), kDefault);
  EXPECT_EQ(InMemory(state), kDefault);
}

TEST(Settings, ShortFileGivesDefaultsAndStaysShort) {
  TempDir dir;
  const Record ten = Prefix(HostRecord(), 10);
  dir.Write("hovra.cfg", ten);
  SettingsState state;
  // A file of 10 bytes still counts as success, but none of its bytes are mixed into the defaults.
  EXPECT_EQ(Config_init(state, dir.path().c_str()), 0);
  EXPECT_EQ(InMemory(state), kDefault);
  EXPECT_EQ(test::ReadBytes(dir.Path("hovra.cfg")), ten);
  const Record host = HostRecord();
  EXPECT_EQ(update_convfig(state, host.data()), 0);
  EXPECT_EQ(test::ReadBytes(dir.Path("hovra.cfg")), host);
}

TEST(Settings, LongFileKeepsItsTail) {
  TempDir dir;
  Record sixty(60);
  for (std::size_t i = 0; i < sixty.size(); ++i) sixty[i] = static_cast<unsigned char>(i + 1);
  dir.Write("hovra.cfg", sixty);
  SettingsState state;
  EXPECT_EQ(Config_init(state, dir.path().c_str()), 0);
  EXPECT_EQ(InMemory(state), Prefix(sixty, 52));
  const Record host = HostRecord();
  EXPECT_EQ(update_convfig(state, host.data()), 0);
  // The update replaces bytes 0 to 51 and leaves the last eight, 53 to 60 in value, so the file
  // must not be truncated when written.
  Record expected = host;
  expected.insert(expected.end(), sixty.begin() + 52, sixty.end());
  EXPECT_EQ(test::ReadBytes(dir.Path("hovra.cfg")), expected);
}

TEST(Settings, UpdateBeforeInitWritesNothing) {
  TempDir dir;
  SettingsState state;
  const Record host = HostRecord();
  // The result tells only of the file: the record in memory is replaced even though -1 comes back.
  EXPECT_EQ(update_convfig(state, host.data()), -1);
  EXPECT_EQ(InMemory(state), host);
  EXPECT_FALSE(test::FileExists(dir.Path("hovra.cfg")));
  EXPECT_EQ(update_convfig(state, nullptr), -1);
  EXPECT_EQ(InMemory(state), host);
}

TEST(Settings, RecordPassesThroughUnchanged) {
  TempDir dir;
  SettingsState state;
  ASSERT_EQ(Config_init(state, dir.path().c_str()), 0);
  Record host(kConfigSize, 0);
  host[0] = 0x80;
  host[51] = 0x7F;
  EXPECT_EQ(update_convfig(state, host.data()), 0);
  EXPECT_EQ(InMemory(state), host);
  // A second state has nothing in memory, so what it holds must have come from the file.
  SettingsState reloaded;
  ASSERT_EQ(Config_init(reloaded, dir.path().c_str()), 0);
  EXPECT_EQ(InMemory(reloaded), host);
}

TEST(Settings, DeletedFileIsNotRecreatedByUpdate) {
  TempDir dir;
  SettingsState state;
  ASSERT_EQ(Config_init(state, dir.path().c_str()), 0);
  dir.Remove("hovra.cfg");
  const Record host = HostRecord();
  EXPECT_EQ(update_convfig(state, host.data()), -1);
  EXPECT_EQ(InMemory(state), host);
  EXPECT_FALSE(test::FileExists(dir.Path("hovra.cfg")));
}

TEST(Settings, FileThatCannotBeOpenedOrCreated) {
  TempDir dir;
  dir.MakeDir("hovra.cfg");  // refuses reading and writing, even to root
  SettingsState state;
  const Record host = HostRecord();
  // Fills the memory first, so that the failed Config_init can be seen to leave it alone.
  update_convfig(state, host.data());
  EXPECT_EQ(Config_init(state, dir.path().c_str()), -1);
  EXPECT_EQ(InMemory(state), host);  // unchanged
}

TEST(Settings, NameMatchesInAnyCase) {
  TempDir dir;
  const Record host = HostRecord();
  dir.Write("HOVRA.CFG", host);
  SettingsState state;
  EXPECT_EQ(Config_init(state, dir.path().c_str()), 0);
  EXPECT_EQ(InMemory(state), host);
  // The file was read under its own name; no second file was made.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(names, std::vector<std::string>{"HOVRA.CFG"});
}

// The directory alone has kMaxPath - 4 characters; the nine of the name bring it to kMaxPath + 5.
TEST(Settings, PathTooLongTouchesNoFile) {
  // A directory whose path and "hovra.cfg" exceed the platform's limit.
  const std::string dir = "/tmp/" + std::string(os::kMaxPath - 10, 'd') + "/";
  SettingsState state;
  EXPECT_EQ(Config_init(state, dir.c_str()), -1);
  EXPECT_EQ(InMemory(state), Record(kConfigSize, 0));
  const Record host = HostRecord();
  EXPECT_EQ(update_convfig(state, host.data()), -1);
}

}  // namespace
}  // namespace hovra
