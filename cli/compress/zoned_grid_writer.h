// Writing the zoned grid through the library's exported compressor, in its
// calling order: NewAGridFile, SecondPhaseWrite, WriteZoneTable per zone,
// ThirdPhaseWrite, ProcessIntTable per cell, CloseAGridFile. The source is
// the one the caller enabled, and every zone has passed CheckZone under n.
#pragma once

#include <cstdint>
#include <string>

#include "cli/conversion/progress_bar.h"

namespace hovra::cli {

// Writes the zoned grid with n x n zones to `path`. False with a message at
// the first call that reports a failure.
bool WriteZonedGrid(const std::string& path, std::int32_t n, ProgressBar& progress,
                    std::string& error);

}  // namespace hovra::cli
