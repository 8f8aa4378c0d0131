// The compressor's source as the compress command checks it before handing
// it over: a float grid file whose header describes a grid that lookups can
// use and whose length is exactly that of its cells.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hovra/conversion/grid_conversion.h"
#include "hovra/platform/platform.h"

namespace hovra::cli {

// Reads the header of the float grid at `path` and checks it: "GEOID", at
// least 22 columns (cells after the header) and 3 rows, finite origins,
// positive finite spacings, a cell count that fits an int32, and a length of
// 4C + 8 + 4 (C + 1) R bytes. False with a message.
bool CheckFloatSource(const std::string& path, ::GridHeader& header, std::uint64_t& size,
                      std::string& error);

// Reads the C + 1 cells of row `row`. False when the file cannot supply them.
bool ReadFloatRow(os::Handle file, const ::GridHeader& header, std::int32_t row,
                  std::vector<float>& cells);

// Reads all (C + 1) x R cells, row by row. False when the file cannot
// supply them.
bool ReadFloatCells(const std::string& path, const ::GridHeader& header, std::vector<float>& cells);

}  // namespace hovra::cli
