#include "hovra/format/grid_format.h"

#include <cmath>
#include <cstdio>

#include "hovra/format/numeric.h"
#include "hovra/platform/names.h"

namespace hovra {

bool IsGridMagic(const unsigned char* bytes, std::size_t size) {
  static constexpr char kMagic[kMagicSize] = {'G', 'E', 'O', 'I', 'D'};
  if (size < kMagicSize) return false;
  for (std::size_t i = 0; i < kMagicSize; ++i) {
    if (os::AsciiUpper(static_cast<char>(bytes[i])) != kMagic[i]) return false;
  }
  return true;
}

GeometryFault FindGeometryFault(const GridGeometry& header, std::int32_t zoneCount) {
  // The interpolation window needs kWindowSize nodes on each axis; the
  // window arithmetic divides by the spacings.
  const auto spacingFault = [](float v) { return !std::isfinite(v) || !(v > 0.0f); };
  if (header.columnCount < kWindowSize) return GeometryFault::kTooFewColumns;
  if (header.rowCount < kWindowSize) return GeometryFault::kTooFewRows;
  if (zoneCount < 1) return GeometryFault::kNoZone;
  if (!std::isfinite(header.lonOrigin)) return GeometryFault::kLonOrigin;
  if (!std::isfinite(header.latOrigin)) return GeometryFault::kLatOrigin;
  if (spacingFault(header.lonSpacing)) return GeometryFault::kLonSpacing;
  if (spacingFault(header.latSpacing)) return GeometryFault::kLatSpacing;
  // One past the last cell must still be a valid file offset.
  if (ZonedGridSize(header, zoneCount) > static_cast<std::uint64_t>(INT64_MAX)) {
    return GeometryFault::kBeyondFileSize;
  }
  return GeometryFault::kNone;
}

std::string DescribeGeometryFault(GeometryFault fault, const GridGeometry& h,
                                  std::int32_t zoneCount) {
  char text[160];
  switch (fault) {
    case GeometryFault::kNone:
      return "";
    case GeometryFault::kTooFewColumns:
      std::snprintf(text, sizeof text, "columnCount %d, fewer than %d", h.columnCount, kWindowSize);
      break;
    case GeometryFault::kTooFewRows:
      std::snprintf(text, sizeof text, "rowCount %d, fewer than %d", h.rowCount, kWindowSize);
      break;
    case GeometryFault::kNoZone:
      std::snprintf(text, sizeof text, "zone count %d, fewer than 1", zoneCount);
      break;
    case GeometryFault::kLonOrigin:
      std::snprintf(text, sizeof text, "lonOrigin %g is not finite", double{h.lonOrigin});
      break;
    case GeometryFault::kLatOrigin:
      std::snprintf(text, sizeof text, "latOrigin %g is not finite", double{h.latOrigin});
      break;
    case GeometryFault::kLonSpacing:
      std::snprintf(text, sizeof text, "lonSpacing %g is not a finite positive number",
                    double{h.lonSpacing});
      break;
    case GeometryFault::kLatSpacing:
      std::snprintf(text, sizeof text, "latSpacing %g is not a finite positive number",
                    double{h.latSpacing});
      break;
    case GeometryFault::kBeyondFileSize:
      std::snprintf(text, sizeof text,
                    "%d x %d nodes in %d zones end beyond the largest file offset", h.columnCount,
                    h.rowCount, zoneCount);
      break;
  }
  return text;
}

// One axis of the partition rule: trunc((index + 1) / (count / s)), then one
// step back when it passes the last zone, as the rule has it. The second
// clamp holds the cases one step cannot mend (a row's last cell when zones
// are narrower than a column) at the last zone.
std::int32_t GetZoneAlongAxis(double s, std::int32_t count, std::int32_t index) {
  const double width = static_cast<double>(count) / s;
  std::int32_t zone = TruncToInt((static_cast<double>(index) + 1.0) / width);
  if (static_cast<double>(zone) > s - 1.0) --zone;
  if (static_cast<double>(zone) > s - 1.0) zone = TruncToInt(s) - 1;
  return zone < 0 ? 0 : zone;
}

std::int32_t GetZoneIdx(std::int32_t zoneCount, std::int32_t columnCount, std::int32_t rowCount,
                        std::int32_t col, std::int32_t row) {
  if (zoneCount < 1) return 0;
  const double s = std::sqrt(static_cast<double>(zoneCount));
  return CombineZoneAxes(zoneCount, s, GetZoneAlongAxis(s, columnCount, col),
                         GetZoneAlongAxis(s, rowCount, row));
}

}  // namespace hovra
