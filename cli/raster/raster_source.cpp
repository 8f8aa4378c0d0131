#include "cli/raster/raster_source.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

#include "cli/raster/gdal_setup.h"
#include "cli/raster/narrow_to_float.h"

namespace hovra::cli {

RasterSource::~RasterSource() {
  if (dataset_ != nullptr) GDALClose(static_cast<GDALDatasetH>(dataset_));
}

bool RasterSource::Open(const std::string& path, int band, std::string& error) {
  UseGdal();
  CPLErrorReset();
  GDALDatasetH dataset =
      GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  if (dataset == nullptr) {
    error = GdalMessage(path + ": not a raster that GDAL reads");
    return false;
  }
  dataset_ = dataset;
  format_ = GDALGetDriverShortName(GDALGetDatasetDriver(dataset));
  if (band < 1 || band > GDALGetRasterCount(dataset)) {
    error = path + ": has " + std::to_string(GDALGetRasterCount(dataset)) + " band(s), not band " +
            std::to_string(band);
    return false;
  }
  band_ = GDALGetRasterBand(dataset, band);
  double t[6];
  if (GDALGetGeoTransform(dataset, t) != CE_None) {
    error = path + ": GDAL finds no georeferencing in it";
    return false;
  }
  // A pixel size of zero passes here and is refused, with its value, by the
  // geometry check that every source meets.
  if (t[2] != 0.0 || t[4] != 0.0 || t[1] < 0.0 || !std::isfinite(t[0]) || !std::isfinite(t[3]) ||
      !std::isfinite(t[1]) || !std::isfinite(t[5])) {
    error = path + ": not a north-up or south-up grid running west to east";
    return false;
  }
  OGRSpatialReferenceH srs = GDALGetSpatialRef(dataset);
  if (srs != nullptr && OSRIsGeographic(srs) == 0) {
    error = path + ": its coordinates are not longitude and latitude in degrees";
    return false;
  }
  const std::int32_t width = GDALGetRasterXSize(dataset);
  const std::int32_t height = GDALGetRasterYSize(dataset);
  // Nodes at the pixels' centres; rows counted from the south.
  northUp_ = t[5] < 0.0;
  geometry_.columns = width;
  geometry_.rows = height;
  geometry_.lonSpacing = t[1];
  geometry_.latSpacing = std::fabs(t[5]);
  geometry_.lonOrigin = t[0] + 0.5 * t[1];
  geometry_.latOrigin = northUp_ ? t[3] + (height - 0.5) * t[5] : t[3] + 0.5 * t[5];
  int hasNoData = 0;
  noData_ = GDALGetRasterNoDataValue(static_cast<GDALRasterBandH>(band_), &hasNoData);
  hasNoData_ = hasNoData != 0;
  scale_ = GDALGetRasterScale(static_cast<GDALRasterBandH>(band_), nullptr);
  offset_ = GDALGetRasterOffset(static_cast<GDALRasterBandH>(band_), nullptr);
  return true;
}

bool RasterSource::ReadHeights(std::int32_t row, std::int32_t firstColumn, std::int32_t count,
                               float* heights) {
  if (row < 0 || row >= geometry_.rows || firstColumn < 0 || count < 0 ||
      firstColumn > geometry_.columns - count) {
    return false;
  }
  const int line = northUp_ ? geometry_.rows - 1 - row : row;
  if (!ReachLine(line)) return false;
  // Read as double so that scale and offset apply before the one rounding
  // to float; a no-data value is compared as stored.
  std::vector<double> values(static_cast<std::size_t>(count));
  CPLErrorReset();
  if (GDALRasterIO(static_cast<GDALRasterBandH>(band_), GF_Read, firstColumn, line, count, 1,
                   values.data(), count, 1, GDT_Float64, 0, 0) != CE_None) {
    readFailure_ = GdalMessage("GDAL");
    return false;
  }
  for (std::int32_t c = 0; c < count; ++c) {
    const double v = values[static_cast<std::size_t>(c)];
    heights[c] = hasNoData_ && v == noData_ ? std::numeric_limits<float>::quiet_NaN()
                                            : NarrowToFloat(v * scale_ + offset_);
  }
  return true;
}

bool RasterSource::ReachLine(int line) {
  // Some drivers (ASCII grids, ISG) find a line by reading every line before
  // it, and one that is missing makes each later line read all of those
  // before it again: a header claiming more lines than the file holds would
  // cost time doubling with each missing line. One value of each line, in
  // the file's order, meets the first missing line at once.
  double value = 0.0;
  for (; linesReached_ <= line; ++linesReached_) {
    CPLErrorReset();
    if (GDALRasterIO(static_cast<GDALRasterBandH>(band_), GF_Read, 0, linesReached_, 1, 1, &value,
                     1, 1, GDT_Float64, 0, 0) != CE_None) {
      readFailure_ = GdalMessage("GDAL");
      return false;
    }
  }
  return true;
}

bool RasterSource::IsNoData(float height) { return !std::isfinite(height); }

}  // namespace hovra::cli
