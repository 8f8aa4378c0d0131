#include "cli/conversion/leftover_files.h"

#include <cstdint>
#include <filesystem>

#include "cli/conversion/staged_output.h"
#include "cli/messages.h"
#include "hovra/conversion/grid_conversion.h"

namespace hovra::cli {

namespace fs = std::filesystem;

namespace {

// Removes the regular files of `dir` whose names `parse` takes, with the
// pid of a process that has ended.
template <typename Parse>
std::vector<LeftoverFile> RemoveLeftovers(const fs::path& dir, Parse parse) {
  std::vector<LeftoverFile> removed;
  std::error_code failure;
  fs::directory_iterator entries(dir.empty() ? fs::path(".") : dir, failure);
  if (failure) return removed;
  const std::uint32_t self = conversion::ProcessId();
  for (const fs::directory_entry& entry : entries) {
    std::uint32_t pid = 0;
    if (!parse(entry.path().filename().string(), pid) || pid == self) continue;
    if (!fs::is_regular_file(entry.symlink_status(failure)) || conversion::ProcessExists(pid)) {
      continue;
    }
    const std::string path = (dir / entry.path().filename()).string();
    if (conversion::RemoveFile(path)) removed.push_back({path, pid});
  }
  return removed;
}

}  // namespace

std::vector<LeftoverFile> RemoveLeftoverStagingFiles(const std::string& target) {
  return RemoveLeftovers(fs::path(target).parent_path(), ParseStagingFileName);
}

std::vector<LeftoverFile> RemoveLeftoverScratchFiles() {
  return RemoveLeftovers(fs::path(), [](const std::string& name, std::uint32_t& pid) {
    return conversion::ParseScratchFileName(name, pid);
  });
}

void ReportLeftovers(const char* command, const std::vector<LeftoverFile>& removed) {
  for (const LeftoverFile& file : removed) {
    PrintMessage(command, "removed " + file.path + ", left by process " + std::to_string(file.pid) +
                              ", which has ended");
  }
}

}  // namespace hovra::cli
