#include "cli/compress/zone_search.h"

#include <algorithm>

#include "hovra32.h"

namespace hovra::cli {

std::int32_t MostZonesPerAxis(const ::GridHeader& header) {
  const std::int64_t separating = std::max<std::int64_t>(header.columnCount, header.rowCount) + 1;
  return static_cast<std::int32_t>(std::min<std::int64_t>(separating, 46340));
}

bool AllZonesPass(std::int32_t n, std::int32_t& failingZone) {
  ::SetIntvl(n);
  const std::int64_t zones = static_cast<std::int64_t>(n) * n;
  for (std::int64_t z = 0; z < zones; ++z) {
    if (::CheckZone(n, static_cast<std::int32_t>(z)) != 1) {
      failingZone = static_cast<std::int32_t>(z);
      return false;
    }
  }
  failingZone = -1;
  return true;
}

std::int32_t FindPassingZoneCount(ZoneScreen& screen, std::int32_t from, std::int32_t most) {
  std::int32_t failing = -1;
  for (std::int32_t n = from < 1 ? 1 : from; n <= most; ++n) {
    if (ScreenPasses(screen, n) && AllZonesPass(n, failing)) return n;
  }
  return 0;
}

}  // namespace hovra::cli
