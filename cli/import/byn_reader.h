// Reading NRCan .byn grids (CGG2013, HT2 and their kin): an 80-byte header
// whose boundaries and spacings are integer arc seconds (thousandths of one
// when its scale field is 1), then rows x columns int16 or int32 samples,
// row by row from the north, each row from the west. The header is read in
// the byte order in which it is consistent (a sample size of 2 or 4 and the
// file's length), the samples in the order its byte-order field names.
#pragma once

#include <cstdint>
#include <string>

#include "cli/import/binary_grid.h"

namespace hovra::cli {

inline constexpr std::uint64_t kBynHeaderSize = 80;

// Takes the grid out of the header's 80 bytes and checks it: data type 1
// (ellipsoid-to-geoid separation) with sub-type 0, 1 or 2 (geoid height,
// height anomaly, hybrid height transformation), or 0 (undefined, as GDAL
// writes every BYN file), and data description 0 (the values, not their
// error estimates or velocities); sample size 2 or 4; a
// non-zero factor; byte order 0 or 1; scale 0 or 1; boundaries that are a
// whole number of spacings apart; the geometry as CheckSourceGeometry takes
// it; and exactly rows x columns samples behind the header. Heights are the
// samples divided by the factor; 32767 (int16) or 9999 x factor (int32) has
// none. False with a message naming the field at fault.
bool DecodeBynHeader(const unsigned char* bytes, std::uint64_t fileSize, BinaryGrid& grid,
                     std::string& error);

// Whether the header's bytes and the file's length are those of a BYN grid
// in some byte order.
bool LooksLikeByn(const unsigned char* bytes, std::uint64_t available, std::uint64_t fileSize);

}  // namespace hovra::cli
