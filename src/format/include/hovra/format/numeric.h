// Conversions of computed doubles to integers. A conversion whose value does
// not fit the target is undefined behaviour in C++, and values derived from
// file contents can be anything, so every such conversion goes through here.
#pragma once

#include <cmath>
#include <cstdint>

namespace hovra {

// Truncates toward zero and clamps the result to [lo, hi]; NaN gives lo.
// Within the range it is exactly the language's conversion.
inline std::int32_t TruncToInt(double value, std::int32_t lo, std::int32_t hi) {
  if (!(value >= static_cast<double>(lo))) return lo;
  if (value >= static_cast<double>(hi)) return hi;
  return static_cast<std::int32_t>(value);
}

inline std::int32_t TruncToInt(double value) { return TruncToInt(value, INT32_MIN, INT32_MAX); }

}  // namespace hovra
