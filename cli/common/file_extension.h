// Telling a file's kind by the end of its name.
#pragma once

#include <string>

namespace hovra::cli {

// Whether `path` ends in `extension` (".gtx", ".png", ...), ASCII letters
// compared in either case.
bool HasExtension(const std::string& path, const std::string& extension);

}  // namespace hovra::cli
