// GTX files (PROJ's vertical grid format) written from test and benchmark
// code: a 40-byte big-endian header, then float32 heights, big-endian, row
// by row from the south, each row from the west.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace hovra::test {

struct GtxGeometry {
  double latOrigin = -90.0;
  double lonOrigin = -180.0;
  double latSpacing = 1.0;
  double lonSpacing = 1.0;
  std::int32_t rows = 181;
  std::int32_t columns = 360;
};

// The file's bytes, with the height of each node from `heightOf(col, row)`.
std::vector<unsigned char> GtxBytes(const GtxGeometry& geometry,
                                    const std::function<float(int col, int row)>& heightOf);

}  // namespace hovra::test
