#include "grid/grid_format.h"

#include <cmath>

#include "common/numeric.h"
#include "platform/names.h"

namespace hovra {

bool IsGridMagic(const unsigned char* bytes, std::size_t size) {
  static constexpr char kMagic[kMagicSize] = {'G', 'E', 'O', 'I', 'D'};
  if (size < kMagicSize) return false;
  for (std::size_t i = 0; i < kMagicSize; ++i) {
    if (os::AsciiUpper(static_cast<char>(bytes[i])) != kMagic[i]) return false;
  }
  return true;
}

bool IsUsableZonedGeometry(const GridHeader& header, std::int32_t zoneCount) {
  // The 3 x 3 interpolation window needs three nodes on each axis; the
  // window arithmetic divides by the spacings.
  if (header.columnCount < 3 || header.rowCount < 3 || zoneCount < 1) return false;
  const auto finite = [](float v) { return std::isfinite(v); };
  if (!finite(header.lonOrigin) || !finite(header.latOrigin)) return false;
  if (!finite(header.lonSpacing) || !finite(header.latSpacing)) return false;
  if (!(header.lonSpacing > 0.0f) || !(header.latSpacing > 0.0f)) return false;
  // One past the last cell must still be a valid file offset.
  const std::uint64_t end =
      ZonedCellOffset(header.columnCount, zoneCount, header.columnCount, header.rowCount - 1) + 2;
  return end <= static_cast<std::uint64_t>(INT64_MAX);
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
