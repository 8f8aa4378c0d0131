/*
 * Finds the WGS 84 longitude and latitude of pixel centres, and reduces a raster's coordinate
 * system to its two-dimensional horizontal part. PixelLocator::Open must succeed before Locate is
 * called. Locate applies the raster's affine transform, then sends the run's ends through GDAL and
 * lets Approximate interpolate between them where a midpoint test allows. A point GDAL cannot
 * transform comes out as NaN in both coordinates. The const methods share scratch vectors held in
 * the object, so one locator must not be used by two threads at once.
 */
#include "cli/dem/pixel_positions.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <limits>

#include "cli/raster/gdal_setup.h"

namespace hovra::cli {

namespace {

struct SrsDeleter {
  void operator()(void* srs) const {
    OSRDestroySpatialReference(static_cast<OGRSpatialReferenceH>(srs));
  }
};
using Srs = std::unique_ptr<void, SrsDeleter>;

// A coordinate system read from WKT, axes in the order GIS data stores them
// (longitude or easting first).
Srs SrsFromWkt(const std::string& wkt) {
  Srs srs(OSRNewSpatialReference(nullptr));
  if (srs == nullptr || OSRSetFromUserInput(static_cast<OGRSpatialReferenceH>(srs.get()),
                                            wkt.c_str()) != OGRERR_NONE) {
    return nullptr;
  }
  // Many geographic systems are defined latitude first; without this, Locate's longitudes would be
  // read as latitudes.
  OSRSetAxisMappingStrategy(static_cast<OGRSpatialReferenceH>(srs.get()),
                            OAMS_TRADITIONAL_GIS_ORDER);
  return srs;
}

Srs Wgs84() {
  Srs srs(OSRNewSpatialReference(nullptr));
  if (srs == nullptr ||
      OSRImportFromEPSG(static_cast<OGRSpatialReferenceH>(srs.get()), 4326) != OGRERR_NONE) {
    return nullptr;
  }
  // EPSG:4326 itself is latitude first, so without this the results would land in `lon` and `lat`
  // the wrong way round.
  OSRSetAxisMappingStrategy(static_cast<OGRSpatialReferenceH>(srs.get()),
                            OAMS_TRADITIONAL_GIS_ORDER);
  return srs;
}

std::string ToWkt(OGRSpatialReferenceH srs) {
  char* text = nullptr;
  std::string wkt;
  if (OSRExportToWkt(srs, &text) == OGRERR_NONE && text != nullptr) wkt = text;
  CPLFree(text);
  return wkt;
}

}  // namespace

bool HorizontalSystem(const std::string& wkt, std::string& horizontal, bool& geographic,
                      std::string& error) {
  UseGdal();
  Srs srs = wkt.empty() ? nullptr : SrsFromWkt(wkt);
  if (srs == nullptr) {
    error = "it has no coordinate system";
    return false;
  }
  OGRSpatialReferenceH h = static_cast<OGRSpatialReferenceH>(srs.get());
  // The system is cut down in place, here and below, so the flag and the WKT set at the end
  // describe the reduced system. A failure leaves both outputs untouched.
  if (OSRIsCompound(h) && OSRStripVertical(h) != OGRERR_NONE) {
    error = GdalMessage("its compound coordinate system has no horizontal part GDAL can use");
    return false;
  }
  if (!OSRIsGeographic(h) && !OSRIsProjected(h)) {
    error = "its coordinate system is neither geographic nor projected";
    return false;
  }
  if (OSRGetAxesCount(h) == 3 && OSRDemoteTo2D(h, nullptr) != OGRERR_NONE) {
    error = GdalMessage("its three-dimensional coordinate system has no two-dimensional form");
    return false;
  }
  geographic = OSRIsGeographic(h) != 0;
  horizontal = ToWkt(h);
  return true;
}

bool PixelLocator::Open(const std::string& wkt, const PixelTransform& transform,
                        std::string& error) {
  UseGdal();
  transform_ = transform;
  Srs source = SrsFromWkt(wkt);
  Srs target = Wgs84();
  if (source == nullptr || target == nullptr) {
    error = GdalMessage("GDAL cannot read its coordinate system");
    return false;
  }
  // Longitudes and latitudes on WGS 84 already go to the engine as they are.
  if (OSRIsSame(static_cast<OGRSpatialReferenceH>(source.get()),
                static_cast<OGRSpatialReferenceH>(target.get()))) {
    // `transformation_` stays null, which Locate takes to mean that the affine result is already
    // the answer.
    return true;
  }
  // An older error must not be left as GDAL's last one if the next call fails.
  CPLErrorReset();
  transformation_ = OCTNewCoordinateTransformation(static_cast<OGRSpatialReferenceH>(source.get()),
                                                   static_cast<OGRSpatialReferenceH>(target.get()));
  if (transformation_ == nullptr) {
    error = GdalMessage("its coordinate system cannot be transformed to WGS 84");
    return false;
  }
  return true;
}

PixelLocator::~PixelLocator() {
  if (transformation_ != nullptr) {
    OCTDestroyCoordinateTransformation(static_cast<OGRCoordinateTransformationH>(transformation_));
  }
}

bool PixelLocator::TransformExactly(std::size_t from, std::size_t to, std::vector<double>& lon,
                                    std::vector<double>& lat) const {
  const std::size_t n = to - from;
  if (n == 0) return true;
  success_.assign(n, 0);
  // Success is judged point by point from the flags, so one bad point does not spoil the others.
  // TransformPoints reads the flags afterwards.
  OCTTransformEx(static_cast<OGRCoordinateTransformationH>(transformation_), static_cast<int>(n),
                 lon.data() + from, lat.data() + from, nullptr, success_.data());
  bool all = true;
  for (std::size_t k = 0; k < n; ++k) {
    if (success_[k] != 0) continue;
    lon[from + k] = lat[from + k] = std::numeric_limits<double>::quiet_NaN();
    all = false;
  }
  return all;
}

void PixelLocator::TransformPoints(std::vector<double>& lon, std::vector<double>& lat) const {
  const std::size_t n = points_.size();
  taken_.clear();
  if (n == 0) return;
  batchLon_.resize(n);
  batchLat_.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    batchLon_[i] = lon[points_[i]];
    batchLat_[i] = lat[points_[i]];
  }
  TransformExactly(0, n, batchLon_, batchLat_);
  // Kept apart from `success_`, in the order of `points_`, for Approximate to look up its middles.
  taken_.assign(success_.begin(), success_.end());
  for (std::size_t i = 0; i < n; ++i) {
    lon[points_[i]] = batchLon_[i];
    lat[points_[i]] = batchLat_[i];
  }
}

