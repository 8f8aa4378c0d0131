// Writing grid files in the float layout that the compressor takes as its
// source: "GEOID", zero bytes up to the GridHeader at offset 64, zero bytes
// up to 4C + 8, then C + 1 little-endian float32 cells per row, row by row.
#pragma once

#include <cstdint>
#include <vector>

#include "grid/records.h"
#include "platform/platform.h"

namespace hovra::cli {

// The 4C + 8 prefix bytes of a float grid with this header (C >= 22).
std::vector<unsigned char> FloatGridPrefix(const GridHeader& header);

// Appends one row: the C nodes of `nodes` and, as the row's extra cell, its
// last node again, so that the cell encodes like its neighbour. False when
// the write fails.
bool AppendFloatRow(os::Handle file, const std::vector<float>& nodes);

// Length of a float grid file: 4C + 8 + 4 (C + 1) R bytes.
std::uint64_t FloatGridSize(const GridHeader& header);

}  // namespace hovra::cli
