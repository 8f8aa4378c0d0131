// Choosing the zone count through the library's exported range check: n
// zone blocks per axis are usable when every one of the n x n blocks passes
// CheckZone. The source is the one the caller enabled with EnableTrnFile.
#pragma once

#include <cstdint>

#include "cli/compress/zone_screen.h"

namespace hovra::cli {

// Whether every zone passes CheckZone under n blocks per axis (SetIntvl(n)
// first). Stops at the first zone that fails and gives it in `failingZone`.
bool AllZonesPass(std::int32_t n, std::int32_t& failingZone);

// The smallest n from `from` to `most` for which every zone passes; 0 when
// none does. Passing is not monotonic in n (blocks of n + 1 are not parts of
// blocks of n), so every n is tried in turn: first on the held heights, which
// rule out most n at little cost, then through the library's CheckZone,
// which decides.
std::int32_t FindPassingZoneCount(const HeldGrid& grid, std::int32_t from, std::int32_t most);

}  // namespace hovra::cli
