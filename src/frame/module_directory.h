// The library's own directory, where it looks for every file it names itself.
#pragma once

#include <cstddef>

#include "platform/platform.h"

namespace hovra {

// Writes the directory part of `modulePath`, up to and including its last
// `separator`, into `out`. A path without a separator gives an empty
// directory, so that file names are taken relative to the current directory.
void CutToDirectory(const char* modulePath, char separator, char* out, std::size_t capacity);

// The directory of the module that contains this code, ending in the
// platform's separator; empty when the module's path is unknown.
void ComputeModuleDirectory(char* out, std::size_t capacity);

}  // namespace hovra
