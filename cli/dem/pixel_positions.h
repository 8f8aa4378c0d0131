// Where the pixels of a raster lie, as WGS 84 longitudes and latitudes: each
// pixel's centre through the raster's affine geotransform (rotation
// included), then through GDAL's coordinate transformation (PROJ) from the
// raster's horizontal coordinate system. Built only with GDAL.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace hovra::cli {

// GDAL's affine transform: x = t[0] + pixel * t[1] + line * t[2], y = t[3] +
// pixel * t[4] + line * t[5], for the top-left corner of (pixel, line).
using PixelTransform = std::array<double, 6>;

// One thread's means of locating pixels. A coordinate transformation is not
// to be shared between threads, so each thread makes its own.
class PixelLocator {
 public:
  // `wkt`: the raster's horizontal coordinate system; empty or WGS 84
  // longitude/latitude itself for none. False with a message when GDAL
  // cannot transform it to WGS 84.
  bool Open(const std::string& wkt, const PixelTransform& transform, std::string& error);

  // The longitude and latitude in degrees of the centres of pixels
  // `first` + `pixels[k]` of line `line`, in order. A centre that the transformation
  // cannot take gets NaN, which the engine answers as out of range.
  void Locate(std::int64_t line, std::int64_t first, std::span<const std::int32_t> pixels,
              std::vector<double>& lon, std::vector<double>& lat) const;

  ~PixelLocator();

 private:
  PixelTransform transform_{};
  void* transformation_ = nullptr;  // OGRCoordinateTransformationH; null: lon/lat already
  mutable std::vector<int> success_;
};

// The horizontal part of `wkt` (a compound system without its vertical
// part, a three-dimensional one made two-dimensional) as WKT, and whether it
// is geographic; false with a message when there is no horizontal system at
// all.
bool HorizontalSystem(const std::string& wkt, std::string& horizontal, bool& geographic,
                      std::string& error);

}  // namespace hovra::cli
