// A catalogued grid in memory, and the codecs of it and of a grid's geometry
// (grid_geometry.h) to and from the packed little-endian layouts that hovra32.h publishes as
// GridHeader (32 bytes, at offset 64 of every grid file) and GridFileRecord
// (119 bytes). The in-memory structs are the library's own, with names of
// their own: their layout is the compiler's, the codecs give the bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hovra/format/grid_geometry.h"
#include "hovra32.h"

namespace hovra {

inline constexpr std::size_t kGridHeaderSize = sizeof(::GridHeader);

GridGeometry DecodeGridHeader(const unsigned char* bytes);
void EncodeGridHeader(const GridGeometry& header, unsigned char* bytes);

inline constexpr std::size_t kNameSize = sizeof(::GridFileRecord::name);  // 12 and the zero
inline constexpr std::size_t kDescriptionSize =
    sizeof(::GridFileRecord::description);  // 59 and the zero

// Values of CatalogueRecord::kind.
inline constexpr unsigned char kKindEmpty = HOVRA_KIND_EMPTY;
inline constexpr unsigned char kKindGridFile = HOVRA_KIND_GRID;
inline constexpr unsigned char kKindBuiltIn = HOVRA_KIND_BUILT_IN;

// One catalogued grid: a slot of the grid table, given to hosts as a
// GridFileRecord.
struct CatalogueRecord {
  char name[kNameSize] = {};  // file name without directory
  unsigned char used = 0;     // 1 once a lookup was answered from this record
  unsigned char kind = kKindEmpty;
  GridGeometry header;
  float lonExtent = 0.0f;  // (columnCount - 1) * lonSpacing, degrees
  float latExtent = 0.0f;  // (rowCount - 1) * latSpacing, degrees
  std::int32_t zoneCount = 0;
  char description[kDescriptionSize] = {};
};

inline constexpr std::size_t kGridFileRecordSize = sizeof(::GridFileRecord);

// Byte offsets of the fields in the packed layouts, as hovra32.h gives them.
namespace header_offset {
inline constexpr std::size_t kColumnCount = offsetof(::GridHeader, columnCount);
inline constexpr std::size_t kRowCount = offsetof(::GridHeader, rowCount);
inline constexpr std::size_t kReserved1 = offsetof(::GridHeader, reserved1);
inline constexpr std::size_t kLonOrigin = offsetof(::GridHeader, lonOrigin);
inline constexpr std::size_t kLonSpacing = offsetof(::GridHeader, lonSpacing);
inline constexpr std::size_t kLatOrigin = offsetof(::GridHeader, latOrigin);
inline constexpr std::size_t kLatSpacing = offsetof(::GridHeader, latSpacing);
inline constexpr std::size_t kReserved2 = offsetof(::GridHeader, reserved2);
}  // namespace header_offset

namespace record_offset {
inline constexpr std::size_t kName = offsetof(::GridFileRecord, name);
inline constexpr std::size_t kUsed = offsetof(::GridFileRecord, used);
inline constexpr std::size_t kKind = offsetof(::GridFileRecord, kind);
inline constexpr std::size_t kHeader = offsetof(::GridFileRecord, header);
inline constexpr std::size_t kLonExtent = offsetof(::GridFileRecord, lonExtent);
inline constexpr std::size_t kLatExtent = offsetof(::GridFileRecord, latExtent);
inline constexpr std::size_t kZoneCount = offsetof(::GridFileRecord, zoneCount);
inline constexpr std::size_t kDescription = offsetof(::GridFileRecord, description);
}  // namespace record_offset

void EncodeGridFileRecord(const CatalogueRecord& record, unsigned char* bytes);
CatalogueRecord DecodeGridFileRecord(const unsigned char* bytes);

// The span of `count` nodes at `spacing`: the product of count - 1 and the
// spacing, rounded once to float.
float GridExtent(std::int32_t count, float spacing);

}  // namespace hovra
