// Which grid directory a command reads: the one given with --dir, or by
// default the one the installed library itself reads, the directory of the
// libhovra32 shared library that this program is linked with.
#pragma once

#include <memory>
#include <string>

#include "hovra_engine.h"

namespace hovra::cli {

// The directory of the loaded libhovra32, ending in a separator; empty when
// the platform cannot tell where it lies.
std::string LibraryGridDirectory();

// `dirOption` when it is not empty, else LibraryGridDirectory().
std::string ChooseGridDirectory(const std::string& dirOption);

// False, with a message on standard error, when `dir` is empty (the
// library's directory is unknown) or not a directory: a mistyped --dir is
// reported rather than answered from the built-in model alone.
bool CheckGridDirectory(const std::string& dir, const char* program);

// The engine over `dir`; null, with a message on standard error, when its
// grids do not fit in memory.
std::unique_ptr<GeoidEngine> LoadEngine(const std::string& dir, const char* program);

}  // namespace hovra::cli
