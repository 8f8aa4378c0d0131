/*
 * Turns a request and the facts about its input into a complete plan, or a message saying why
 * there is none. PlanOutput makes its refusals about heights, format and side files first, then
 * picks the file to write with its options, then the value type and no-data value, and last the
 * coordinate system and metadata. The option list is built before it is judged, because
 * KeepsValues looks at defaults and user options together to decide whether the file must be
 * decoded again. A plan is complete only when PlanOutput returns true, as a late failure in
 * OutputSystem leaves it partly filled.
 */
#include "cli/dem/output_plan.h"

#include <cpl_conv.h>
#include <cpl_string.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "cli/raster/gdal_setup.h"
#include "cli/raster/narrow_to_float.h"

namespace hovra::cli {

namespace {

// Anything but ellipsoidal is named orthometric, kUnknown included, so callers pass a known kind.
const char* HeightsName(StatedHeights heights) {
  return heights == StatedHeights::kEllipsoidal ? "ellipsoidal" : "orthometric";
}

// Creation options that make GDAL write a file beside OUT.
bool WritesSidecar(const std::string& option) {
  // Without an equals sign, `equals + 1` wraps to 0 and the value is the whole option. CPLTestBool
  // takes anything but NO, FALSE, OFF and 0 as true, so a bare TFW is refused while TFW=NO passes.
  const std::size_t equals = option.find('=');
  const std::string name = option.substr(0, equals);
  const std::string value = option.substr(equals + 1);
  for (const char* sidecar : {"TFW", "WORLDFILE", "RPB", "RPCTXT"}) {
    if (EQUAL(name.c_str(), sidecar) && CPLTestBool(value.c_str())) return true;
  }
  return false;
}

std::vector<std::string> Words(const char* text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// A format's defaults, then `user`, then the thread count where it has one.
std::vector<std::string> OptionsFor(const OutputFormat& format,
                                    const std::vector<std::string>& user, int threads) {
  std::vector<std::string> options = Words(format.creationOptions);
  // The thread count stands before the user's options in the list; a single thread adds none.
  if (format.threaded && threads > 1) options.push_back("NUM_THREADS=" + std::to_string(threads));
  options.insert(options.end(), user.begin(), user.end());
  return options;
}

// Whether `format`, written directly, keeps every value with all of
// `options` (its keepingOptions).
bool KeepsValues(const OutputFormat& format, const std::vector<std::string>& options) {
  // A format with no list is not known to keep values, so its file is read back.
  if (format.keepingOptions == nullptr) return false;
  // An entry is a bare name, which accepts any value, or a name with the accepted values between
  // bars. Under an entry COMPRESS=LZW|DEFLATE, compress=lzw passes and COMPRESS=JPEG does not. An
  // option with no entry at all fails the whole list.
  const std::vector<std::string> kept = Words(format.keepingOptions);
  return std::all_of(options.begin(), options.end(), [&](const std::string& option) {
    const std::size_t equals = option.find('=');
    const std::string name = option.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : option.substr(equals + 1);
    return std::any_of(kept.begin(), kept.end(), [&](const std::string& entry) {
      const std::size_t is = entry.find('=');
      if (!EQUAL(entry.substr(0, is).c_str(), name.c_str())) return false;
      if (is == std::string::npos) return true;
      std::istringstream values(entry.substr(is + 1));
      for (std::string one; std::getline(values, one, '|');) {
        if (EQUAL(one.c_str(), value.c_str())) return true;
      }
      return false;
    });
  });
}

// Empty when the export fails. The 2019 form of WKT can state a three-dimensional geographic
// system, which OutputSystem may pass in.
std::string ToWkt(OGRSpatialReferenceH srs) {
  char* text = nullptr;
  const char* const options[] = {"FORMAT=WKT2_2019", nullptr};
  std::string wkt;
  if (OSRExportToWktEx(srs, &text, options) == OGRERR_NONE && text != nullptr) wkt = text;
  CPLFree(text);
  return wkt;
}

// OUT's coordinate system: orthometric heights get the horizontal system,
// or a compound one with `vertical`; ellipsoidal heights the geographic
// three-dimensional system of a geographic input's datum, else the
// horizontal system.
bool OutputSystem(const DemRequest& request, const DemInput& in, std::string& wkt,
                  std::string& error) {
  // Both handles are released at the single exit, so the branches below set `good` rather than
  // return.
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OGRSpatialReferenceH vertical = OSRNewSpatialReference(nullptr);
  bool good = srs != nullptr && vertical != nullptr &&
              OSRSetFromUserInput(srs, in.horizontal.c_str()) == OGRERR_NONE;
  if (!good) {
    error = GdalMessage("GDAL cannot read its coordinate system");
  } else if (request.verticalSystem != 0) {
    const std::string code = std::to_string(request.verticalSystem);
    // A code can import well and still be of the wrong kind: EPSG:4326 is a geographic system and
    // is refused here.
    if (OSRImportFromEPSG(vertical, request.verticalSystem) != OGRERR_NONE ||
        !OSRIsVertical(vertical)) {
      error = "--vertical-crs: EPSG:" + code + " is not a vertical coordinate system";
      good = false;
    } else {
      OGRSpatialReferenceH compound = OSRNewSpatialReference(nullptr);
      const std::string name = std::string(OSRGetName(srs) != nullptr ? OSRGetName(srs) : "") +
                               " + " +
                               (OSRGetName(vertical) != nullptr ? OSRGetName(vertical) : "");
      good = compound != nullptr &&
             OSRSetCompoundCS(compound, name.c_str(), srs, vertical) == OGRERR_NONE;
      if (good) wkt = ToWkt(compound);
      if (!good) error = GdalMessage("--vertical-crs: GDAL cannot make a compound system");
      OSRDestroySpatialReference(compound);
    }
  } else if (request.direction == HeightDirection::kToEllipsoidal && in.geographic) {
    good = OSRPromoteTo3D(srs, nullptr) == OGRERR_NONE;
    if (good) wkt = ToWkt(srs);
    if (!good) error = GdalMessage("GDAL cannot make its coordinate system three-dimensional");
  } else {
    wkt = in.horizontal;
  }
  OSRDestroySpatialReference(vertical);
  OSRDestroySpatialReference(srs);
  return good;
}

}  // namespace

bool PlanOutput(const DemRequest& request, const DemInput& in, int threads, OutputPlan& plan,
                std::string& error) {
  const std::string& path = request.input;
  const StatedHeights target = request.direction == HeightDirection::kToEllipsoidal
                                   ? StatedHeights::kEllipsoidal
                                   : StatedHeights::kOrthometric;
  // The user's assumption outweighs what the input states. If neither is known, `held` equals no
  // target and the conversion goes ahead.
  const StatedHeights held =
      request.assumed != StatedHeights::kUnknown ? request.assumed : in.stated;
  if (held == target) {
    error = path + ": already holds " + HeightsName(target) + " heights" +
            (request.assumed != StatedHeights::kUnknown ? " (--assume-heights)"
                                                        : " (" + in.statedBy + " says so)") +
            "; give --assume-heights " +
            HeightsName(target == StatedHeights::kEllipsoidal ? StatedHeights::kOrthometric
                                                              : StatedHeights::kEllipsoidal) +
            " if it does not";
    return false;
  }
  const OutputFormat& format = *request.format;
  plan.format = &format;
  if (request.verticalSystem != 0 && request.direction != HeightDirection::kToOrthometric) {
    error = "--vertical-crs is for orthometric heights (--to orthometric)";
    return false;
  }
  if (format.lonLatOnly) {
    const PixelTransform& t = in.transform;
    // Elements 2 and 4 are the rotation terms; 1 and 5 are the pixel's width and its height,
    // negative when lines run south. The negated comparisons also refuse NaN.
    if (!in.geographic || t[2] != 0.0 || t[4] != 0.0 || !(t[5] < 0.0) || !(t[1] > 0.0)) {
      error = path + ": the " + std::string(format.driver) +
              " format holds only north-up longitude/latitude grids, and IN's georeferencing " +
              "is not one; write GTiff";
      return false;
    }
    if (request.verticalSystem != 0) {
      error = std::string("--vertical-crs: the ") + format.driver +
              " format holds no coordinate system";
      return false;
    }
  }
  for (const std::string& option : request.creationOptions) {
    if (WritesSidecar(option)) {
      error = "--co " + option + ": writes a second file beside OUT; nothing is written";
      return false;
    }
  }
  // The scratch GeoTIFF gets its format's defaults, and the user's options wait for the copy.
  // `readBack` is not set on this path, so it keeps the true that a new OutputPlan starts with.
  if (format.writtenByCopy) {
    plan.written = OutputFormatNamed("GTiff", kWrittenByDem);
    plan.path = request.scratch;
    plan.options = OptionsFor(*plan.written, {}, threads);
    plan.copyOptions = OptionsFor(format, request.creationOptions, threads);
  } else {
    plan.written = &format;
    plan.path = request.output;
    plan.options = OptionsFor(format, request.creationOptions, threads);
    // Judged on the full list, so the defaults and an added NUM_THREADS must also be among the
    // format's keeping options, or the file is decoded again.
    plan.readBack = !KeepsValues(format, plan.options);
  }
  plan.doubleOutput = in.doubleValues;
  if (format.fixedNoData != nullptr) {
    // The value the format's readers take for no height, at every pixel
    // without one.
    plan.hasNoData = true;
    // Narrowed even where the output is Float64, so the value is the same number in both types.
    plan.noData = NarrowToFloat(std::strtod(format.fixedNoData, nullptr));
  } else if (in.values.hasNoData) {
    plan.hasNoData = true;
    plan.noData = in.values.noData;
    // A no-data value that Float32 would change is kept: the values are
    // then written as Float64.
    if (!std::isnan(plan.noData) && NarrowToFloat(plan.noData) != plan.noData) {
      // -9999 is exact in Float32 and leaves the type alone; -9999.9 would become -9999.900390625,
      // so it forces Float64. NaN is tested for apart because it differs from itself and would
      // force Float64 each time.
      plan.doubleOutput = true;
    }
  } else {
    // With the built-in model refused, pixels may go unanswered, so NaN is declared at once.
    // Otherwise it is left undeclared here but is still the value for a pixel that ends without a
    // height.
    plan.hasNoData = !request.builtInAllowed;
    plan.noData = std::nan("");
  }
  if (format.keepsMetadata) {
    if (!OutputSystem(request, in, plan.wkt, error)) return false;
    plan.metadata = in.metadata;
    plan.description = in.description;
    plan.unit = in.unit;
    plan.heights = request.direction == HeightDirection::kToEllipsoidal
                       ? "ellipsoidal: h = H + N, N the geoid height"
                       : "orthometric: H = h - N, N the geoid height";
  }
  return true;
}

}  // namespace hovra::cli
