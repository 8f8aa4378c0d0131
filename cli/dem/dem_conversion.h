// A whole elevation model moved between ellipsoidal and orthometric heights
// through GDAL, streamed along the input's own blocks: memory follows the
// block size and the thread count, never the raster's size. Built only with
// GDAL.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/dem/height_shift.h"
#include "hovra_engine.h"

namespace hovra::cli {

struct DemRequest {
  std::string input;    // any raster GDAL reads
  std::string output;   // where the staged result is written (a staging path)
  std::string scratch;  // for a format written as a copy (COG), the GeoTIFF it copies
  std::string format;   // GDAL's short name of OUT's format
  std::vector<std::string> creationOptions;  // NAME=VALUE, after the defaults
  HeightDirection direction = HeightDirection::kToOrthometric;
  int band = 1;                // 1-based
  int threads = 1;             // 1 ... 256
  bool builtInAllowed = true;  // false: a pixel no grid answers becomes no-data
  bool progress = false;       // a progress bar on standard error
};

struct DemResult {
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool doubleOutput = false;  // Float64 rather than Float32
  int threadsUsed = 0;        // fewer than asked when the system refused some
  ShiftCounts counts;
  std::vector<std::string> grids;  // names of the grids that answered, in slot order
};

// Checks `request.input` before any work: a raster GDAL opens, with the band,
// a numeric one, an affine geotransform and a coordinate system that GDAL
// transforms to WGS 84. False with a message saying which is wrong.
bool CheckDemInput(const DemRequest& request, std::string& error);

// Converts every pixel of the input into `request.output` and checks what
// was written by reading it back. False with a message; the output may
// then be partly written (the caller discards it).
bool ConvertDem(const GeoidEngine& engine, const DemRequest& request, DemResult& result,
                std::string& error);

}  // namespace hovra::cli
