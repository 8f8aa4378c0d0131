// Which grid directory a command reads: the one given with --dir, else the
// one HOVRA_GRID_DIR names, else the default the command supplies (the one the
// installed library itself reads, cli/library_dir/library_directory.h).
#pragma once

#include <memory>
#include <string>

#include "hovra_engine.h"

namespace hovra::cli {

// The directory a command reads into `dir`: `dirOption` when it is not
// empty, else the value of HOVRA_GRID_DIR when it is set and not empty, else
// `libraryDir`, the library's own directory (empty when it cannot be told).
// Returns 0 when that is a directory that can be listed; otherwise prints a
// message on standard error, naming --dir or HOVRA_GRID_DIR when either gave
// it, and returns the exit status: kExitFailure when the directory is empty
// (the library's directory is unknown) or not a directory, kExitUsage when it
// cannot be read (its permissions, say). A mistyped or unreadable directory
// is reported rather than answered from the built-in model alone.
int FindGridDirectory(const std::string& dirOption, const std::string& libraryDir,
                      const char* program, std::string& dir);

// The engine over `dir`, interpolating as `interpolation` says; null, with a message on standard
// error, when its grids do not fit in memory.
std::unique_ptr<GeoidEngine> LoadEngine(const std::string& dir, const char* program,
                                        Interpolation interpolation = Interpolation::kQuadratic);

}  // namespace hovra::cli
