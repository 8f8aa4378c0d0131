// Doubles narrowed to float for raster values, without the undefined
// behaviour of converting a value beyond float's range.
#pragma once

#include <cfloat>
#include <cmath>

namespace hovra::cli {

// `v` rounded to float as IEEE rounds it: from the midpoint between FLT_MAX
// and 2^128 on, an infinity of v's sign; below it, FLT_MAX. NaN stays NaN.
inline float NarrowToFloat(double v) {
  constexpr double kOverflow = 0x1p128 - 0x1p103;
  const double size = std::fabs(v);
  if (!(size > FLT_MAX)) return static_cast<float>(v);
  const float largest = size >= kOverflow ? INFINITY : FLT_MAX;
  return v < 0.0 ? -largest : largest;
}

}  // namespace hovra::cli
