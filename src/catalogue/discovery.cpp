#include "hovra/catalogue/discovery.h"

#include <cstring>
#include <string>
#include <vector>

#include "hovra/format/byte_order.h"
#include "hovra/format/grid_format.h"
#include "hovra/platform/names.h"
#include "hovra/platform/platform.h"

namespace hovra {

namespace {

// The lettered patterns in pass order: names of the form G??x*.G1.
constexpr const char* kLetteredPatterns[] = {"G??U*.G1", "G??P*.G1", "G??H*.G1", "G??A*.G1"};
constexpr const char kGeneralPattern[] = "*.g1";

bool TableFull(const GridTable& table) { return table.gridFileCount >= kMaxGridFiles; }

// Fills `skipped`, when there is one, and gives false: the entry is not taken.
bool PassOverEntry(PassedOverEntry* skipped, const char* name, PassOver reason,
                   std::string detail = {}) {
  if (skipped != nullptr) *skipped = PassedOverEntry{name, reason, std::move(detail)};
  return false;
}

// A lettered entry is taken only with '9' or '3' in third place; a name with
// "99" in second and third place gives way to its "03" counterpart.
bool LetteredEntryWanted(const char* dir, const std::string& name, PassedOverEntry* skipped) {
  if (name.size() < 3 || (name[2] != '9' && name[2] != '3')) {
    return PassOverEntry(skipped, name.c_str(), PassOver::kThirdCharacter,
                         name.size() < 3 ? std::string() : std::string(1, name[2]));
  }
  if (name[1] == '9' && name[2] == '9') {
    std::string counterpart = name;
    counterpart[1] = '0';
    counterpart[2] = '3';
    char path[os::kMaxPath];
    if (os::ResolveOwnFile(dir, counterpart.c_str(), path, sizeof path) &&
        os::CanOpenForReading(path)) {
      return PassOverEntry(skipped, name.c_str(), PassOver::kTwinPresent, path + std::strlen(dir));
    }
  }
  return true;
}

// The general pass leaves alone every name that a lettered pattern matches:
// 'G' first and one of A, H, P, U fourth.
bool GeneralEntryWanted(const std::string& name, PassedOverEntry* skipped) {
  if (name.size() < 4 || os::AsciiUpper(name[0]) != 'G') return true;
  const char fourth = os::AsciiUpper(name[3]);
  if (fourth != 'A' && fourth != 'H' && fourth != 'P' && fourth != 'U') return true;
  return PassOverEntry(skipped, name.c_str(), PassOver::kLetteredName);
}

// Notes an entry passed over, the first reason for it winning.
void Note(DiscoveryReport* report, PassedOverEntry&& entry) {
  if (report == nullptr) return;
  for (const PassedOverEntry& known : report->entries) {
    if (known.name == entry.name) return;
  }
  report->entries.push_back(std::move(entry));
}

template <typename Wanted>
void RunPass(GridTable& table, const char* dir, const char* pattern, Wanted wanted,
             DiscoveryReport* report) {
  // Once the table is full a pass takes nothing; with a report it still
  // lists what it would have examined.
  if (TableFull(table) && report == nullptr) return;
  os::DirSearch search(dir, pattern);
  std::string name;
  PassedOverEntry skipped;
  PassedOverEntry* const why = report != nullptr ? &skipped : nullptr;
  while ((report != nullptr || !TableFull(table)) && search.Next(name)) {
    if (!wanted(name, why)) {
      Note(report, std::move(skipped));
    } else if (TableFull(table)) {
      Note(report, PassedOverEntry{name, PassOver::kTableFull, {}});
    } else if (!TakeGridFile(table, dir, name.c_str(), why)) {
      Note(report, std::move(skipped));
    }
  }
}

// Reads what the catalogue keeps of a grid file: the magic is checked, the
// header and the zone count must be there in full. False with the reason in
// `skipped` when there is one.
bool ReadCatalogueFields(const char* path, const char* name, GridGeometry& header,
                         std::int32_t& zoneCount, PassedOverEntry* skipped) {
  const os::Handle file = os::OpenForReading(path);
  if (file < 0) {
    return PassOverEntry(skipped, name, PassOver::kCannotOpen,
                         skipped != nullptr ? os::DescribeOpenFailure(path) : std::string());
  }
  // Only the facts of a skip are worth the file's size.
  const auto size = [&] { return std::to_string(os::FileSize(file)); };
  unsigned char magic[kMagicSize];
  unsigned char headerBytes[kGridHeaderSize];
  unsigned char zoneCountBytes[4];
  bool complete = false;
  if (!os::ReadFully(file, magic, sizeof magic, 0) || !IsGridMagic(magic, sizeof magic)) {
    PassOverEntry(skipped, name, PassOver::kNoMagic, skipped != nullptr ? size() : "");
  } else if (!os::ReadFully(file, headerBytes, sizeof headerBytes, kHeaderOffset)) {
    PassOverEntry(skipped, name, PassOver::kIncompleteHeader,
                  skipped != nullptr ? size() + " bytes, the header ends at byte 96" : "");
  } else {
    header = DecodeGridHeader(headerBytes);
    if (header.columnCount < 0) {
      PassOverEntry(skipped, name, PassOver::kUnusableGeometry,
                    "columnCount " + std::to_string(header.columnCount));
    } else if (!os::ReadFully(file, zoneCountBytes, sizeof zoneCountBytes,
                              ZoneCountOffset(header.columnCount))) {
      PassOverEntry(skipped, name, PassOver::kIncompleteHeader,
                    skipped != nullptr ? size() + " bytes, the zone count ends at byte " +
                                             std::to_string(ZoneCountOffset(header.columnCount) + 4)
                                       : "");
    } else {
      zoneCount = LoadI32(zoneCountBytes);
      complete = true;
    }
  }
  os::Close(file);
  return complete;
}

}  // namespace

bool TakeGridFile(GridTable& table, const char* dir, const char* name, PassedOverEntry* skipped) {
  if (TableFull(table)) return PassOverEntry(skipped, name, PassOver::kTableFull);
  // The record keeps at most 12 characters of name, and the path must be one
  // the platform can open.
  const std::size_t nameLength = std::strlen(name);
  if (nameLength == 0 || nameLength >= kNameSize) {
    return PassOverEntry(skipped, name, PassOver::kNameTooLong, std::to_string(nameLength));
  }
  char path[os::kMaxPath];
  if (!os::JoinPath(dir, name, path, sizeof path)) {
    return PassOverEntry(skipped, name, PassOver::kPathTooLong);
  }

  GridGeometry header;
  std::int32_t zoneCount = 0;
  if (!ReadCatalogueFields(path, name, header, zoneCount, skipped)) return false;
  const GeometryFault fault = FindGeometryFault(header, zoneCount);
  if (fault != GeometryFault::kNone) {
    return PassOverEntry(skipped, name, PassOver::kUnusableGeometry,
                         skipped != nullptr ? DescribeGeometryFault(fault, header, zoneCount) : "");
  }

  CatalogueRecord& record = table.slots[table.gridFileCount];
  std::memcpy(record.name, name, nameLength + 1);
  record.kind = kKindGridFile;
  record.header = header;
  record.lonExtent = GridExtent(header.columnCount, header.lonSpacing);
  record.latExtent = GridExtent(header.rowCount, header.latSpacing);
  record.zoneCount = zoneCount;
  ++table.gridFileCount;
  return true;
}

void DiscoverGridFiles(GridTable& table, const char* dir, DiscoveryReport* report) {
  if (dir == nullptr) return;
  const std::int32_t firstSlot = table.gridFileCount;
  for (const char* pattern : kLetteredPatterns) {
    RunPass(
        table, dir, pattern,
        [dir](const std::string& name, PassedOverEntry* why) {
          return LetteredEntryWanted(dir, name, why);
        },
        report);
  }
  RunPass(table, dir, kGeneralPattern, GeneralEntryWanted, report);
  if (report == nullptr) return;
  // Every lettered name matches the general pattern too; those a lettered
  // pass took are not passed over.
  std::erase_if(report->entries, [&](const PassedOverEntry& entry) {
    for (std::int32_t slot = firstSlot; slot < table.gridFileCount; ++slot) {
      if (entry.name == table.slots[slot].name) return true;
    }
    return false;
  });
}

std::string WhyNeverCatalogued(const std::string& name) {
  constexpr std::size_t kLongestName = kNameSize - 1;
  if (name.size() > kLongestName) {
    return "it is longer than " + std::to_string(kLongestName) + " characters";
  }
  if (!os::WildcardMatch(kGeneralPattern, name.c_str())) {
    return "it does not end in .g1 (in either case)";
  }
  for (const char* pattern : kLetteredPatterns) {
    if (os::WildcardMatch(pattern, name.c_str()) && name[2] != '9' && name[2] != '3') {
      return "a name with G first and A, H, P or U fourth needs 9 or 3 third";
    }
  }
  return "";
}

std::string DescribePassOver(const PassedOverEntry& entry) {
  const std::string& d = entry.detail;
  switch (entry.reason) {
    case PassOver::kThirdCharacter:
      return d.empty() ? "name too short for a lettered grid name"
                       : "third character '" + d + "' is neither '9' nor '3'";
    case PassOver::kLetteredName:
      return "a lettered name ('G' first, A, H, P or U fourth) that no lettered pass takes";
    case PassOver::kTwinPresent:
      return "gives way to " + d;
    case PassOver::kNameTooLong:
      return "name of " + d + " characters, longer than 12";
    case PassOver::kPathTooLong:
      return "path longer than the system allows";
    case PassOver::kCannotOpen:
      return "cannot be opened for reading: " + d;
    case PassOver::kNoMagic:
      return "does not begin with \"GEOID\" (" + d + " bytes)";
    case PassOver::kIncompleteHeader:
      return "too short: " + d;
    case PassOver::kUnusableGeometry:
      return "unusable geometry: " + d;
    case PassOver::kTableFull:
      return "the table is full (99 grid files)";
  }
  return "passed over";
}

}  // namespace hovra
