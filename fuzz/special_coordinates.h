// Coordinates that the lookups treat specially or that lie on their edges:
// NaNs of both signs, the infinities, signed zeros, the range limits and the
// nearest values outside them, the meridian, values just below 180 and 90,
// the tiniest and largest doubles, and a few ordinary positions.
#pragma once

#include <cfloat>
#include <cstddef>
#include <limits>

namespace hovra::fuzz {

inline constexpr double kSpecialCoordinates[] = {std::numeric_limits<double>::quiet_NaN(),
                                                 -std::numeric_limits<double>::quiet_NaN(),
                                                 std::numeric_limits<double>::infinity(),
                                                 -std::numeric_limits<double>::infinity(),
                                                 0.0,
                                                 -0.0,
                                                 90.0,
                                                 -90.0,
                                                 180.0,
                                                 -180.0,
                                                 360.0,
                                                 -360.0,
                                                 360.0000001,
                                                 -90.0000001,
                                                 1e-300,
                                                 -1e-15,
                                                 DBL_MAX,
                                                 -DBL_MIN,
                                                 179.99999999999997,
                                                 89.99999999999999,
                                                 5.0,
                                                 -75.25,
                                                 40.125,
                                                 0.5};
inline constexpr std::size_t kSpecialCoordinateCount =
    sizeof kSpecialCoordinates / sizeof kSpecialCoordinates[0];

}  // namespace hovra::fuzz
