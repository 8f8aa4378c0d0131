// Reading NOAA NGS .bin geoid grids (GEOID18, GEOID12B and their kin): a
// 44-byte header (south latitude, west longitude, latitude and longitude
// spacing as float64 degrees; rows, columns and the sample kind as int32),
// then rows x columns float32 heights, row by row from the south, each row
// from the west. The whole file is in one byte order, the one in which the
// kind reads 1.
#pragma once

#include <cstdint>
#include <string>

#include "cli/import/binary_grid.h"

namespace hovra::cli {

inline constexpr std::uint64_t kNgsHeaderSize = 44;

// Takes the grid out of the header's 44 bytes in the byte order in which
// the kind reads 1 (float32 samples), and checks its geometry as
// CheckSourceGeometry does and its length against `fileSize`: exactly rows x
// columns samples behind the header. The west edge may lie anywhere from
// -180 to 360, and the grid reach east beyond 360 (350 ... 369.5 is the
// grid from 10 W to 9.5 E). False with a message naming the field at fault.
bool DecodeNgsHeader(const unsigned char* bytes, std::uint64_t fileSize, BinaryGrid& grid,
                     std::string& error);

// Whether the header's 44 bytes and the file's length are those of an NGS
// grid: the kind is 1 in some byte order and the length matches the counts
// in that order.
bool LooksLikeNgs(const unsigned char* bytes, std::uint64_t available, std::uint64_t fileSize);

}  // namespace hovra::cli
