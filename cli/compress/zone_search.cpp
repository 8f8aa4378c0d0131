#include "cli/compress/zone_search.h"

#include "hovra32.h"

namespace hovra::cli {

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

std::int32_t FindPassingZoneCount(const HeldGrid& grid, std::int32_t from, std::int32_t most) {
  std::int32_t failing = -1;
  for (std::int32_t n = from < 1 ? 1 : from; n <= most; ++n) {
    if (MayAllZonesPass(grid, n) && AllZonesPass(n, failing)) return n;
  }
  return 0;
}

}  // namespace hovra::cli
