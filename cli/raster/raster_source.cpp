#include "cli/raster/raster_source.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

#include "cli/common/ascii_case.h"
#include "cli/raster/gdal_setup.h"
#include "cli/raster/narrow_to_float.h"

namespace hovra::cli {

namespace {

// GDAL's formats of horizontal datum shifts, whatever their bands hold.
constexpr const char* kShiftFormats[][2] = {
    {"NTv2", "an NTv1/NTv2 horizontal datum shift grid"},
    {"NTv1", "an NTv1 horizontal datum shift grid"},
    {"CTable2", "a CTable horizontal datum shift grid"},
    {"CTable", "a CTable horizontal datum shift grid"},
    {"LOSLAS", "a NADCON horizontal datum shift grid"},
};

// What a PROJ grid of each TYPE holds; only a geoid model's values are
// geoid heights (a vertical-to-vertical offset is the difference of two
// heights above the geoid, not the geoid's height above the ellipsoid).
constexpr const char* kGridTypes[][2] = {
    {"HORIZONTAL_OFFSET", "a horizontal datum shift (latitude and longitude offsets)"},
    {"VERTICAL_OFFSET_VERTICAL_TO_VERTICAL",
     "an offset between two vertical datums, not the geoid's height above the ellipsoid"},
    {"ELLIPSOIDAL_HEIGHT_OFFSET", "an offset between two ellipsoidal heights"},
    {"GEOGRAPHIC_3D_OFFSET", "a shift of latitude, longitude and ellipsoidal height"},
    {"GEOCENTRIC_TRANSLATION", "geocentric translations"},
    {"VELOCITY", "a velocity grid"},
    {"DEFORMATION_MODEL", "a deformation model"},
};
constexpr char kGeoidModelType[] = "VERTICAL_OFFSET_GEOGRAPHIC_TO_VERTICAL";

// What `text` (a band's description, or its unit when `unit`) says its
// values are when they are not heights: offsets, angles or velocities; else
// null. A description may name a degree otherwise ("complete to degree
// 2190"), a unit may not.
const char* NotHeightsWord(const std::string& text, bool unit) {
  const std::string lower = AsciiLowered(text);
  const auto has = [&](const char* word) { return lower.find(word) != std::string::npos; };
  if (has("velocit") || has("/yr") || has("/year") || has("per year")) return "velocities";
  if (has("offset")) return "offsets";
  if (has("arc sec") || has("arc-sec") || has("arcsec") || has("arc second") || has("radian") ||
      has("angle") || (unit && (has("deg") || has("second") || lower == "\"" || lower == "'"))) {
    return "angles";
  }
  return nullptr;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Why band `band` of `dataset` holds no geoid heights, or empty.
std::string WhyNotHeights(GDALDatasetH dataset, int band, bool bandChosen,
                          const std::string& format) {
  for (const auto& shift : kShiftFormats) {
    if (format == shift[0]) return std::string("is ") + shift[1] + ", not geoid heights";
  }
  const char* type = GDALGetMetadataItem(dataset, "TYPE", nullptr);
  if (type != nullptr && std::string(type) != kGeoidModelType) {
    for (const auto& known : kGridTypes) {
      if (std::string(type) == known[0]) {
        return std::string("is a PROJ grid of TYPE ") + type + ", " + known[1] +
               "; only a geoid model (TYPE " + kGeoidModelType + ") holds geoid heights";
      }
    }
    return std::string("is a PROJ grid of TYPE ") + type + ", not a geoid model (TYPE " +
           kGeoidModelType + ")";
  }
  const int bands = GDALGetRasterCount(dataset);
  const auto describe = [&](int b) {
    GDALRasterBandH h = GDALGetRasterBand(dataset, b);
    const std::string description = GDALGetDescription(h);
    const std::string unit = GDALGetRasterUnitType(h);
    std::string text = description.empty() ? "no description" : Quoted(description);
    if (!unit.empty()) text += ", unit " + Quoted(unit);
    return text;
  };
  if (bands > 1 && !bandChosen) {
    std::string list;
    for (int b = 1; b <= bands && b <= 4; ++b) {
      list += (b > 1 ? "; " : "") + std::string("band ") + std::to_string(b) + ": " + describe(b);
    }
    if (bands > 4) list += "; ...";
    return "has " + std::to_string(bands) + " bands (" + list +
           "); a geoid grid is one band of heights (give --band N to read one)";
  }
  GDALRasterBandH h = GDALGetRasterBand(dataset, band);
  for (const bool unit : {false, true}) {
    const std::string text = unit ? GDALGetRasterUnitType(h) : GDALGetDescription(h);
    if (const char* word = NotHeightsWord(text, unit)) {
      return "band " + std::to_string(band) + " (" + describe(band) + ") holds " + word +
             ", not geoid heights";
    }
  }
  return "";
}

}  // namespace

RasterSource::~RasterSource() {
  if (dataset_ != nullptr) GDALClose(static_cast<GDALDatasetH>(dataset_));
}

bool RasterSource::Open(const std::string& path, int band, bool bandChosen, std::string& error) {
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
  const std::string why = WhyNotHeights(dataset, band, bandChosen, format_);
  if (!why.empty()) {
    error = path + " (" + format_ + "): " + why;
    return false;
  }
  band_ = GDALGetRasterBand(dataset, band);
  unitText_ = GDALGetRasterUnitType(static_cast<GDALRasterBandH>(band_));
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
