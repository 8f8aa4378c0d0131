// The shift stage of a conversion: a chunk's pixels located, looked up in
// the engine and shifted, split among the workers in runs of whole lines.
// Built only with GDAL (the pixel locator is GDAL's transformation).
#pragma once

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
  double outNoData = 0.0;  // written where a pixel has no height or no answer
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

// Shifts part `part` of `parts` (0 ... parts - 1) of `chunk`'s lines, raw
// into shifted, on `worker`.
void ShiftChunkPart(const GeoidEngine& engine, const ShiftSettings& settings, DemChunk& chunk,
                    int part, int parts, ShiftWorker& worker);

}  // namespace hovra::cli
