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
// pid of a process that has ended. The removal is a courtesy: an entry that
// cannot be read or named (a name the system's narrow strings cannot hold)
// is passed over, and a directory that cannot be listed is left alone.
template <typename Parse>
std::vector<LeftoverFile> RemoveLeftovers(const fs::path& dir, Parse parse) {
  std::vector<LeftoverFile> removed;
  const std::uint32_t self = conversion::ProcessId();
  std::error_code failure;
  for (fs::directory_iterator entry(dir.empty() ? fs::path(".") : dir, failure), end;
       !failure && entry != end; entry.increment(failure)) {
    try {
      const std::string name = entry->path().filename().string();
      std::uint32_t pid = 0;
      std::error_code kind;
      if (!parse(name, pid) || pid == self || !fs::is_regular_file(entry->symlink_status(kind)) ||
          conversion::ProcessExists(pid)) {
        continue;
      }
      const std::string path = (dir / name).string();
      if (conversion::RemoveFile(path)) removed.push_back({path, pid});
    } catch (const std::exception&) {
      // The entry's name cannot be told in this program's strings.
    }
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
