// The library's own directory, where it looks for every file it names itself.
#pragma once

#include <cstddef>

#include "platform/platform.h"

namespace hovra {

// Writes the directory part of `modulePath`, up to and including its last
// `separator`, into `out`. False, with `out` empty, when the path has no
// separator or its directory does not fit in `capacity`.
bool CutToDirectory(const char* modulePath, char separator, char* out, std::size_t capacity);

// The directory of the module that contains this code, ending in the
// platform's separator. False, with `out` empty, when it cannot be known:
// the module's path is unknown, or longer than the platform allows (a
// truncated path would name another directory).
bool ComputeModuleDirectory(char* out, std::size_t capacity);

}  // namespace hovra
