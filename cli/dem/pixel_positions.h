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
#include <utility>
#include <vector>

namespace hovra::cli {

// GDAL's affine transform: x = t[0] + pixel * t[1] + line * t[2], y = t[3] +
// pixel * t[4] + line * t[5], for the top-left corner of (pixel, line).
using PixelTransform = std::array<double, 6>;

// The largest difference, in degrees, between an approximated position and
// the exact one at the point where the approximation is checked: about 1 m
// on the ground, which moves a geoid height by 0.1 mm at the steepest slopes
// of the geoid (1e-4) and by hundredths of a millimetre at common ones, well
// within any geoid model's accuracy. A tenth of it takes about three times
// the PROJ work on a UTM DEM: a line of UTM pixels bends in longitude and
// latitude enough that linear runs within 1e-6 degrees span only some 2 km.
constexpr double kApproximationTolerance = 1e-5;

// One thread's means of locating pixels. A coordinate transformation is not
// to be shared between threads, so each thread makes its own.
class PixelLocator {
 public:
  // With `exact` false (the default), a run of pixels of one line through a
  // coordinate transformation is located as gdalwarp's approximate
  // transformer does: its ends and its middle exactly, the rest linearly
  // between them when the middle's linear estimate lies within
  // kApproximationTolerance of the exact one, else each half the same way.
  // A system that is WGS 84 longitude/latitude itself is always exact.
  void SetExact(bool exact) { exact_ = exact; }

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
  // Transforms pixels [from, to) of `lon`, `lat` (x `x`) exactly.
  bool TransformExactly(std::size_t from, std::size_t to, std::vector<double>& lon,
                        std::vector<double>& lat) const;
  // Locates pixels [from, to] (inclusive, ends already exact) approximately.
  void Approximate(std::span<const double> x, std::size_t from, std::size_t to,
                   std::vector<double>& lon, std::vector<double>& lat) const;
  // Transforms the pixels `points_` of `lon`, `lat` exactly, in one call;
  // `taken_` then says which the transformation took.
  void TransformPoints(std::vector<double>& lon, std::vector<double>& lat) const;

  PixelTransform transform_{};
  void* transformation_ = nullptr;  // OGRCoordinateTransformationH; null: lon/lat already
  bool exact_ = false;
  mutable std::vector<int> success_;
  mutable std::vector<double> x_;
  mutable std::vector<std::pair<std::size_t, std::size_t>> runs_, halves_;
  mutable std::vector<std::size_t> points_;
  mutable std::vector<int> taken_;
  mutable std::vector<double> batchLon_, batchLat_;
};

// The horizontal part of `wkt` (a compound system without its vertical
// part, a three-dimensional one made two-dimensional) as WKT, and whether it
// is geographic; false with a message when there is no horizontal system at
// all.
bool HorizontalSystem(const std::string& wkt, std::string& horizontal, bool& geographic,
                      std::string& error);

}  // namespace hovra::cli
