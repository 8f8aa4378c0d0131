// Choosing the zone count: n zone blocks per axis are usable when every one
// of the n x n blocks passes the library's range check, which the screen on
// the held heights decides as CheckZone does; the library's writer then
// checks the chosen count again as it writes.
#pragma once

#include <cstdint>

#include "cli/compress/zone_screen.h"

namespace hovra::cli {

// The largest n worth trying: n = max(C, R) + 1 puts every node in a block
// of its own under both the range check's division and the zones cells are
// encoded against (n = C still puts a row's last two nodes in one encoding
// zone), and n * n must count in an int32, so at most 46340.
std::int32_t MostZonesPerAxis(const ::GridHeader& header);

// The smallest n from `from` to `most` for which every zone passes; 0 when
// none does. Passing is not monotonic in n (blocks of n + 1 are not parts of
// blocks of n), so every n is decided in turn by the screen on the held
// heights, whose verdict is CheckZone's.
std::int32_t FindPassingZoneCount(ZoneScreen& screen, std::int32_t from, std::int32_t most);

}  // namespace hovra::cli
