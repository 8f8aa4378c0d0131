// Files that a conversion cut short (by a signal, a crash, a power cut)
// left behind: the command line's staging files beside an output
// (cli/conversion/staged_output.h) and the compressor's scratch files in the
// current directory (hovra-<pid>-<serial>.tmp). Each names the process that
// made it; a file whose process no longer exists is left over and removed by
// the next conversion that writes there. Files of processes that still
// exist, the running one included, are never touched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hovra::cli {

// A file removed as left over, and the process that had made it.
struct LeftoverFile {
  std::string path;
  std::uint32_t pid = 0;
};

// Removes the staging files in the directory of `target` (beside it; any
// target's) whose process has ended. Only regular files are removed.
std::vector<LeftoverFile> RemoveLeftoverStagingFiles(const std::string& target);

// Removes the compressor's scratch files in the current directory whose
// process has ended. Only regular files are removed.
std::vector<LeftoverFile> RemoveLeftoverScratchFiles();

// One note on standard error per removed file, for `command`.
void ReportLeftovers(const char* command, const std::vector<LeftoverFile>& removed);

}  // namespace hovra::cli
