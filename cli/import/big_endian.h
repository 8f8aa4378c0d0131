// Big-endian loads for the GTX format, whose header and heights are stored
// with the most significant byte first.
#pragma once

#include <cstdint>
#include <cstring>

namespace hovra::cli {

inline std::uint32_t LoadBeU32(const unsigned char* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}

inline std::int32_t LoadBeI32(const unsigned char* p) {
  return static_cast<std::int32_t>(LoadBeU32(p));
}

inline float LoadBeF32(const unsigned char* p) {
  const std::uint32_t bits = LoadBeU32(p);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

inline double LoadBeF64(const unsigned char* p) {
  const std::uint64_t bits = (static_cast<std::uint64_t>(LoadBeU32(p)) << 32) | LoadBeU32(p + 4);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace hovra::cli
