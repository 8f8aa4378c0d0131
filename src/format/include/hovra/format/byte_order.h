// Little-endian encoding of the integers and floats that the library's files
// and records hold. Every field is taken out of, or put into, a byte buffer at
// its offset, so the layouts are right whatever the host's byte order. The
// big-endian loads at the end read the GTX format, which stores its header
// and heights most significant byte first, for grids imported from it.
#pragma once

#include <cstdint>
#include <cstring>

namespace hovra {

inline std::uint16_t LoadU16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t LoadU32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline std::int16_t LoadI16(const unsigned char* p) {
  return static_cast<std::int16_t>(LoadU16(p));
}

inline std::int32_t LoadI32(const unsigned char* p) {
  return static_cast<std::int32_t>(LoadU32(p));
}

inline float LoadF32(const unsigned char* p) {
  const std::uint32_t bits = LoadU32(p);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

inline void StoreU16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

inline void StoreU32(unsigned char* p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

inline void StoreI16(unsigned char* p, std::int16_t v) {
  StoreU16(p, static_cast<std::uint16_t>(v));
}

inline void StoreI32(unsigned char* p, std::int32_t v) {
  StoreU32(p, static_cast<std::uint32_t>(v));
}

inline void StoreF32(unsigned char* p, float v) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  StoreU32(p, bits);
}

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

}  // namespace hovra
