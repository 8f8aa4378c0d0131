/*
 * Opens a raster through GDAL, refuses one whose heights cannot be converted, and records in
 * DemInput what the later stages need. OpenDemInput runs its checks in order, band, value type,
 * geotransform, coordinate system, scale and offset, and stops at the first failure with a message
 * that begins with the path. Only then does it work out which heights the raster says it holds:
 * the coordinate system speaks first and the HOVRA_HEIGHTS metadata may overrule it. DemInput owns
 * the dataset, and its band handle is valid only while that dataset stays open.
 */
#include "cli/dem/dem_input.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cli/raster/gdal_setup.h"

namespace hovra::cli {

namespace {

GDALDatasetH Handle(const GdalDataset& dataset) { return static_cast<GDALDatasetH>(dataset.get()); }

// What the coordinate system says of the heights: a compound system's
// vertical part is a gravity-related height (orthometric); a geographic or
// projected system of three axes holds heights above the ellipsoid.
void HeightsOfSystem(const std::string& wkt, DemInput& in) {
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  if (srs == nullptr) return;
  // A text GDAL cannot parse leaves `stated` as it was, so the heights stay unknown rather than
  // failing the open.
  if (OSRSetFromUserInput(srs, wkt.c_str()) == OGRERR_NONE) {
    // Tested before the axis count, because a compound system also passes as geographic or
    // projected and would be taken for ellipsoidal.
    if (OSRIsCompound(srs)) {
      in.stated = StatedHeights::kOrthometric;
      in.statedBy = "its compound coordinate system's vertical part";
    } else if ((OSRIsGeographic(srs) || OSRIsProjected(srs)) && OSRGetAxesCount(srs) == 3) {
      // EPSG:4979 has three axes and lands here; EPSG:4326 has two and says nothing of heights.
      in.stated = StatedHeights::kEllipsoidal;
      in.statedBy = "its three-dimensional coordinate system";
    }
  }
  OSRDestroySpatialReference(srs);
}

// What the metadata hovra dem writes says: "ellipsoidal: ..." or
// "orthometric: ...".
void HeightsOfMetadata(GDALDatasetH dataset, DemInput& in) {
  const char* heights = GDALGetMetadataItem(dataset, "HOVRA_HEIGHTS", nullptr);
  if (heights == nullptr) return;
  const std::string text = heights;
  // Only the start of the text counts, so whatever follows the word is free.
  if (text.rfind("ellipsoidal", 0) == 0) {
    in.stated = StatedHeights::kEllipsoidal;
  } else if (text.rfind("orthometric", 0) == 0) {
    in.stated = StatedHeights::kOrthometric;
  } else {
    // An unknown word keeps both the answer and the source taken from the coordinate system.
    return;
  }
  in.statedBy = "its metadata HOVRA_HEIGHTS";
}

void ReadMetadata(GDALDatasetH dataset, GDALRasterBandH band, DemInput& in) {
  for (char** item = GDALGetMetadata(dataset, nullptr); item != nullptr && *item != nullptr;
       ++item) {
    const char* equals = std::strchr(*item, '=');
    if (equals == nullptr) continue;
    // Cut at the first equals sign, so "A=b=c" gives the name "A" and the value "b=c".
    std::string name(*item, static_cast<std::size_t>(equals - *item));
    if (name.rfind("HOVRA_", 0) == 0) continue;  // written afresh
    in.metadata.emplace_back(std::move(name), equals + 1);
  }
  const char* description = GDALGetDescription(band);
  in.description = description != nullptr ? description : "";
  const char* unit = GDALGetRasterUnitType(band);
  in.unit = unit != nullptr ? unit : "";
}

}  // namespace

void GdalDatasetCloser::operator()(void* dataset) const {
  GDALClose(static_cast<GDALDatasetH>(dataset));
}

GdalDataset OpenGdalForReading(const std::string& path, int threads) {
  // Kept in a named local because `options` points into its characters until GDALOpenEx returns.
  const std::string option = "NUM_THREADS=" + std::to_string(threads);
  const char* const options[] = {option.c_str(), nullptr};
  return GdalDataset(GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr,
                                threads > 1 ? options : nullptr, nullptr));
}

