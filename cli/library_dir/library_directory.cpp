#include "cli/library_dir/library_directory.h"

#include "hovra32.h"
#include "hovra_engine.h"

namespace hovra::cli {

std::string LibraryGridDirectory() {
  // An exported function of the shared library locates its file.
  return ModuleDirectoryOf(reinterpret_cast<const void*>(&::GetDirGeoHt));
}

}  // namespace hovra::cli
