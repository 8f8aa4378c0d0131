/*
 * Forwards to the library's writer of the same name and, when that fails, puts the output path
 * before its message.
 */
#include "cli/compress/zoned_grid_writer.h"

#include "hovra/conversion/grid_conversion.h"

namespace hovra::cli {

bool WriteZonedGrid(const std::string& source, const std::string& path, std::int32_t n,
                    std::int32_t& firstFailingZone, std::string& error) {
  if (conversion::WriteZonedGrid(source, path, n, firstFailingZone, error)) return true;
  error = path + ": " + error;
  return false;
}

}  // namespace hovra::cli