bool OpenDemInput(const std::string& path, int bandNumber, int threads, DemInput& in,
                  std::string& error) {
  UseGdal();
  // Clears what an earlier GDAL call left behind, so that a stale error is not reported for this
  // path.
  CPLErrorReset();
  in.dataset = OpenGdalForReading(path, threads);
  if (in.dataset == nullptr) {
    error = GdalMessage(path + ": not a raster GDAL reads");
    return false;
  }
  GDALDatasetH dataset = Handle(in.dataset);
  const int bands = GDALGetRasterCount(dataset);
  if (bandNumber < 1 || bandNumber > bands) {
    error = path + ": has no band " + std::to_string(bandNumber) + " (it has " +
            std::to_string(bands) + ")";
    return false;
  }
  GDALRasterBandH band = GDALGetRasterBand(dataset, bandNumber);
  in.band = band;
  const GDALDataType type = GDALGetRasterDataType(band);
  if (type == GDT_Unknown || GDALDataTypeIsComplex(type)) {
    error = path + ": band " + std::to_string(bandNumber) + " holds " + GDALGetDataTypeName(type) +
            " values, not heights";
    return false;
  }
  in.doubleValues = type == GDT_Float64;
  in.floatValues = type == GDT_Float32;
  in.width = GDALGetRasterXSize(dataset);
  in.height = GDALGetRasterYSize(dataset);
  int blockWidth = 0, blockLines = 0;
  GDALGetBlockSize(band, &blockWidth, &blockLines);
  // A 256 x 256 block on a raster of 100 x 40 becomes 100 x 40. The inner max keeps the upper
  // bound at 1 or more, since std::clamp is undefined when its bounds cross.
  in.blockWidth = std::clamp(blockWidth, 1, std::max(in.width, 1));
  in.blockLines = std::clamp(blockLines, 1, std::max(in.height, 1));
  double t[6];
  if (GDALGetGeoTransform(dataset, t) != CE_None) {
    error = path + ": has no georeferencing (no affine geotransform)";
    return false;
  }
  // Zero when a step along a line and a step down a column are parallel or one has no length, so
  // pixels would fall on one another. Steps of 2 and -2 without rotation give -4 and pass. It is
  // tested for finiteness too, since finite terms can overflow in the products.
  const double determinant = t[1] * t[5] - t[2] * t[4];
  if (!std::all_of(t, t + 6, [](double v) { return std::isfinite(v); }) ||
      !std::isfinite(determinant) || determinant == 0.0) {
    error = path + ": its geotransform does not place its pixels";
    return false;
  }
  std::copy(t, t + 6, in.transform.begin());
  const char* wkt = GDALGetProjectionRef(dataset);
  in.wkt = wkt != nullptr ? wkt : "";
  if (!HorizontalSystem(in.wkt, in.horizontal, in.geographic, error)) {
    error = path + ": " + error;
    return false;
  }
  int hasNoData = 0;
  // The returned value means something only together with the flag, which IsNoData tests first.
  in.values.noData = GDALGetRasterNoDataValue(band, &hasNoData);
  in.values.hasNoData = hasNoData != 0;
  // GDAL gives scale 1 and offset 0 for a band that sets none, which leaves the raw values
  // unchanged.
  in.values.scale = GDALGetRasterScale(band, nullptr);
  in.values.offset = GDALGetRasterOffset(band, nullptr);
  if (!std::isfinite(in.values.scale) || !std::isfinite(in.values.offset)) {
    error = path + ": its band's scale or offset is not a finite number";
    return false;
  }
  // Opened only to learn whether the transformation can be set up, then dropped; ConvertDem opens
  // one locator for each worker.
  PixelLocator check;
  if (!check.Open(in.horizontal, in.transform, error)) {
    error = path + ": " + error;
    return false;
  }
  HeightsOfSystem(in.wkt, in);
  HeightsOfMetadata(dataset, in);  // the later word
  ReadMetadata(dataset, band, in);
  return true;
}

}  // namespace hovra::cli
