// Rasters written and read through GDAL, the geospatial raster library, for
// the commands that exchange grids with other tools. Built only when GDAL is
// (HOVRA_HAVE_GDAL).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace hovra::cli {

// Where a raster lies: GDAL's affine transform, x (longitude) = t[0] +
// pixel * t[1] + line * t[2], y (latitude) = t[3] + pixel * t[4] + line *
// t[5], for the top-left corner of pixel (pixel, line).
using GeoTransform = std::array<double, 6>;

// One band of float32 values, line by line from the top.
struct FloatRaster {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<float> values;
  GeoTransform transform{};
  double noData = 0.0;  // the value that stands for a missing one
};

// Writes `raster` to `path` in GDAL's format `format` ("GTX", "GTiff", ...)
// with WGS 84 longitude/latitude as its coordinate system where the format
// holds one. False with a message when GDAL has no such format, the format
// cannot be written, writes more than the one file `path`, or a write fails.
bool WriteFloatRaster(const std::string& path, const std::string& format,
                      const FloatRaster& raster, std::string& error);

// Writes an 8-bit RGB picture (`rgb`: width x height pixels, line by line
// from the top, three bytes a pixel) to `path` as a PNG. False with a message.
bool WritePng(const std::string& path, std::int32_t width, std::int32_t height,
              const std::vector<unsigned char>& rgb, std::string& error);

// The names of the formats GDAL can write, for a usage message.
std::string WritableRasterFormats();

}  // namespace hovra::cli
