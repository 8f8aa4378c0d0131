/*
 * Bounds the zone counts to try, then walks upward to the first one the screen accepts.
 */
#include "cli/compress/zone_search.h"

#include <algorithm>


namespace hovra::cli {

std::int32_t MostZonesPerAxis(const ::GridHeader& header) {
  // Widened to 64 bits before the + 1, so a count of 2147483647 cannot overflow.
  const std::int64_t separating = std::max<std::int64_t>(header.columnCount, header.rowCount) + 1;
  return static_cast<std::int32_t>(std::min<std::int64_t>(separating, 46340));
}

std::int32_t FindPassingZoneCount(ZoneScreen& screen, std::int32_t from, std::int32_t most) {
  for (std::int32_t n = from < 1 ? 1 : from; n <= most; ++n) {
    if (ScreenPasses(screen, n)) return n;
  }
  return 0;
}

}  // namespace hovra::cli
