// The shift stage of a conversion: a chunk's pixels located, looked up in
// the engine and shifted, shared among the workers line by line.
// Built only with GDAL (the pixel locator is GDAL's transformation).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/dem/dem_chunk.h"
#include "cli/dem/height_shift.h"
#include "cli/dem/pixel_positions.h"
#include "hovra_engine.h"

namespace hovra::cli {

// What every worker shifts with.
struct ShiftSettings {
  HeightDirection direction = HeightDirection::kToOrthometric;
  BandValues values;
  bool builtInAllowed = true;
  double outNoData = 0.0;     // written where a pixel has no height or no answer
  bool doubleOutput = false;  // OUT holds Float64, else Float32
};

// One worker's means and tallies; a worker's own locator, since a coordinate
// transformation is one thread's.
struct ShiftWorker {
  PixelLocator locator;
  std::vector<std::int32_t> pixels;
  std::vector<double> lon, lat;
  LineAnswers answers;
  std::vector<unsigned char> answered = std::vector<unsigned char>(HOVRA_TABLE_SLOTS, 0);
  ShiftCounts counts;
};

// Shifts lines of `chunk`, raw into heights, on `worker`, taking each next
// line from `next` (set to 0 for a new chunk) until none is left, so that
// any number of workers share a chunk, joining as they come free. A line's
// run of pixels is located the same way whoever takes it, so OUT does not
// depend on the workers.
void ShiftChunkLines(const GeoidEngine& engine, const ShiftSettings& settings, DemChunk& chunk,
                     std::atomic<std::int64_t>& next, ShiftWorker& worker);

}  // namespace hovra::cli
