#include "cli/common/grid_directory.h"

#include <filesystem>
#include <new>
#include <system_error>

#include "cli/common/messages.h"

namespace hovra::cli {

int FindGridDirectory(const std::string& dirOption, const std::string& libraryDir,
                      const char* program, std::string& dir) {
  const std::string variable = EnvironmentGridDirectory();
  std::string source;  // what named the directory, for the message
  if (!dirOption.empty()) {
    dir = dirOption;
    source = "--dir ";
  } else if (!variable.empty()) {
    dir = variable;
    source = std::string(kGridDirectoryVariable) + " ";
  } else {
    dir = libraryDir;
  }
  // Without a directory of its own the library reads none; neither does the
  // tool, rather than reading the current directory's grids in its place.
  if (dir.empty()) {
    return ReportFailure(program,
                         "the library's own directory cannot be told; give --dir DIR or set " +
                             std::string(kGridDirectoryVariable));
  }
  std::error_code error;
  if (!std::filesystem::is_directory(dir, error)) {
    return ReportFailure(program, source + "'" + dir + "' is not a directory");
  }
  // A directory that cannot be listed would look empty: only the built-in
  // model would answer.
  const std::filesystem::directory_iterator listing(dir, error);
  if (error) {
    PrintMessage(program, source + "'" + dir + "' cannot be read (" + error.message() + ")");
    return kExitUsage;
  }
  return 0;
}

std::unique_ptr<GeoidEngine> LoadEngine(const std::string& dir, const char* program,
                                        Interpolation interpolation) {
  try {
    return std::make_unique<GeoidEngine>(dir, interpolation);
  } catch (const std::bad_alloc&) {
    PrintMessage(program, "out of memory reading the grid files of " + dir);
    return nullptr;
  }
}

}  // namespace hovra::cli
