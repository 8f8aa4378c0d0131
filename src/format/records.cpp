/*
 * Converts grid headers and catalogue records between structs and their byte form, field by field
 * at named offsets, so the byte form does not depend on struct padding. The record functions hand
 * the embedded header to the header functions at its own offset. An encoder and its decoder must
 * cover the same fields, or a round trip loses data.
 */
#include "hovra/format/records.h"

#include <cstring>

#include "hovra/format/byte_order.h"

namespace hovra {

GridGeometry DecodeGridHeader(const unsigned char* bytes) {
  namespace at = header_offset;
  GridGeometry header;
  header.columnCount = LoadI32(bytes + at::kColumnCount);
  header.rowCount = LoadI32(bytes + at::kRowCount);
  // The reserved bytes are carried as they are, so decoding and encoding again gives them back
  // unchanged.
  std::memcpy(header.reserved1, bytes + at::kReserved1, sizeof header.reserved1);
  header.lonOrigin = LoadF32(bytes + at::kLonOrigin);
  header.lonSpacing = LoadF32(bytes + at::kLonSpacing);
  header.latOrigin = LoadF32(bytes + at::kLatOrigin);
  header.latSpacing = LoadF32(bytes + at::kLatSpacing);
  std::memcpy(header.reserved2, bytes + at::kReserved2, sizeof header.reserved2);
  return header;
}

void EncodeGridHeader(const GridGeometry& header, unsigned char* bytes) {
  namespace at = header_offset;
  StoreI32(bytes + at::kColumnCount, header.columnCount);
  StoreI32(bytes + at::kRowCount, header.rowCount);
  std::memcpy(bytes + at::kReserved1, header.reserved1, sizeof header.reserved1);
  StoreF32(bytes + at::kLonOrigin, header.lonOrigin);
  StoreF32(bytes + at::kLonSpacing, header.lonSpacing);
  StoreF32(bytes + at::kLatOrigin, header.latOrigin);
  StoreF32(bytes + at::kLatSpacing, header.latSpacing);
  std::memcpy(bytes + at::kReserved2, header.reserved2, sizeof header.reserved2);
}

void EncodeGridFileRecord(const CatalogueRecord& record, unsigned char* bytes) {
  namespace at = record_offset;
  // Copies the whole fixed-size field, with whatever follows a terminator. No size is checked
  // here: the caller provides room for the full record.
  std::memcpy(bytes + at::kName, record.name, kNameSize);
  bytes[at::kUsed] = record.used;
  bytes[at::kKind] = record.kind;
  EncodeGridHeader(record.header, bytes + at::kHeader);
  StoreF32(bytes + at::kLonExtent, record.lonExtent);
  StoreF32(bytes + at::kLatExtent, record.latExtent);
  StoreI32(bytes + at::kZoneCount, record.zoneCount);
  std::memcpy(bytes + at::kDescription, record.description, kDescriptionSize);
}

CatalogueRecord DecodeGridFileRecord(const unsigned char* bytes) {
  namespace at = record_offset;
  CatalogueRecord record;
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
  // There is one step fewer than there are nodes: 361 nodes at 0.25 give 360 * 0.25 = 90. Working
  // in double leaves the rounding to float to the end.
  return static_cast<float>((static_cast<double>(count) - 1.0) * static_cast<double>(spacing));
}

}  // namespace hovra
