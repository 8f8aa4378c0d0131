// What a conversion writes, decided before it writes anything: from OUT's
// row of the format table and what IN is, the file written chunk by chunk
// (OUT itself, or a GeoTIFF scratch file for a format written by copy), its
// creation options, value type, no-data value, coordinate system and
// metadata; or a refusal. Built only with GDAL.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cli/dem/dem_conversion.h"
#include "cli/dem/dem_input.h"

namespace hovra::cli {

struct OutputPlan {
  const OutputFormat* format = nullptr;   // OUT's
  const OutputFormat* written = nullptr;  // the file's written chunk by chunk
  std::string path;                       // that file's
  std::vector<std::string> options;       // its creation options, NAME=VALUE
  std::vector<std::string> copyOptions;   // OUT's, for a format written by copy
  // The written file is checked by decoding it again: its format or options
  // may change values (cli/dem/output_check.h).
  bool readBack = true;
  bool doubleOutput = false;  // Float64 rather than Float32
  bool hasNoData = false;     // the no-data value is declared from the start
  double noData = 0.0;        // written where a pixel has no height
  std::string wkt;            // OUT's coordinate system; empty for none
  std::vector<std::pair<std::string, std::string>> metadata;  // carried from IN
  std::string heights;                                        // HOVRA_HEIGHTS
  std::string description, unit;                              // the band's
};

// The plan for `request` on input `in` with `threads` threads. False with a
// message when IN already holds the heights asked for (as its metadata or
// its coordinate system says, unless `request.assumed` says otherwise), when
// OUT's format cannot hold IN's georeferencing (GTX: north-up
// longitude/latitude only), when a creation option would write a second
// file, or when the vertical system is not one.
bool PlanOutput(const DemRequest& request, const DemInput& in, int threads, OutputPlan& plan,
                std::string& error);

}  // namespace hovra::cli
