// The read stage of a conversion: a chunk's window of the input band, as
// doubles. Built only with GDAL.
#pragma once

#include <cstdint>
#include <string>

#include "cli/dem/dem_chunk.h"
#include "cli/dem/dem_input.h"

namespace hovra::cli {

// Reads `chunk`'s window of `in` into its raw values, then drops the blocks
// it read from GDAL's block cache. False with a message naming `path`.
bool ReadChunk(const DemInput& in, const std::string& path, DemChunk& chunk, std::string& error);

// Drops the blocks of `band` (a GDALRasterBandH opened for reading) that
// hold any pixel of the window at `column`, `line` of `width` x `lines`
// pixels from GDAL's block cache, which thereby holds no more than the
// windows still to be read: a window read once is not kept.
void DropBlocks(void* band, std::int64_t column, std::int64_t line, std::int64_t width,
                std::int64_t lines);

}  // namespace hovra::cli
