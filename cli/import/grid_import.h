// Turning a geoid grid (GTX, or in a build with GDAL any raster GDAL reads),
// or a region of it, into a float grid file for the compressor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/import/height_units.h"
#include "cli/import/region.h"
#include "cli/staging/staged_output.h"
#include "hovra32.h"

namespace hovra::cli {

struct ImportRequest {
  std::string source;            // the grid file
  std::string output;            // the float grid file to write
  std::optional<Region> region;  // the whole grid when absent
  std::optional<float> fill;     // height for nodes without one; refused when absent
  bool force = false;            // replace an existing output
  int band = 1;                  // the raster band to read, 1 for the first
  bool bandChosen = false;       // the user named the band (a raster of several bands is read)
  std::optional<HeightUnit> units =
      std::nullopt;  // the heights' unit, in place of what the file says
  // When set, the output is left there staged (written, locked, not renamed
  // onto `output`), for the caller to commit or discard.
  StagedOutput* stagedInto = nullptr;
  // When set, the output's cells are also kept here as the file holds them,
  // (C + 1) x R row by row, each row's extra cell included, for a caller
  // that goes on with them; left empty when they do not fit in memory.
  std::vector<float>* heldCells = nullptr;
};

// The node of the largest height in magnitude, in metres.
struct LargestNode {
  double height = 0.0;
  double lon = 0.0;
  double lat = 0.0;
};

struct ImportReport {
  ::GridHeader header{};         // the output's geometry
  std::int64_t filled = 0;       // nodes without a height that got the fill value
  std::int64_t nudged = 0;       // nodes of |height| < 1e-10 m stored as 1e-9 m
  std::uint64_t bytes = 0;       // length of the output
  std::int32_t widenedFrom = 0;  // the region's columns when they were widened, else 0
  HeightUnit units;              // the unit the heights were read in
  LargestNode largest;           // of the heights written, fill values included
};

// A node height the compressor writes as its zone's base is any of
// magnitude below 1e-10 m; such heights are stored as this, with their sign,
// a change far below the 0.0001 m of a zoned cell.
inline constexpr float kSmallestStoredHeight = 1e-9f;

// Reads the grid, selects the nodes, converts their heights to metres (from
// the unit `units` or the file gives; a unit other than metres, cm, mm, ft
// and US survey ft is refused), and writes the output, whole or not at all.
// False with a message; the output is then untouched.
bool ImportGrid(const ImportRequest& request, ImportReport& report, std::string& error);

}  // namespace hovra::cli
