// Files that a conversion cut short (by a signal, a crash, a power cut)
// left behind: the command line's staging files beside an output
// (cli/staging/staged_output.h) and the compressor's scratch files in the
// current directory (hovra-<pid>-<serial>.tmp). Only regular files of the
// user this process runs as are ever removed. A staging file is left over
// when no run holds its lock: a live run holds it until the file has its
// final name, whatever process namespace the run is in, so the pid in the
// name decides nothing. A scratch file, which the compressor does not lock,
// is left over when the process its name gives no longer exists (and is not
// this one).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hovra::cli {

// A file removed as left over, and the process that had made it.
struct LeftoverFile {
  std::string path;
  std::uint32_t pid = 0;
  const char* why = "";  // what shows it left over, after the pid
};

// Removes the staging files for `target` beside it (of any process and
// attempt, those for other targets untouched) that no run holds.
std::vector<LeftoverFile> RemoveLeftoverStagingFiles(const std::string& target);

// Removes the compressor's scratch files in the current directory whose
// process has ended.
std::vector<LeftoverFile> RemoveLeftoverScratchFiles();

// One note on standard error per removed file, for `command`.
void ReportLeftovers(const char* command, const std::vector<LeftoverFile>& removed);

}  // namespace hovra::cli
