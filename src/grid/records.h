// The grid geometry header and the catalogue record, in memory and in their
// packed little-endian byte layouts (32 and 119 bytes).
#pragma once

#include <cstddef>
#include <cstdint>

namespace hovra {

// A grid's geometry, as stored at offset 64 of every grid file.
struct GridHeader {
  std::int32_t columnCount = 0;  // nodes per row (longitude direction)
  std::int32_t rowCount = 0;     // rows (latitude direction)
  unsigned char reserved1[4] = {};
  float lonOrigin = 0.0f;   // longitude of column 0, degrees
  float lonSpacing = 0.0f;  // degrees from one column to the next
  float latOrigin = 0.0f;   // latitude of row 0, degrees
  float latSpacing = 0.0f;  // degrees from one row to the next
  unsigned char reserved2[4] = {};
};

inline constexpr std::size_t kGridHeaderSize = 32;

GridHeader DecodeGridHeader(const unsigned char* bytes);
void EncodeGridHeader(const GridHeader& header, unsigned char* bytes);

inline constexpr std::size_t kNameSize = 13;         // 12 characters and the zero
inline constexpr std::size_t kDescriptionSize = 60;  // 59 characters and the zero

// Values of GridFileRecord::kind.
inline constexpr unsigned char kKindEmpty = 0;
inline constexpr unsigned char kKindGridFile = 2;
inline constexpr unsigned char kKindBuiltIn = 3;

// One catalogued grid.
struct GridFileRecord {
  char name[kNameSize] = {};  // file name without directory
  unsigned char used = 0;     // 1 once a lookup was answered from this record
  unsigned char kind = kKindEmpty;
  GridHeader header;
  float lonExtent = 0.0f;  // (columnCount - 1) * lonSpacing, degrees
  float latExtent = 0.0f;  // (rowCount - 1) * latSpacing, degrees
  std::int32_t zoneCount = 0;
  char description[kDescriptionSize] = {};
};

inline constexpr std::size_t kGridFileRecordSize = 119;

// Byte offsets of the record's fields in its packed layout.
namespace record_offset {
inline constexpr std::size_t kName = 0;
inline constexpr std::size_t kUsed = 13;
inline constexpr std::size_t kKind = 14;
inline constexpr std::size_t kHeader = 15;
inline constexpr std::size_t kLonExtent = 47;
inline constexpr std::size_t kLatExtent = 51;
inline constexpr std::size_t kZoneCount = 55;
inline constexpr std::size_t kDescription = 59;
}  // namespace record_offset

void EncodeGridFileRecord(const GridFileRecord& record, unsigned char* bytes);
GridFileRecord DecodeGridFileRecord(const unsigned char* bytes);

// The span of `count` nodes at `spacing`: the product of count - 1 and the
// spacing, rounded once to float.
float GridExtent(std::int32_t count, float spacing);

}  // namespace hovra
