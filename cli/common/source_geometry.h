// Where the nodes of a grid being imported lie, as its reader reports them:
// the GTX reader (cli/import/gtx_reader.h) and GDAL's rasters
// (cli/raster/raster_source.h) alike. Node (col, row) stands at longitude
// lonOrigin + col * lonSpacing and latitude latOrigin + row * latSpacing, row
// 0 being the southern row and column 0 the western one, whichever way the
// file stores its lines. Double precision, as the sources give it: which
// nodes a region selects is decided before anything is rounded to the
// float32 header of the grid written.
#pragma once

#include <cstdint>

namespace hovra::cli {

struct SourceGeometry {
  double lonOrigin = 0.0;   // longitude of column 0, degrees (-180 ... 360)
  double latOrigin = 0.0;   // latitude of row 0, degrees
  double lonSpacing = 0.0;  // degrees
  double latSpacing = 0.0;  // degrees
  std::int32_t columns = 0;
  std::int32_t rows = 0;
};

}  // namespace hovra::cli
