/*
 * Builds a GTX file in memory, header first and then the heights. Every number goes through one
 * big-endian writer, with floating-point values first copied to integers of the same bits.
 */
#include "support/gtx_writer.h"

#include <cstring>

namespace hovra::test {

namespace {

void PutBe(std::vector<unsigned char>& bytes, std::size_t at, std::uint64_t bits, int size) {
  for (int i = 0; i < size; ++i) {
    // The highest of the size bytes goes first: 360 in four bytes is 00 00 01 68.
    bytes[at + i] = static_cast<unsigned char>(bits >> (8 * (size - 1 - i)));
  }
}

void PutBeF64(std::vector<unsigned char>& bytes, std::size_t at, double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, 8);
  PutBe(bytes, at, bits, 8);
}

}  // namespace

std::vector<unsigned char> GtxBytes(const GtxGeometry& g,
                                    const std::function<float(int col, int row)>& heightOf) {
  // A negative or zero dimension yields no nodes, yet the header still records it as given: -1
  // rows makes a 40-byte file with FF FF FF FF at byte 32.
  const std::size_t nodes = static_cast<std::size_t>(g.rows > 0 ? g.rows : 0) *
                            static_cast<std::size_t>(g.columns > 0 ? g.columns : 0);
  std::vector<unsigned char> bytes(40 + 4 * nodes);
  PutBeF64(bytes, 0, g.latOrigin);
  PutBeF64(bytes, 8, g.lonOrigin);
  PutBeF64(bytes, 16, g.latSpacing);
  PutBeF64(bytes, 24, g.lonSpacing);
  PutBe(bytes, 32, static_cast<std::uint32_t>(g.rows), 4);
  PutBe(bytes, 36, static_cast<std::uint32_t>(g.columns), 4);
  std::size_t at = 40;
  for (int row = 0; row < g.rows; ++row) {
    for (int col = 0; col < g.columns; ++col, at += 4) {
      const float height = heightOf(col, row);
      std::uint32_t bits;
      std::memcpy(&bits, &height, 4);
      PutBe(bytes, at, bits, 4);
    }
  }
  return bytes;
}

}  // namespace hovra::test
