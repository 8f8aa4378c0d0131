// The peers' grid for the benchmarks: a GTX file (PROJ's vertical grid
// format: a big-endian header and float rows from the south-west), read with
// the import tool's reader and written out again in the forms that the other
// contenders read: a zoned hovra grid and a GeographicLib PGM.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hovra::bench {

struct GtxGrid {
  double latOrigin = 0.0, lonOrigin = 0.0;    // degrees, the south-west node
  double latSpacing = 0.0, lonSpacing = 0.0;  // degrees
  std::int32_t rows = 0, columns = 0;
  std::vector<float> heights;  // rows * columns, row 0 the southernmost

  float At(std::int32_t col, std::int32_t row) const {
    return heights[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
                   static_cast<std::size_t>(col)];
  }
  // Whether the columns go once round the globe.
  bool IsGlobal() const;
};

// Reads a GTX file; false with a message in `error` when it is not one.
bool ReadGtx(const std::string& path, GtxGrid& grid, std::string& error);

// A zoned hovra grid of the same nodes (a global grid gets its first column
// again at +180, so that it covers the meridian), with the fewest zones per
// axis whose every zone spans less than 6.553 m, at most 720; cells beyond a
// zone's int16 range (when none suffices) are held at the limits. Returns
// the file bytes; `zonesPerAxis` and `clampedCells` say what was chosen.
std::vector<unsigned char> ZonedGridFromGtx(const GtxGrid& grid, int& zonesPerAxis,
                                            std::int64_t& clampedCells);

// A GeographicLib geoid PGM (north to south from 90, east from 0, 16-bit
// with offset -108 m and scale 0.003 m) of a global GTX grid.
std::vector<unsigned char> PgmFromGtx(const GtxGrid& grid);

// A global synthetic grid at 15 minutes, smooth heights within +-100 m,
// for when the real grid is not installed.
GtxGrid SyntheticGlobalGrid();

// The grid as a GTX file.
std::vector<unsigned char> GtxBytes(const GtxGrid& grid);

// Writes bytes to a file; false on failure.
bool WriteFile(const std::string& path, const std::vector<unsigned char>& bytes);

}  // namespace hovra::bench