void PixelLocator::Approximate(std::span<const double> x, std::size_t from, std::size_t to,
                               std::vector<double>& lon, std::vector<double>& lat) const {
  // Runs this short cost less exactly than checked.
  constexpr std::size_t kShortest = 8;
  // Runs whose ends are exact, a level of halving at a time: the level's
  // middles go through the transformation in one call, then the points of
  // the runs that are taken exactly in another. A point's position depends
  // only on its own run's ends, so the order of the runs does not matter.
  runs_.assign(1, {from, to});
  // On entry the ends of a run hold final positions and its inner points still hold source
  // coordinates, so an inner point must be transformed or estimated, not both. Halving ends
  // because a run under 8 steps is done exactly: 100 goes to 50, 25, 12 or 13, then 6 or 7.
  while (!runs_.empty()) {
    points_.clear();
    for (const auto& [a, b] : runs_) {
      if (b - a >= kShortest) points_.push_back(a + (b - a) / 2);
    }
    TransformPoints(lon, lat);
    points_.clear();
    halves_.clear();
    // Counts the long runs in the order the first loop queued their middles, so it indexes
    // `taken_` correctly.
    std::size_t middles = 0;
    for (const auto& [a, b] : runs_) {
      if (b - a < kShortest) {
        for (std::size_t k = a + 1; k < b; ++k) points_.push_back(k);
        continue;
      }
      const std::size_t middle = a + (b - a) / 2;
      // A middle the transformation cannot take leaves the run exact (the
      // middle once more, from its NaN).
      if (taken_[middles++] == 0) {
        for (std::size_t k = a + 1; k < b; ++k) points_.push_back(k);
        continue;
      }
      const double lonFrom = lon[a], latFrom = lat[a], lonTo = lon[b], latTo = lat[b];
      const double span = x[b] - x[a];
      const auto estimate = [&](std::size_t k, double& eLon, double& eLat) {
        // Weighted by column, not by index, because pixels without a height leave gaps: column
        // 30.5 between 10.5 and 90.5 gets 20 / 80 = 0.25. Columns must increase along the run, or
        // the span could be zero.
        const double f = (x[k] - x[a]) / span;
        eLon = lonFrom + f * (lonTo - lonFrom);
        eLat = latFrom + f * (latTo - latFrom);
      };
      double eLon = 0.0, eLat = 0.0;
      estimate(middle, eLon, eLat);
      // A NaN makes std::isless false, so the run is split. The last test catches a run across the
      // antimeridian: ends at 179.9 and -179.9 differ by 359.8, and halving goes on until the jump
      // lies in a short run done exactly.
      const bool close = std::isless(std::fabs(eLon - lon[middle]), kApproximationTolerance) &&
                         std::isless(std::fabs(eLat - lat[middle]), kApproximationTolerance) &&
                         std::isless(std::fabs(lonTo - lonFrom), 180.0);
      if (!close) {
        halves_.emplace_back(a, middle);
        halves_.emplace_back(middle, b);
        continue;
      }
      for (std::size_t k = a + 1; k < b; ++k) {
        // The middle keeps its exact position.
        if (k != middle) estimate(k, lon[k], lat[k]);
      }
    }
    TransformPoints(lon, lat);
    runs_.swap(halves_);
  }
}

