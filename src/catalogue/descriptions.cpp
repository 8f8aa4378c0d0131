#include "hovra/catalogue/descriptions.h"

#include <cstdint>
#include <cstring>

#include "hovra/platform/names.h"
#include "hovra/platform/text_reader.h"

namespace hovra {

namespace {

constexpr std::size_t kMaxNameLength = kNameSize - 1;                // 12
constexpr std::size_t kMaxDescriptionLength = kDescriptionSize - 1;  // 59

// The text of one segment, the bytes between two separators ('>' or a line
// feed). Its text ends at the first zero byte, as a zero-terminated buffer
// would end it. Only the head that a field can hold is kept, with the length
// up to the last non-blank character, so segments of any length cost the same
// and trailing-blank removal then cutting gives the exact result.
class Segment {
 public:
  void Add(unsigned char byte) {
    if (ended_) return;
    if (byte == 0) {
      ended_ = true;
      return;
    }
    if (length_ < sizeof head_) head_[length_] = static_cast<char>(byte);
    ++length_;
    if (byte != ' ') contentLength_ = length_;
  }

  // Length after trailing blanks are removed.
  std::uint64_t ContentLength() const { return contentLength_; }

  // Copies the first `count` (at most the head's size) characters, zero-padded.
  void CopyTo(char* field, std::size_t fieldSize, std::size_t count) const {
    std::memset(field, 0, fieldSize);
    std::memcpy(field, head_, count);
  }

 private:
  char head_[kMaxDescriptionLength];
  std::uint64_t length_ = 0;
  std::uint64_t contentLength_ = 0;
  bool ended_ = false;
};

void ApplyDescription(GridTable& table, const char* name, const Segment& description) {
  const std::uint64_t length = description.ContentLength();
  const std::size_t kept =
      length < kMaxDescriptionLength ? static_cast<std::size_t>(length) : kMaxDescriptionLength;
  for (std::int32_t slot = 0; slot < table.gridFileCount && slot < kTableSlots; ++slot) {
    CatalogueRecord& record = table.slots[slot];
    if (os::EqualsIgnoringCase(record.name, name)) {
      description.CopyTo(record.description, sizeof record.description, kept);
    }
  }
}

}  // namespace

void AttachDescriptionsFrom(GridTable& table, os::Handle file) {
  os::TextReader reader(file);
  Segment segment;
  // The current line's name: absent until a '>', and a name too long for a
  // record matches nothing.
  char name[kNameSize] = {};
  bool hasName = false;
  for (int byte = reader.Next(); byte >= 0; byte = reader.Next()) {
    if (byte == '>') {
      hasName = segment.ContentLength() <= kMaxNameLength;
      if (hasName) {
        segment.CopyTo(name, sizeof name, static_cast<std::size_t>(segment.ContentLength()));
      }
      segment = Segment{};
    } else if (byte == '\n') {
      if (hasName) ApplyDescription(table, name, segment);
      hasName = false;
      segment = Segment{};
    } else {
      segment.Add(static_cast<unsigned char>(byte));
    }
  }
  // Bytes after the last line feed make no entry.
}

void AttachDescriptions(GridTable& table, const char* dir) {
  char path[os::kMaxPath];
  if (dir == nullptr || !os::ResolveOwnFile(dir, kDescriptionsFileName, path, sizeof path)) return;
  const os::Handle file = os::OpenForReading(path);
  if (file < 0) return;
  AttachDescriptionsFrom(table, file);
  os::Close(file);
}

}  // namespace hovra
