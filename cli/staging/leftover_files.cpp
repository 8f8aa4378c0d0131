#include "cli/staging/leftover_files.h"

#include <cstdint>
#include <filesystem>

#include "cli/common/messages.h"
#include "cli/staging/staged_output.h"
#include "hovra/conversion/grid_conversion.h"
#include "hovra/platform/platform.h"

namespace hovra::cli {

namespace fs = std::filesystem;

namespace cv = conversion;

namespace {

// Removes `path` when it is a file of this user's that `abandoned` takes for
// left over, judged on the file opened for reading. The file is removed while
// it is still open, so that what is removed is the file judged; a system that
// deletes no open file (Windows) deletes it once it is closed, and there no
// writer's open file can be deleted at all.
template <typename Abandoned>
bool RemoveIfAbandoned(const std::string& path, Abandoned abandoned) {
  const os::Handle file = os::OpenForReading(path.c_str());
  if (file < 0) return false;
  const bool take = os::IsOwnFile(file) && abandoned(file) && os::IsSameFile(file, path.c_str());
  bool removed = take && os::Remove(path.c_str()) == 0;
  os::Close(file);
  if (take && !removed) removed = os::Remove(path.c_str()) == 0;
  return removed;
}

// Removes the regular files of `dir` whose names `parse` takes (giving the
// pid of the process that made them) and that `abandoned` takes for left
// over. The removal is a courtesy: an entry that cannot be read or named (a
// name the system's narrow strings cannot hold) is passed over, and a
// directory that cannot be listed is left alone.
template <typename Parse, typename Abandoned>
std::vector<LeftoverFile> RemoveLeftovers(const fs::path& dir, Parse parse, Abandoned abandoned,
                                          const char* why) {
  std::vector<LeftoverFile> removed;
  std::error_code failure;
  for (fs::directory_iterator entry(dir.empty() ? fs::path(".") : dir, failure), end;
       !failure && entry != end; entry.increment(failure)) {
    try {
      const std::string name = entry->path().filename().string();
      std::uint32_t pid = 0;
      std::error_code kind;
      if (!parse(name, pid) || !fs::is_regular_file(entry->symlink_status(kind))) continue;
      const std::string path = (dir / name).string();
      if (RemoveIfAbandoned(path, [&](os::Handle file) { return abandoned(file, pid); })) {
        removed.push_back({path, pid, why});
      }
    } catch (const std::exception&) {
      // The entry's name cannot be told in this program's strings.
    }
  }
  return removed;
}

}  // namespace

std::vector<LeftoverFile> RemoveLeftoverStagingFiles(const std::string& target) {
  const fs::path where(target);
  const std::string targetName = where.filename().string();
  return RemoveLeftovers(
      where.parent_path(),
      [&](const std::string& name, std::uint32_t& pid) {
        return IsStagingFileOf(name, targetName, pid);
      },
      // A live run holds its staging file's lock, in whatever process
      // namespace it runs; a shared lock is taken only when none does.
      [](os::Handle file, std::uint32_t) { return os::TryLock(file, false) == 0; },
      "which no longer holds it");
}

std::vector<LeftoverFile> RemoveLeftoverScratchFiles() {
  const std::uint32_t self = os::ProcessId();
  return RemoveLeftovers(
      fs::path(),
      [](const std::string& name, std::uint32_t& pid) {
        return cv::ParseScratchFileName(name, pid);
      },
      [self](os::Handle, std::uint32_t pid) { return pid != self && !os::ProcessExists(pid); },
      "which has ended");
}

void ReportLeftovers(const char* command, const std::vector<LeftoverFile>& removed) {
  for (const LeftoverFile& file : removed) {
    PrintMessage(command, "removed " + file.path + ", left by process " + std::to_string(file.pid) +
                              ", " + file.why);
  }
}

}  // namespace hovra::cli
