// A grid of heights in any raster format that GDAL reads (GeoTIFF, netCDF,
// ASCII grids, ...; ISG, NOAA NGS .bin and NRCan .byn have readers of the
// tool's own), as the import takes it: one band of values on a regular
// longitude/latitude lattice.
#pragma once

#include <cstdint>
#include <string>

#include "cli/common/source_geometry.h"

namespace hovra::cli {

class RasterSource {
 public:
  RasterSource() = default;
  ~RasterSource();
  RasterSource(const RasterSource&) = delete;
  RasterSource& operator=(const RasterSource&) = delete;

  // Opens band `band` (1 for the first) of the raster at `path` for reading.
  // False with a message when GDAL cannot read it, the band is not there, it
  // is not a north-up or south-up grid in longitude and latitude degrees, or
  // it is not a grid of heights: a datum shift format (NTv1, NTv2, CTable,
  // NADCON), a PROJ grid whose TYPE is anything but a geoid model
  // (VERTICAL_OFFSET_GEOGRAPHIC_TO_VERTICAL), a band whose description or
  // unit names offsets, angles or velocities, or, unless `bandChosen` (the
  // user named the band), a raster of more than one band.
  bool Open(const std::string& path, int band, bool bandChosen, std::string& error);

  // Where the nodes lie, as GDAL reports the raster: GDAL gives the
  // position of every pixel's centre whether the file says its values stand
  // for areas or for points, so nodes land where the file puts them.
  const SourceGeometry& geometry() const { return geometry_; }
  // The GDAL format that read the file ("GTiff", "ISG", ...).
  const std::string& format() const { return format_; }
  // The unit the band gives its values in (GDAL's unit type: a netCDF
  // variable's `units`, a GeoTIFF's vertical unit), as the file spells it;
  // empty when it gives none.
  const std::string& unitText() const { return unitText_; }

  // Heights of columns firstColumn ... firstColumn + count - 1 of row `row`
  // (0 the southern row), in metres: the band's values with its scale and
  // offset applied, rounded to float (an infinity beyond float's range); a
  // NaN where the value read is the band's no-data value, compared as
  // stored, before scale and offset. Every line of the file before the row's
  // is read first (one value each, once), in the file's order, so that a
  // file shorter than its header fails at its first missing line. False
  // when the read fails.
  bool ReadHeights(std::int32_t row, std::int32_t firstColumn, std::int32_t count, float* heights);

  // Whether a height read stands for a missing value: the band's no-data
  // value, or not a finite number.
  static bool IsNoData(float height);

  // Why the last ReadHeights failed, in GDAL's words.
  const std::string& readFailure() const { return readFailure_; }

 private:
  // Reads one value of each line not yet reached up to `line`, in order.
  bool ReachLine(int line);

  void* dataset_ = nullptr;
  void* band_ = nullptr;
  SourceGeometry geometry_;
  std::string format_;
  std::string unitText_;
  std::string readFailure_;
  bool northUp_ = true;
  bool hasNoData_ = false;
  double noData_ = 0.0;   // as the band stores it
  int linesReached_ = 0;  // lines 0 ... linesReached_ - 1 have been read
  double scale_ = 1.0;
  double offset_ = 0.0;
};

}  // namespace hovra::cli
