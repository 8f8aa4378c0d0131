#include "cli/grid_directory.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "frame/module_directory.h"
#include "hovra32.h"
#include "platform/platform.h"

namespace hovra::cli {

std::string LibraryGridDirectory() {
  // An exported function of the shared library locates its file; the
  // directory is cut from it as the library's own load hook cuts it.
  char path[os::kMaxPath];
  if (os::GetModulePathOf(reinterpret_cast<const void*>(&::GetDirGeoHt), path, sizeof path) == 0) {
    return "";
  }
  char dir[os::kMaxPath];
  return CutToDirectory(path, os::kDirSeparator, dir, sizeof dir) ? dir : "";
}

std::string ChooseGridDirectory(const std::string& dirOption) {
  return dirOption.empty() ? LibraryGridDirectory() : dirOption;
}

bool CheckGridDirectory(const std::string& dir, const char* program) {
  // Without a directory of its own the library reads none; neither does the
  // tool, rather than reading the current directory's grids in its place.
  if (dir.empty()) {
    std::fprintf(stderr, "%s: the library's own directory cannot be told; give --dir DIR\n",
                 program);
    return false;
  }
  std::error_code error;
  if (std::filesystem::is_directory(dir, error)) return true;
  std::fprintf(stderr, "%s: '%s' is not a directory\n", program, dir.c_str());
  return false;
}

}  // namespace hovra::cli
