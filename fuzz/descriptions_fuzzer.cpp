// The descriptions file "gridfile.pm1" with arbitrary bytes, attached to a
// table of known names. The input is the file. An independent model of the
// format (text-mode reading, '>' ending the name, trailing blanks removed, a
// zero byte ending a segment's text, names over 12 characters matching
// nothing, descriptions cut to 59, last line wins) gives every record's
// expected description, compared byte for byte; records beyond the table's
// count must not change, nor the file itself, and no descriptor stays open.
// Then `hovra install`'s update of one grid's line, for each name of the
// table: read back by the library, that grid has the new description and
// every other record what the old file gave it.
#include <cstring>
#include <string>
#include <vector>

#include "cli/install/descriptions_update.h"
#include "fuzz_support.h"
#include "hovra/catalogue/descriptions.h"
#include "hovra/catalogue/grid_table.h"
#include "hovra/platform/names.h"
#include "support/temp_dir.h"

namespace {

using hovra::CatalogueRecord;
using hovra::GridTable;
using hovra::fuzz::Check;

constexpr const char* kTableNames[] = {"G03U1234.G1",  "area.g1",  "ABCDEFGHIJKL", "",
                                       "built_in geo", "beyond.g1"};
constexpr std::int32_t kCounted = 5;  // the last name lies beyond gridFileCount

GridTable MakeTable() {
  GridTable table;
  for (std::int32_t slot = 0; slot < 6; ++slot) {
    CatalogueRecord& record = table.slots[slot];
    std::strcpy(record.name, kTableNames[slot]);
    record.kind = slot == 4 ? hovra::kKindBuiltIn : hovra::kKindGridFile;
    std::strcpy(record.description, "old description");
  }
  table.gridFileCount = kCounted;
  table.builtInIndex = 4;
  return table;
}

// The text of a segment: up to its first zero byte, trailing blanks removed.
std::string SegmentText(const std::string& segment) {
  std::string text = segment.substr(0, segment.find('\0'));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The model: what each record's 60-byte description field holds afterwards.
void ApplyModel(const std::vector<unsigned char>& file, GridTable& table) {
  std::string translated;
  for (std::size_t i = 0; i < file.size(); ++i) {
    if (file[i] == 0x1A) break;
    if (file[i] == '\r' && i + 1 < file.size() && file[i + 1] == '\n') continue;
    translated += static_cast<char>(file[i]);
  }
  std::string segment;
  bool hasName = false;
  std::string name;
  for (char c : translated) {
    if (c == '>') {
      name = SegmentText(segment);
      hasName = name.size() <= 12;
      segment.clear();
    } else if (c == '\n') {
      if (hasName) {
        const std::string text = SegmentText(segment).substr(0, 59);
        for (std::int32_t slot = 0; slot < table.gridFileCount; ++slot) {
          CatalogueRecord& record = table.slots[slot];
          if (hovra::os::EqualsIgnoringCase(record.name, name.c_str())) {
            std::memset(record.description, 0, sizeof record.description);
            std::memcpy(record.description, text.data(), text.size());
          }
        }
      }
      hasName = false;
      segment.clear();
    } else {
      segment += c;
    }
  }
}

// Every slot of `got` equals that of `want`, byte for byte.
void CheckSameRecords(const GridTable& got, const GridTable& want, const char* what) {
  for (std::int32_t slot = 0; slot < hovra::kTableSlots; ++slot) {
    unsigned char gotBytes[hovra::kGridFileRecordSize];
    unsigned char wantBytes[hovra::kGridFileRecordSize];
    hovra::EncodeGridFileRecord(got.slots[slot], gotBytes);
    hovra::EncodeGridFileRecord(want.slots[slot], wantBytes);
    Check(std::memcmp(gotBytes, wantBytes, sizeof gotBytes) == 0, what);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hovra::fuzz::ClearScratchDir();
  const int freeBefore = hovra::fuzz::LowestFreeDescriptor();
  const std::vector<unsigned char> file(data, data + size);
  const std::string& dir = hovra::fuzz::ScratchDir();
  hovra::test::WriteBytes(dir + hovra::kDescriptionsFileName, file);

  GridTable table = MakeTable();
  hovra::AttachDescriptions(table, dir.c_str());
  GridTable expected = MakeTable();
  ApplyModel(file, expected);

  CheckSameRecords(table, expected,
                   "every record holds the model's description, and nothing else changed");
  Check(hovra::test::ReadBytes(dir + hovra::kDescriptionsFileName) == file,
        "the descriptions file is unchanged");
  Check(hovra::fuzz::LowestFreeDescriptor() == freeBefore, "no descriptor is left open");

  constexpr char kNewDescription[] = "installed";
  for (std::int32_t slot = 0; slot < kCounted; ++slot) {
    const std::string name = kTableNames[slot];
    if (name.empty()) continue;
    const std::string content(file.begin(), file.end());
    const std::string updated = hovra::cli::UpdateDescriptions(content, name, kNewDescription);
    hovra::test::WriteBytes(dir + hovra::kDescriptionsFileName,
                            std::vector<unsigned char>(updated.begin(), updated.end()));
    GridTable got = MakeTable();
    hovra::AttachDescriptions(got, dir.c_str());
    GridTable want = MakeTable();
    ApplyModel(file, want);
    std::memset(want.slots[slot].description, 0, sizeof want.slots[slot].description);
    std::strcpy(want.slots[slot].description, kNewDescription);
    CheckSameRecords(
        got, want, "the updated grid reads its new description and every other record its old one");
  }
  return 0;
}
