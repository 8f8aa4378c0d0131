#include "cli/grid_directory.h"

#include <filesystem>
#include <new>
#include <system_error>

#include "cli/messages.h"
#include "hovra32.h"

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
    PrintMessage(program, "the library's own directory cannot be told; give --dir DIR");
    return false;
  }
  std::error_code error;
  if (std::filesystem::is_directory(dir, error)) return true;
  PrintMessage(program, "'" + dir + "' is not a directory");
  return false;
}

std::unique_ptr<GeoidEngine> LoadEngine(const std::string& dir, const char* program) {
  try {
    return std::make_unique<GeoidEngine>(dir);
  } catch (const std::bad_alloc&) {
    PrintMessage(program, "out of memory reading the grid files of " + dir);
    return nullptr;
  }
}

}  // namespace hovra::cli
