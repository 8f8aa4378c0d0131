// The grid directory the installed library itself reads: the directory of the
// libhovra32 shared library that this program is linked with. The one folder
// of the command line that links the shared library for it, so that the
// folders below the commands link only the library's static layers.
#pragma once

#include <string>

namespace hovra::cli {

// The directory of the loaded libhovra32, ending in a separator; empty when
// the platform cannot tell where it lies.
std::string LibraryGridDirectory();

}  // namespace hovra::cli
