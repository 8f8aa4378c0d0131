// A whole elevation model moved between ellipsoidal and orthometric heights
// through GDAL, a pipeline over chunks of whole blocks of the input: the
// output plan (cli/dem/output_plan.h), then for each chunk the read, shift
// and write stages (chunk_read.h, chunk_shift.h, chunk_write.h), the
// helpers shifting one chunk line by line while the calling thread writes
// the one before and reads the one after (then joins them), and the check
// of the closed file
// (output_check.h). Memory follows the block size and the thread count, not
// the raster's size (beyond a byte a block of OUT for the check). Built
// only with GDAL.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/dem/dem_input.h"
#include "cli/dem/height_shift.h"
#include "cli/raster/output_formats.h"
#include "hovra_engine.h"

namespace hovra::cli {

struct DemRequest {
  std::string input;                         // any raster GDAL reads
  std::string output;                        // where the staged result is written (a staging path)
  std::string scratch;                       // for a format written by copy, the GeoTIFF it copies
  const OutputFormat* format = nullptr;      // OUT's row of the format table
  std::vector<std::string> creationOptions;  // NAME=VALUE, after the defaults
  HeightDirection direction = HeightDirection::kToOrthometric;
  // What IN holds when the user says so, over what IN says of itself.
  StatedHeights assumed = StatedHeights::kUnknown;
  int verticalSystem = 0;       // EPSG code of OUT's vertical system (orthometric only); 0: none
  int band = 1;                 // 1-based
  int threads = 1;              // 1 ... 256
  bool builtInAllowed = true;   // false: a pixel no grid answers becomes no-data
  bool exactTransform = false;  // every pixel centre through the transformation exactly
  bool progress = false;        // a progress bar on standard error
};

struct DemResult {
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool doubleOutput = false;  // Float64 rather than Float32
  int threadsUsed = 0;        // fewer than asked when the system refused some
  ShiftCounts counts;
  std::vector<std::string> grids;  // names of the grids that answered, in slot order
};

// Checks `request` against its input before any work: a raster GDAL
// opens, as OpenDemInput checks it, that does not already hold the heights
// asked for, and that OUT's format can hold (cli/dem/output_plan.h). False
// with a message saying which is wrong.
bool CheckDemInput(const DemRequest& request, std::string& error);

// Converts every pixel of the input into `request.output` and checks what
// was written (cli/dem/output_check.h). False with a message; the output may
// then be partly written (the caller discards it). Throws what a worker
// throws (std::bad_alloc), once every worker has finished.
bool ConvertDem(const GeoidEngine& engine, const DemRequest& request, DemResult& result,
                std::string& error);

}  // namespace hovra::cli
