// Writing the zoned grid through the library's writer of whole files, which
// gives byte for byte what the exported compressor's calling sequence gives
// (NewAGridFile, SecondPhaseWrite, WriteZoneTable per zone, ThirdPhaseWrite,
// ProcessIntTable per cell, CloseAGridFile) in large writes instead of a
// system call per cell.
#pragma once

#include <cstdint>
#include <string>

namespace hovra::cli {

// Writes the zoned grid of the float grid `source` with n x n zones to
// `path`. `firstFailingZone` receives the lowest zone whose block fails the
// library's range check, -1 when none does. False with a message.
bool WriteZonedGrid(const std::string& source, const std::string& path, std::int32_t n,
                    std::int32_t& firstFailingZone, std::string& error);

}  // namespace hovra::cli
