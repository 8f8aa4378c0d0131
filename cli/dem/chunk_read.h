// The read stage of a conversion: a chunk's window of the input band, as
// doubles. Built only with GDAL.
#pragma once

#include <string>

#include "cli/dem/dem_chunk.h"
#include "cli/dem/dem_input.h"

namespace hovra::cli {

// Reads `chunk`'s window of `in` into `chunk.raw`, then drops `in`'s
// cached blocks. False with a message naming `path`.
bool ReadChunk(const DemInput& in, const std::string& path, DemChunk& chunk, std::string& error);

}  // namespace hovra::cli
