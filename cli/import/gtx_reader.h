// Reading GTX grids, the vertical-grid format of PROJ: a 40-byte big-endian
// header (south latitude, west longitude, latitude and longitude spacing as
// float64, row and column counts as int32), then rows x columns float32
// heights, big-endian, row by row from the south, each row from the west.
#pragma once

#include <cstdint>
#include <string>

#include "cli/common/source_geometry.h"
#include "hovra/conversion/grid_conversion.h"
#include "hovra/platform/platform.h"

namespace hovra::cli {

inline constexpr std::uint64_t kGtxHeaderSize = 40;

// GTX grids mark a node without a height with this value.
inline constexpr float kGtxNoData = -88.8888f;

// Checks a grid's geometry as the import takes it: counts of at least 1,
// positive spacings of at most 180 (latitude) and 360 (longitude) degrees
// that stay normal floats once rounded (neither 0 nor subnormal), rows
// within -90 ... 90, columns spanning at most
// 360 degrees from a west longitude in -180 ... 360. False with a message
// that begins with `what`.
bool CheckSourceGeometry(const SourceGeometry& geometry, const std::string& what,
                         std::string& error);

// Takes the header's geometry out of its 40 bytes and checks every field as
// CheckSourceGeometry does, and against the file's length: exactly rows x
// columns heights behind the geometry. False with a message naming the fault.
bool DecodeGtxHeader(const unsigned char* bytes, std::uint64_t fileSize, SourceGeometry& geometry,
                     std::string& error);

// Opens a GTX file for reading only (a system's grids are seldom writable),
// refusing anything but a regular file without blocking on it, and reads and
// checks its geometry. The caller closes `file`. False with a message (`file`
// is then closed).
bool OpenGtx(const std::string& path, os::Handle& file, SourceGeometry& geometry,
             std::string& error);

// Reads the heights of columns firstColumn ... firstColumn + count - 1 of row
// `row` (0 is the southern row) into heights[0 ... count - 1], in one
// positioned read. False when they lie outside the grid or the file cannot
// supply them.
bool ReadGtxHeights(os::Handle file, const SourceGeometry& geometry, std::int32_t row,
                    std::int32_t firstColumn, std::int32_t count, float* heights);

// The number of columns in 360 degrees when the grid goes all the way round
// (360 is a whole number of spacings, to within a millionth of a spacing, and
// the grid has at least that many columns), so that column k + turn is
// column k again; 0 for a grid that does not.
std::int32_t ColumnsPerTurn(const SourceGeometry& geometry);

}  // namespace hovra::cli
