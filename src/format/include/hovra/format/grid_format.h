// The geoid grid file format: a prefix with the "GEOID" magic and the
// GridGeometry, then either float cells (the compressor's source) or the zoned
// layout (zone count, zone base table, a zero, int16 cells). Each row holds
// columnCount + 1 cells; the last one is not a node.
//
// Offsets are unsigned 64-bit: with int32 counts none of them can wrap, and
// the platform's reads refuse any beyond the largest file offset.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "hovra/format/numeric.h"
#include "hovra/format/records.h"

namespace hovra {

inline constexpr std::size_t kMagicSize = 5;
inline constexpr std::uint64_t kHeaderOffset = 64;

// A missing height: in node values, interpolation results and, as a double
// equal to exactly 1.0e10, in heights.
inline constexpr float kNoValue = 1.0e10f;
// The zoned cell value that stands for a missing height.
inline constexpr std::int16_t kNoValueCode = 0x7FFF;
// Height step of one zoned cell unit, metres, as the float nearest 0.0001.
inline constexpr float kCellUnit = 0.0001f;

// P = 4C + 8: the prefix length, where the float cells or the zone count begin.
inline std::uint64_t PrefixLength(std::int32_t columnCount) {
  return 4 * static_cast<std::uint64_t>(static_cast<std::uint32_t>(columnCount)) + 8;
}

// (C + 1) * row + col: index of a cell in the value region.
inline std::uint64_t CellIndex(std::int32_t columnCount, std::int32_t col, std::int32_t row) {
  return static_cast<std::uint64_t>(row) * (static_cast<std::uint64_t>(columnCount) + 1) +
         static_cast<std::uint64_t>(col);
}

// Zoned layout, for C >= 0, Z >= 0, 0 <= zone, 0 <= col <= C, 0 <= row.
inline std::uint64_t ZoneCountOffset(std::int32_t columnCount) { return PrefixLength(columnCount); }

inline std::uint64_t ZoneBaseOffset(std::int32_t columnCount, std::int32_t zone) {
  return PrefixLength(columnCount) + 4 + 4 * static_cast<std::uint64_t>(zone);
}

inline std::uint64_t ZonedCellOffset(std::int32_t columnCount, std::int32_t zoneCount,
                                     std::int32_t col, std::int32_t row) {
  return PrefixLength(columnCount) + 8 + 4 * static_cast<std::uint64_t>(zoneCount) +
         2 * CellIndex(columnCount, col, row);
}

// Length of a complete zoned file: up to its last cell, for R >= 0.
inline std::uint64_t ZonedGridSize(const GridGeometry& header, std::int32_t zoneCount) {
  return ZonedCellOffset(header.columnCount, zoneCount, 0, header.rowCount);
}

// Whether the first five bytes spell "GEOID", ASCII letters in either case.
// `size` is how many bytes the file supplied.
bool IsGridMagic(const unsigned char* bytes, std::size_t size);

// The nodes on each axis of the window that a lookup interpolates
// (WindowNodes, zoned_reader.h), and so the fewest on each axis of a usable
// grid.
inline constexpr int kWindowSize = 3;

// What makes a zoned grid's geometry unusable, the first fault found in this
// order; kNone when it can be catalogued and interpolated.
enum class GeometryFault {
  kNone,
  kTooFewColumns,   // fewer than kWindowSize nodes per row: no window
  kTooFewRows,      // fewer than kWindowSize rows
  kNoZone,          // zone count below 1
  kLonOrigin,       // not finite
  kLatOrigin,       // not finite
  kLonSpacing,      // not finite and positive: the window divides by it
  kLatSpacing,      // not finite and positive
  kBeyondFileSize,  // its last cell lies beyond any offset a file can have
};

GeometryFault FindGeometryFault(const GridGeometry& header, std::int32_t zoneCount);

// The fault in words with the faulty value, for a person.
std::string DescribeGeometryFault(GeometryFault fault, const GridGeometry& header,
                                  std::int32_t zoneCount);

// Whether a zoned grid of this geometry can be catalogued and interpolated:
// at least kWindowSize nodes on each axis, finite origins, finite positive spacings, at
// least one zone, and every cell at an offset a file can have.
inline bool IsUsableZonedGeometry(const GridGeometry& header, std::int32_t zoneCount) {
  return FindGeometryFault(header, zoneCount) == GeometryFault::kNone;
}

// The zone partition rule: the zone whose base cell (col, row) is encoded
// against, for Z zones in a grid of C columns and R rows. col may be C, the
// row's last cell. The result always lies in 0 ... Z - 1 (0 when Z < 1).
std::int32_t GetZoneIdx(std::int32_t zoneCount, std::int32_t columnCount, std::int32_t rowCount,
                        std::int32_t col, std::int32_t row);

// The two halves of GetZoneIdx, for readers that tabulate the zones of each
// column and each row once: the zone column (or row) of node `index` among
// `count` nodes, with s = sqrt(Z); and the zone number of a zone column and
// row, for Z >= 1. CombineZoneAxes(Z, s, GetZoneAlongAxis(s, C, col),
// GetZoneAlongAxis(s, R, row)) is GetZoneIdx(Z, C, R, col, row).
std::int32_t GetZoneAlongAxis(double s, std::int32_t count, std::int32_t index);
// Inline, as every node that a lookup reads passes through it.
inline std::int32_t CombineZoneAxes(std::int32_t zoneCount, double s, std::int32_t zoneCol,
                                    std::int32_t zoneRow) {
  const std::int64_t zone =
      static_cast<std::int64_t>(zoneRow) * TruncToInt(s) + static_cast<std::int64_t>(zoneCol);
  return zone < zoneCount ? static_cast<std::int32_t>(zone) : zoneCount - 1;
}

// The height of one node given its zone base and its zoned cell value. A
// node that has no finite height (a NaN or infinite base, or a base so large
// that the sum overflows float) is missing, like a cell of kNoValueCode, so
// that no lookup answers a NaN or an infinity.
inline float DecodeZonedNode(float base, std::int16_t value) {
  if (value == kNoValueCode) return kNoValue;
  const float height = static_cast<float>(
      static_cast<double>(value) * static_cast<double>(kCellUnit) + static_cast<double>(base));
  return std::isfinite(height) ? height : kNoValue;
}

}  // namespace hovra
