// The write stage of a conversion: the planned file created, each chunk's
// shifted heights written at its window,
// the metadata and the close (and the copy, for a format written by copy),
// noting for the check stage what was handed to GDAL (output_check.h). Any
// GDAL warning or error while writing fails the conversion, since a
// format that warns has changed what it holds. Built only with GDAL.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/dem/dem_chunk.h"
#include "cli/dem/dem_input.h"
#include "cli/dem/output_check.h"
#include "cli/dem/output_plan.h"

namespace hovra::cli {

// GDAL's first warning or error during the calls that write.
struct GdalTrouble {
  bool writing = false;
  std::string first;
};

// The file being written and what has gone into it. While it lives, GDAL's
// messages on this thread go to `trouble`.
struct DemOutput {
  DemOutput();
  ~DemOutput();
  DemOutput(const DemOutput&) = delete;
  DemOutput& operator=(const DemOutput&) = delete;

  GdalDataset dataset;
  void* band = nullptr;  // GDALRasterBandH
  GdalTrouble trouble;
  WrittenRecord record;  // what was handed to GDAL
  // The band's size and block, and its blocks handed to the format so far:
  // the rows of blocks above row `flushedRows`, and the blocks left of
  // column `flushedColumns` in the rows that the current row of chunks
  // completes.
  std::int64_t width = 0, height = 0;
  std::int64_t blockWidth = 1, blockLines = 1;
  std::int64_t flushedRows = 0, flushedColumns = 0;
};

// Creates `plan.path` of `in`'s size and place. False with a message.
bool CreateDemOutput(const OutputPlan& plan, const DemInput& in, DemOutput& out,
                     std::string& error);

// Writes `chunk.heights` at the chunk's window, then hands every block of
// the output that the chunks so far complete to the format (which encodes
// it, on its own threads where it has them), so that encoding goes on while
// later chunks are shifted and the block cache holds few of OUT's blocks.
// Chunks come in their layout's order. False with a message.
bool WriteChunk(const OutputPlan& plan, const DemChunk& chunk, DemOutput& out, std::string& error);

// Sets the metadata (IN's, HOVRA_HEIGHTS, `grids` in HOVRA_GEOID_GRIDS and
// `interpolation` in HOVRA_INTERPOLATION where the format keeps them; a NaN no-data value when
// `noDataMet` and none was declared), closes the file and, for a format written by copy, copies it
// to `output` as that format. Then removes and refuses any file GDAL wrote beside them. False with
// a message.
bool FinishDemOutput(const OutputPlan& plan, const std::string& grids, const char* interpolation,
                     bool noDataMet, const std::string& output, int threads, DemOutput& out,
                     std::string& error);

}  // namespace hovra::cli
