// The settings record: 52 bytes that the library keeps for its host in the
// settings file "hovra.cfg" of its directory, without giving them a meaning.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hovra/platform/platform.h"
#include "hovra32.h"

namespace hovra {

inline constexpr std::size_t kConfigSize = sizeof(::ConfigStru);

// Byte offsets in the packed record, as hovra32.h gives them: a leading byte
// and three entries, each with its fields at these offsets from its start.
namespace config_offset {
inline constexpr std::size_t kLead = offsetof(::ConfigStru, lead);
inline constexpr std::size_t kEntries = offsetof(::ConfigStru, entries);
inline constexpr std::size_t kEntrySize = sizeof(::ConfigEntry);
inline constexpr std::size_t kNumber = offsetof(::ConfigEntry, number);
inline constexpr std::size_t kFlags = offsetof(::ConfigEntry, flags);
inline constexpr std::size_t kSeparator = offsetof(::ConfigEntry, separator);
inline constexpr std::size_t kLineEnd = offsetof(::ConfigEntry, lineEnd);
inline constexpr std::size_t kPattern = offsetof(::ConfigEntry, pattern);
}  // namespace config_offset
inline constexpr char kSettingsFileName[] = "hovra.cfg";

struct SettingsState {
  unsigned char record[kConfigSize] = {};  // all zero until filled
  char path[os::kMaxPath] = {};            // built by Config_init; empty before
};

// The default record: a zero byte, then three 17-byte entries of 31 (int16),
// three zero bytes, ',', the four characters backslash-r-backslash-n and a
// zero, and the patterns "*.tp1", "*.tp2", "*.tp3" with their zero.
void BuildDefaultConfig(unsigned char record[kConfigSize]);

// Loads the record from the settings file of `dir`, creating the file with
// the default record when there is none; a file shorter than 52 bytes gives
// the default record and stays as it is. Returns 0 when a settings file was
// open, -1 when it could be neither opened nor created, when `dir` is null
// (no directory is known) or the path does not fit (no file is touched then,
// and update_convfig has no file to write).
std::int32_t Config_init(SettingsState& state, const char* dir);

// Copies the record out.
void GetConfigStru(const SettingsState& state, unsigned char* out);

// Takes the host's record and writes it over the first 52 bytes of the
// settings file that Config_init found, which must exist; it is never
// created here. A write that fails part way is undone, so the file keeps its
// previous record. Returns 0 when the record was written, -1 when not.
std::int32_t update_convfig(SettingsState& state, const unsigned char* record);

}  // namespace hovra
