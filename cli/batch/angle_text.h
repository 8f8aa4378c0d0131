// Angles as people write them in point files: decimal degrees with an
// optional hemisphere letter before or after (75.25W, W75.25, either case),
// and degrees, minutes and seconds (40d07'30"N, 40°07′30″N in UTF-8,
// 40:07:30N, 40d07.5'N).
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
// Otherwise: an optional hemisphere letter first or last (not both), then
// whole or decimal degrees, or whole degrees, a mark ('d', 'D', '°' or ':')
// and minutes, whole with seconds after a mark ('\'', '′' or ':') or decimal
// without, the seconds ending in an optional '"' or '″'. The value is
// d + m / 60 + s / 3600 in double, negative for S and W or a leading '-'
// (a sign and a letter together are no angle). Minutes and seconds lie
// below 60, else kSixtyOrMore.
AngleReading ParseAngle(std::string_view text, double& value, AngleAxis& axis);

}  // namespace hovra::cli
