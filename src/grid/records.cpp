/*
 * Converts grid headers and catalogue records between structs and packed bytes one field at a
 * time, so struct padding never reaches the byte layout. The record functions pass their embedded
 * header to the header functions, so those 32 bytes are laid out in one place. No length is passed
 * or checked: the caller supplies 32 bytes for a header and 119 for a record.
 */
#include "grid/records.h"

#include <cstring>

#include "common/byte_order.h"

namespace hovra {

GridHeader DecodeGridHeader(const unsigned char* bytes) {
  GridHeader header;
  header.columnCount = LoadI32(bytes + 0);
  header.rowCount = LoadI32(bytes + 4);
  // Reserved bytes are carried over unchanged, so decoding and encoding again preserves them.
  std::memcpy(header.reserved1, bytes + 8, 4);
  header.lonOrigin = LoadF32(bytes + 12);
  header.lonSpacing = LoadF32(bytes + 16);
  header.latOrigin = LoadF32(bytes + 20);
  header.latSpacing = LoadF32(bytes + 24);
  std::memcpy(header.reserved2, bytes + 28, 4);
  return header;
}

void EncodeGridHeader(const GridHeader& header, unsigned char* bytes) {
  StoreI32(bytes + 0, header.columnCount);
  StoreI32(bytes + 4, header.rowCount);
  std::memcpy(bytes + 8, header.reserved1, 4);
  StoreF32(bytes + 12, header.lonOrigin);
  StoreF32(bytes + 16, header.lonSpacing);
  StoreF32(bytes + 20, header.latOrigin);
  StoreF32(bytes + 24, header.latSpacing);
  std::memcpy(bytes + 28, header.reserved2, 4);
}

void EncodeGridFileRecord(const GridFileRecord& record, unsigned char* bytes) {
  namespace at = record_offset;
  std::memcpy(bytes + at::kName, record.name, kNameSize);
  bytes[at::kUsed] = record.used;
  bytes[at::kKind] = record.kind;
  // The header fills bytes 15 to 46, and lonExtent follows at 47 without a gap.
  EncodeGridHeader(record.header, bytes + at::kHeader);
  StoreF32(bytes + at::kLonExtent, record.lonExtent);
  StoreF32(bytes + at::kLatExtent, record.latExtent);
  StoreI32(bytes + at::kZoneCount, record.zoneCount);
  std::memcpy(bytes + at::kDescription, record.description, kDescriptionSize);
}

GridFileRecord DecodeGridFileRecord(const unsigned char* bytes) {
  namespace at = record_offset;
  GridFileRecord record;
  std::memcpy(record.name, bytes + at::kName, kNameSize);
  record.used = bytes[at::kUsed];
  record.kind = bytes[at::kKind];
  record.header = DecodeGridHeader(bytes + at::kHeader);
  record.lonExtent = LoadF32(bytes + at::kLonExtent);
  record.latExtent = LoadF32(bytes + at::kLatExtent);
  record.zoneCount = LoadI32(bytes + at::kZoneCount);
  std::memcpy(record.description, bytes + at::kDescription, kDescriptionSize);
  return record;
}

float GridExtent(std::int32_t count, float spacing) {
  // Subtracting in double avoids integer overflow at the lowest count. 37 nodes at 10 degrees span
  // 360; a count of 0 gives minus one spacing.
  return static_cast<float>((static_cast<double>(count) - 1.0) * static_cast<double>(spacing));
}

}  // namespace hovra
