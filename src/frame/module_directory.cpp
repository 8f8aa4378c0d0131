/*
 * Finds the library's own directory: ComputeModuleDirectory gets the module's path from the
 * platform and CutToDirectory cuts it behind the last separator.
 */
#include "frame/module_directory.h"

#include <cstring>

namespace hovra {

bool CutToDirectory(const char* modulePath, char separator, char* out, std::size_t capacity) {
  if (capacity == 0) return false;
  out[0] = '\0';
  const char* last = std::strrchr(modulePath, separator);
  if (last == nullptr) return false;
  const std::size_t length = static_cast<std::size_t>(last - modulePath) + 1;
  // Equality fails too, as the terminator needs a byte: "/a/lib.so" gives length 3 and needs
  // capacity 4.
  if (length >= capacity) return false;
  std::memcpy(out, modulePath, length);
  out[length] = '\0';
  return true;
}

bool ComputeModuleDirectory(char* out, std::size_t capacity) {
  char path[os::kMaxPath];
  if (os::GetModulePath(path, sizeof path) == 0) {
    if (capacity > 0) out[0] = '\0';
    return false;
  }
  return CutToDirectory(path, os::kDirSeparator, out, capacity);
}

}  // namespace hovra
