/*
 * Turns stored binary samples into float heights by mapping a row and column to a byte offset in
 * the file. The integer and floating loads go through LoadField, which assembles the bits by
 * shifting, so the host's own byte order plays no part. ReadBinaryHeights takes the layout from a
 * filled-in BinaryGrid and keeps no state between calls.
 */
#include "cli/import/binary_grid.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "cli/raster/narrow_to_float.h"

namespace hovra::cli {

std::uint64_t LoadField(const unsigned char* bytes, int size, bool bigEndian) {
  std::uint64_t v = 0;
  for (int i = 0; i < size; ++i) {
    // Picks the most significant byte first in either order: bytes 01 02 give 0x0102 = 258
    // big-endian and 0x0201 = 513 little-endian.
    const unsigned char b = bigEndian ? bytes[i] : bytes[size - 1 - i];
    v = (v << 8) | b;
  }
  return v;
}

std::int16_t LoadFieldI16(const unsigned char* bytes, bool bigEndian) {
  // The unsigned 16-bit step puts the sign bit in place: FF FE loads as 65534 and becomes -2.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(LoadField(bytes, 2, bigEndian)));
}

std::int32_t LoadFieldI32(const unsigned char* bytes, bool bigEndian) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(LoadField(bytes, 4, bigEndian)));
}

float LoadFieldF32(const unsigned char* bytes, bool bigEndian) {
  const auto bits = static_cast<std::uint32_t>(LoadField(bytes, 4, bigEndian));
  float v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

double LoadFieldF64(const unsigned char* bytes, bool bigEndian) {
  const std::uint64_t bits = LoadField(bytes, 8, bigEndian);
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

std::uint64_t SampleSize(SampleType sample) { return sample == SampleType::kInt16 ? 2 : 4; }

std::uint64_t BinaryGridSize(const BinaryGrid& grid) {
  return grid.dataOffset + SampleSize(grid.sample) *
                               static_cast<std::uint64_t>(grid.geometry.rows) *
                               static_cast<std::uint64_t>(grid.geometry.columns);
}

bool ReadBinaryHeights(os::Handle file, const BinaryGrid& grid, std::int32_t row,
                       std::int32_t firstColumn, std::int32_t count, float* heights) {
  const SourceGeometry& g = grid.geometry;
  // The sum is taken in 64 bits because firstColumn + count could overflow int32.
  if (row < 0 || row >= g.rows || firstColumn < 0 || count < 0 ||
      static_cast<std::int64_t>(firstColumn) + count > g.columns) {
    return false;
  }
  const std::uint64_t size = SampleSize(grid.sample);
  const std::int32_t line = grid.rowsFromNorth ? g.rows - 1 - row : row;
  const std::uint64_t at = grid.dataOffset + size * (static_cast<std::uint64_t>(line) *
                                                         static_cast<std::uint64_t>(g.columns) +
                                                     static_cast<std::uint64_t>(firstColumn));
  std::vector<unsigned char> bytes(static_cast<std::size_t>(size) *
                                   static_cast<std::size_t>(count));
  if (!os::ReadFully(file, bytes.data(), bytes.size(), at)) return false;
  for (std::size_t c = 0; c < static_cast<std::size_t>(count); ++c) {
    const unsigned char* p = bytes.data() + size * c;
    // A double holds every int32 exactly, so the no-data comparison below sees the stored value
    // unrounded.
    double v = 0.0;
    switch (grid.sample) {
      case SampleType::kFloat32:
        v = LoadFieldF32(p, grid.bigEndian);
        break;
      case SampleType::kInt16:
        v = LoadFieldI16(p, grid.bigEndian);
        break;
      case SampleType::kInt32:
        v = LoadFieldI32(p, grid.bigEndian);
        break;
    }
    heights[c] = grid.hasNoData && v == grid.noData ? std::numeric_limits<float>::quiet_NaN()
                                                    : NarrowToFloat(v / grid.divisor);
  }
  return true;
}

}  // namespace hovra::cli
