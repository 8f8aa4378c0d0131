#include "cli/grid_directory.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "hovra32.h"
#include "hovra_engine.h"

namespace hovra::cli {

std::string LibraryGridDirectory() {
  // An exported function of the shared library locates its file.
  return ModuleDirectoryOf(reinterpret_cast<const void*>(&::GetDirGeoHt));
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
