#include "grid/discovery.h"

#include <cstring>
#include <string>

#include "common/byte_order.h"
#include "grid/grid_format.h"
#include "platform/names.h"
#include "platform/platform.h"

namespace hovra {

namespace {

// The lettered patterns in pass order: names of the form G??x*.G1.
constexpr const char* kLetteredPatterns[] = {"G??U*.G1", "G??P*.G1", "G??H*.G1", "G??A*.G1"};
constexpr const char kGeneralPattern[] = "*.g1";

bool TableFull(const GridTable& table) { return table.gridFileCount >= kMaxGridFiles; }

// A lettered entry is taken only with '9' or '3' in third place; a name with
// "99" in second and third place gives way to its "03" counterpart.
bool LetteredEntryWanted(const char* dir, const std::string& name) {
  if (name.size() < 3 || (name[2] != '9' && name[2] != '3')) return false;
  if (name[1] == '9' && name[2] == '9') {
    std::string counterpart = name;
    counterpart[1] = '0';
    counterpart[2] = '3';
    char path[os::kMaxPath];
    if (os::ResolveOwnFile(dir, counterpart.c_str(), path, sizeof path) &&
        os::CanOpenForReading(path)) {
      return false;
    }
  }
  return true;
}

// The general pass leaves alone every name that a lettered pattern matches:
// 'G' first and one of A, H, P, U fourth.
bool GeneralEntryWanted(const std::string& name) {
  if (name.size() < 4 || os::AsciiUpper(name[0]) != 'G') return true;
  const char fourth = os::AsciiUpper(name[3]);
  return fourth != 'A' && fourth != 'H' && fourth != 'P' && fourth != 'U';
}

template <typename Wanted>
void RunPass(GridTable& table, const char* dir, const char* pattern, Wanted wanted) {
  if (TableFull(table)) return;
  os::DirSearch search(dir, pattern);
  std::string name;
  while (!TableFull(table) && search.Next(name)) {
    if (wanted(name)) TakeGridFile(table, dir, name.c_str());
  }
}

// Reads what the catalogue keeps of a grid file: the magic is checked, the
// header and the zone count must be there in full.
bool ReadCatalogueFields(const char* path, GridHeader& header, std::int32_t& zoneCount) {
  const os::Handle file = os::OpenExisting(path);
  if (file < 0) return false;
  unsigned char magic[kMagicSize];
  unsigned char headerBytes[kGridHeaderSize];
  unsigned char zoneCountBytes[4];
  bool complete = os::ReadFully(file, magic, sizeof magic, 0) && IsGridMagic(magic, sizeof magic) &&
                  os::ReadFully(file, headerBytes, sizeof headerBytes, kHeaderOffset);
  if (complete) {
    header = DecodeGridHeader(headerBytes);
    complete = header.columnCount >= 0 && os::ReadFully(file, zoneCountBytes, sizeof zoneCountBytes,
                                                        ZoneCountOffset(header.columnCount));
  }
  os::Close(file);
  if (complete) zoneCount = LoadI32(zoneCountBytes);
  return complete;
}

}  // namespace

bool TakeGridFile(GridTable& table, const char* dir, const char* name) {
  if (TableFull(table)) return false;
  // The record keeps at most 12 characters of name, and the path must be one
  // the platform can open.
  const std::size_t nameLength = std::strlen(name);
  if (nameLength == 0 || nameLength >= kNameSize) return false;
  char path[os::kMaxPath];
  if (!os::JoinPath(dir, name, path, sizeof path)) return false;

  GridHeader header;
  std::int32_t zoneCount = 0;
  if (!ReadCatalogueFields(path, header, zoneCount)) return false;
  if (!IsUsableZonedGeometry(header, zoneCount)) return false;

  GridFileRecord& record = table.slots[table.gridFileCount];
  std::memcpy(record.name, name, nameLength + 1);
  record.kind = kKindGridFile;
  record.header = header;
  record.lonExtent = GridExtent(header.columnCount, header.lonSpacing);
  record.latExtent = GridExtent(header.rowCount, header.latSpacing);
  record.zoneCount = zoneCount;
  ++table.gridFileCount;
  return true;
}

void DiscoverGridFiles(GridTable& table, const char* dir) {
  for (const char* pattern : kLetteredPatterns) {
    RunPass(table, dir, pattern,
            [dir](const std::string& name) { return LetteredEntryWanted(dir, name); });
  }
  RunPass(table, dir, kGeneralPattern, GeneralEntryWanted);
}

}  // namespace hovra
