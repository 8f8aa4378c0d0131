// The coverage map written as a PNG file, whole or not at all.
#pragma once

#include <string>

#include "cli/map/coverage_map.h"

namespace hovra::cli {

// Draws the coverage map of `engine` and writes it to `path` through a
// staging file beside it; an existing file is replaced only with `force`.
// False with a message.
bool WriteMapFile(const GeoidEngine& engine, const MapRequest& request, const std::string& path,
                  bool force, std::string& error);

}  // namespace hovra::cli
