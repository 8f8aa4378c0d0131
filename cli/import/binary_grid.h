// Grids stored as a fixed header and a block of binary samples, row after
// row, in either byte order: NOAA NGS .bin and NRCan .byn files. The header
// fields are taken out at their offsets in the byte order the header gives;
// the samples are read a row piece at a time by positioned reads.
#pragma once

#include <cstdint>

#include "cli/common/source_geometry.h"
#include "hovra/platform/platform.h"

namespace hovra::cli {

// The unsigned integer of `size` bytes (1 ... 8) at `bytes`, most
// significant byte first when `bigEndian`, else least significant first.
std::uint64_t LoadField(const unsigned char* bytes, int size, bool bigEndian);

// Signed and floating fields of that order.
std::int16_t LoadFieldI16(const unsigned char* bytes, bool bigEndian);
std::int32_t LoadFieldI32(const unsigned char* bytes, bool bigEndian);
float LoadFieldF32(const unsigned char* bytes, bool bigEndian);
double LoadFieldF64(const unsigned char* bytes, bool bigEndian);

enum class SampleType { kFloat32, kInt16, kInt32 };

// Where a grid's samples lie and what they mean.
struct BinaryGrid {
  SourceGeometry geometry;       // rows from the south, as the import takes them
  std::uint64_t dataOffset = 0;  // of the first stored sample
  SampleType sample = SampleType::kFloat32;
  bool bigEndian = false;      // of the samples
  bool rowsFromNorth = false;  // the first stored row is the northern one
  double divisor = 1.0;        // height = sample / divisor
  bool hasNoData = false;      // samples equal to noData have no height
  double noData = 0.0;         // as stored, before the divisor
};

// Bytes per sample: 4 or 2.
std::uint64_t SampleSize(SampleType sample);

// The length a file of `grid` must have: its data offset and every sample.
std::uint64_t BinaryGridSize(const BinaryGrid& grid);

// Heights of columns firstColumn ... firstColumn + count - 1 of row `row`
// (0 the southern row), in metres: NaN where the sample is the no-data
// value, each other sample divided by the divisor in double precision and
// rounded to float. One positioned read. False when they lie outside the
// grid or the file cannot supply them.
bool ReadBinaryHeights(os::Handle file, const BinaryGrid& grid, std::int32_t row,
                       std::int32_t firstColumn, std::int32_t count, float* heights);

}  // namespace hovra::cli
