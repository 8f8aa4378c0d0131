// The elevation model a conversion reads: opened through GDAL, its band,
// geotransform and coordinate system checked, and what it says of its own
// heights (its metadata, its coordinate system). Built only with GDAL.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/dem/height_shift.h"
#include "cli/dem/pixel_positions.h"

namespace hovra::cli {

// The heights a raster holds, as it says or the user asserts.
enum class StatedHeights { kUnknown, kEllipsoidal, kOrthometric };

struct GdalDatasetCloser {
  void operator()(void* dataset) const;
};
// An open GDAL dataset (GDALDatasetH), closed when it goes.
using GdalDataset = std::unique_ptr<void, GdalDatasetCloser>;

struct DemInput {
  GdalDataset dataset;
  void* band = nullptr;  // GDALRasterBandH
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t blockWidth = 1;  // GDAL's block of the band, within the raster
  std::int32_t blockLines = 1;
  bool doubleValues = false;  // Float64 pixels
  bool floatValues = false;   // Float32 pixels
  BandValues values;
  PixelTransform transform{};
  std::string wkt;          // the whole coordinate system
  std::string horizontal;   // its horizontal, two-dimensional part
  bool geographic = false;  // the horizontal part is longitude/latitude
  StatedHeights stated = StatedHeights::kUnknown;
  std::string statedBy;  // what says so: "its metadata HOVRA_HEIGHTS", ...
  // The dataset's metadata (NAME=VALUE, default domain, without HOVRA_*),
  // the band's description and unit.
  std::vector<std::pair<std::string, std::string>> metadata;
  std::string description;
  std::string unit;
};

// Opens `path`, band `band` (1-based), for reading with `threads` of GDAL's
// own threads where the format has them, and checks it: a numeric band, an
// affine geotransform, a geographic or projected coordinate system that GDAL
// transforms to WGS 84, a finite scale and offset. False with a message that
// names `path`.
bool OpenDemInput(const std::string& path, int band, int threads, DemInput& in, std::string& error);

// Opens `path` for reading with `threads` of GDAL's threads; null when GDAL
// cannot.
GdalDataset OpenGdalForReading(const std::string& path, int threads);

}  // namespace hovra::cli
