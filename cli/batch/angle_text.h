// Angles as people write them in point files: decimal degrees with an
// optional hemisphere letter before or after (75.25W, W75.25, 75.25 W,
// either case), and degrees, minutes and seconds (40d07'30"N, 40°07′30″N
// and 40º07'30''N in UTF-8, the degree sign also as the latin-1 byte 0xB0,
// 40° 07' 30" N, 40:07:30N, 40d07.5'N).
#pragma once

#include <string_view>

namespace hovra::cli {

// The axis a hemisphere letter names: E and W a longitude, N and S a
// latitude; kNone without a letter.
enum class AngleAxis { kNone, kLongitude, kLatitude };

enum class AngleReading {
  kAngle,
  kNotAnAngle,
  kSixtyOrMore,  // minutes or seconds of 60 or more
};

// Reads the whole of `text` as an angle in degrees. A plain number reads as
// ParseNumber reads it (a sign, inf and nan included), without an axis.
// Otherwise: an optional hemisphere letter first or last (not both; blanks
// may part it from the number), then whole or decimal degrees, or whole
// degrees, a mark ('d', 'D', '°', 'º', the byte 0xB0 or ':') and minutes,
// whole with seconds after a mark ('\'', '′' or ':') or decimal without,
// the seconds ending in an optional '"', '″' or "''"; blanks may follow a
// mark. The value is d + m / 60 + s / 3600 in double, negative for S and W
// or a leading '-' or U+2212 (a sign and a letter together are no angle). Minutes and seconds lie
// below 60, else kSixtyOrMore.
AngleReading ParseAngle(std::string_view text, double& value, AngleAxis& axis);

}  // namespace hovra::cli