void PixelLocator::Locate(std::int64_t line, std::int64_t first,
                          std::span<const std::int32_t> pixels, std::vector<double>& lon,
                          std::vector<double>& lat) const {
  const std::size_t n = pixels.size();
  lon.resize(n);
  lat.resize(n);
  const double y = static_cast<double>(line) + 0.5;
  const PixelTransform& t = transform_;
  x_.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    // Pixel indices count from column `first`, and the half moves to the centre: index 3 in a line
    // starting at column 512 is x = 515.5.
    const double x = static_cast<double>(first + pixels[k]) + 0.5;
    x_[k] = x;
    lon[k] = t[0] + x * t[1] + y * t[2];
    lat[k] = t[3] + x * t[4] + y * t[5];
  }
  if (transformation_ == nullptr || n == 0) return;
  // Fewer than three points have nothing between the ends to estimate.
  if (exact_ || n < 3) {
    TransformExactly(0, n, lon, lat);
    return;
  }
  // The ends exactly; a failed end leaves the run to the exact path.
  const bool ends = TransformExactly(0, 1, lon, lat) && TransformExactly(n - 1, n, lon, lat);
  if (!ends) {
    // Positions again from the pixel, for those the ends' attempt took.
    for (const std::size_t k : {std::size_t{0}, n - 1}) {
      // An end that succeeded already holds degrees and one that failed holds NaN, so neither may
      // go through the transformation again as it stands.
      lon[k] = t[0] + x_[k] * t[1] + y * t[2];
      lat[k] = t[3] + x_[k] * t[4] + y * t[5];
    }
    TransformExactly(0, n, lon, lat);
    return;
  }
  Approximate(x_, 0, n - 1, lon, lat);
}

}  // namespace hovra::cli
