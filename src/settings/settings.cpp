#include "hovra/settings/settings.h"

#include <cstring>

namespace hovra {

namespace {

// Writes the record over the first 52 bytes of the open settings file. A
// write that stops part way (a full disk, a file size limit) would leave the
// head of the new record over the tail of the old one, a record nobody wrote,
// so the bytes it replaced are put back: the file keeps its previous record
// (or stays too short to be read as one). False when the record was not
// written.
bool WriteRecord(os::Handle file, const unsigned char* record) {
  unsigned char previous[kConfigSize];
  const std::int64_t had = os::ReadAt(file, previous, sizeof previous, 0);
  if (os::WriteAt(file, record, kConfigSize, 0) == static_cast<std::int64_t>(kConfigSize)) {
    return true;
  }
  if (had > 0) os::WriteAt(file, previous, static_cast<std::size_t>(had), 0);
  return false;
}

}  // namespace

void BuildDefaultConfig(unsigned char record[kConfigSize]) {
  namespace at = config_offset;
  std::memset(record, 0, kConfigSize);
  unsigned char* entry = record + at::kEntries;
  entry[at::kNumber] = 31;  // the int16 31, little-endian
  entry[at::kNumber + 1] = 0;
  entry[at::kSeparator] = ',';
  std::memcpy(entry + at::kLineEnd, "\\r\\n", 5);  // the escape written out, not CR LF
  std::memcpy(entry + at::kPattern, "*.tp1", 6);
  for (std::size_t i = 1; i < 3; ++i) {
    unsigned char* copy = entry + i * at::kEntrySize;
    std::memcpy(copy, entry, at::kEntrySize);
    copy[at::kPattern + 4] = static_cast<unsigned char>('1' + i);
  }
}

std::int32_t Config_init(SettingsState& state, const char* dir) {
  if (dir == nullptr ||
      !os::ResolveOwnFile(dir, kSettingsFileName, state.path, sizeof state.path)) {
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
  // A record that did not reach the file is a failure, not a success.
  const bool written = file >= 0 && WriteRecord(file, state.record);
  const int closed = os::Close(file);
  return written && closed == 0 ? 0 : -1;
}

}  // namespace hovra
