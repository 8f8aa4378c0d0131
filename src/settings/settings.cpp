#include "settings/settings.h"

#include <cstring>

namespace hovra {

namespace {

constexpr std::size_t kEntrySize = 17;
constexpr std::size_t kPatternOffset = 11;

}  // namespace

void BuildDefaultConfig(unsigned char record[kConfigSize]) {
  std::memset(record, 0, kConfigSize);
  unsigned char* entry = record + 1;
  entry[0] = 31;  // little-endian int16 31
  entry[1] = 0;
  entry[5] = ',';
  std::memcpy(entry + 6, "\\r\\n", 5);  // the escape written out, not CR LF
  std::memcpy(entry + kPatternOffset, "*.tp1", 6);
  for (int i = 1; i < 3; ++i) {
    unsigned char* copy = entry + i * kEntrySize;
    std::memcpy(copy, entry, kEntrySize);
    copy[kPatternOffset + 4] = static_cast<unsigned char>('1' + i);
  }
}

std::int32_t Config_init(SettingsState& state, const char* dir) {
  if (!os::ResolveOwnFile(dir, kSettingsFileName, state.path, sizeof state.path)) {
    state.path[0] = '\0';
    return -1;
  }
  os::Handle file = os::OpenExisting(state.path);
  if (file >= 0) {
    unsigned char loaded[kConfigSize];
    if (os::ReadFully(file, loaded, sizeof loaded, 0)) {
      std::memcpy(state.record, loaded, sizeof loaded);
    } else {
      BuildDefaultConfig(state.record);  // the short file itself stays as it is
    }
  } else {
    file = os::CreateOrTruncate(state.path);
    if (file >= 0) {
      BuildDefaultConfig(state.record);
      os::WriteAt(file, state.record, kConfigSize, 0);
    }
  }
  return os::Close(file);
}

void GetConfigStru(const SettingsState& state, unsigned char* out) {
  if (out != nullptr) std::memcpy(out, state.record, kConfigSize);
}

std::int32_t update_convfig(SettingsState& state, const unsigned char* record) {
  if (record == nullptr) return -1;
  std::memcpy(state.record, record, kConfigSize);
  const os::Handle file = state.path[0] != '\0' ? os::OpenExisting(state.path) : os::kNoHandle;
  if (file >= 0) os::WriteAt(file, state.record, kConfigSize, 0);
  return os::Close(file);
}

}  // namespace hovra
