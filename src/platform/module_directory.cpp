/*
 * Finds a loaded module's directory by getting the module's full path and cutting it after the
 * last separator.
 */
#include <cstring>

#include "hovra/platform/names.h"
#include "hovra/platform/platform.h"

namespace hovra::os {

bool CutToDirectory(const char* path, char separator, char* out, std::size_t capacity) {
  if (capacity == 0) return false;
  out[0] = '\0';
  const char* last = std::strrchr(path, separator);
  if (last == nullptr) return false;
  const std::size_t length = static_cast<std::size_t>(last - path) + 1;
  // The separator stays: "/opt/a.so" gives length 5, "/opt/", and needs a capacity of 6 for the
  // terminator.
  if (length >= capacity) return false;
  std::memcpy(out, path, length);
  out[length] = '\0';
  return true;
}

bool GetModuleDirectoryOf(const void* address, char* out, std::size_t capacity) {
  char path[kMaxPath];
  if (GetModulePathOf(address, path, sizeof path) == 0) {
    // The failed query wrote only to `path`, so `out` is emptied here.
    if (capacity > 0) out[0] = '\0';
    return false;
  }
  return CutToDirectory(path, kDirSeparator, out, capacity);
}

bool GetModuleDirectory(char* out, std::size_t capacity) {
  // This function's own address picks the module it is linked into.
  return GetModuleDirectoryOf(reinterpret_cast<const void*>(&GetModuleDirectory), out, capacity);
}

}  // namespace hovra::os
