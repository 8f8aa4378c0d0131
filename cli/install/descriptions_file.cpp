#include "cli/install/descriptions_file.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "cli/install/descriptions_update.h"
#include "cli/staging/staged_output.h"

namespace hovra::cli {

namespace fs = std::filesystem;

namespace {

constexpr char kDescriptionsFileName[] = "gridfile.pm1";

// How long a run waits for another's lock, in steps of kLockStep: far longer
// than any install holds it (a read, a write and a rename).
constexpr auto kLockStep = std::chrono::milliseconds(10);
constexpr int kLockSteps = 6000;

// Waits for the exclusive lock on `handle`: 0 taken (or the file system has
// no locks), 1 another run held it all the while.
int WaitForLock(os::Handle handle) {
  for (int step = 0; step < kLockSteps; ++step) {
    if (os::TryLock(handle, true) != 1) return 0;
    std::this_thread::sleep_for(kLockStep);
  }
  return 1;
}

// The whole file, of at most kLargestDescriptionsFile bytes.
bool ReadBounded(os::Handle handle, const std::string& path, std::string& content,
                 std::string& error) {
  content.assign(static_cast<std::size_t>(kLargestDescriptionsFile) + 1, '\0');
  const std::int64_t got = os::ReadAt(handle, content.data(), content.size(), 0);
  if (got < 0) {
    error = path + ": cannot be read (" + os::DescribeLastError() + ")";
    return false;
  }
  if (got > kLargestDescriptionsFile) {
    error = path + ": holds more than " + std::to_string(kLargestDescriptionsFile) +
            " bytes, more than a descriptions file of 100 grids";
    return false;
  }
  content.resize(static_cast<std::size_t>(got));
  return true;
}

// Writes `content` over the open file at `target` and cuts it to that length.
bool WriteInPlace(os::Handle handle, const std::string& target, const std::string& content,
                  std::string& why) {
  if (!content.empty() && os::WriteAt(handle, content.data(), content.size(), 0) < 0) {
    why = os::DescribeLastError();
    return false;
  }
  std::error_code failure;
  fs::resize_file(target, content.size(), failure);
  if (failure) why = failure.message();
  return !failure;
}

void CloseHandle(os::Handle& handle) {
  if (handle >= 0) os::Close(handle);
  handle = os::kNoHandle;
}

// One attempt: 1 committed, 0 failed (with a message), -1 the file changed
// under the attempt (another run replaced or created it first): try again.
int TryCommit(DescriptionsFile& file, const std::string& name, const std::string& description,
              std::string& error) {
  std::error_code failure;
  const bool exists = fs::exists(fs::symlink_status(file.target, failure));
  os::Handle old = os::kNoHandle;
  std::string content;
  bool inPlace = false;
  if (exists) {
    old = os::OpenExisting(file.target.c_str());
    if (old < 0) {
      error = file.path + ": cannot be written (" + os::DescribeLastError() + ")";
      return 0;
    }
    if (WaitForLock(old) != 0) {
      os::Close(old);
      error = file.path + ": another run has held its lock for a minute; try again";
      return 0;
    }
    if (!os::IsSameFile(old, file.target.c_str())) {
      os::Close(old);
      return -1;
    }
    if (!ReadBounded(old, file.path, content, error)) {
      os::Close(old);
      return 0;
    }
    inPlace = fs::hard_link_count(file.target, failure) > 1;
  }
  const std::string updated = UpdateDescriptions(content, name, description);
  StagedOutput staged;
  if (!inPlace) {
    if (!BeginStagedOutput(file.target, exists, staged, error)) {
      CloseHandle(old);
      error = ReplaceName(error, file.target, file.path);
      return 0;
    }
    if (os::Append(staged.file, updated.data(), updated.size()) < 0) {
      error = file.path + ": writing failed (" + os::DescribeLastError() + ")";
      CloseHandle(old);
      return 0;
    }
    // A file whose owner this user cannot give a new one is kept, and
    // rewritten in place.
    if (exists && !os::CopyOwnerAndMode(old, staged.file)) {
      DiscardStagedOutput(staged);
      inPlace = true;
    }
  }
  file.oldContent = content;
  file.existed = exists;
  file.inPlace = inPlace;
  if (inPlace) {
    std::string why;
    if (!WriteInPlace(old, file.target, updated, why)) {
      WriteInPlace(old, file.target, content, why);
      os::Close(old);
      error = file.path + ": writing failed (" + why + ")";
      return 0;
    }
    file.held = old;
    file.committed = true;
    return 1;
  }
  // Renamed while both files are open and locked; a system that renames
  // no open file (Windows) renames them once they are closed.
  int renamed = 0;
  std::string why;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (exists) {
      fs::rename(staged.path, file.target, failure);
      renamed = failure ? -1 : 0;
      if (failure) why = failure.message();
    } else {
      renamed = os::RenameNoReplace(staged.path.c_str(), file.target.c_str());
      if (renamed < 0) why = os::DescribeLastError();
    }
    if (renamed >= 0 || attempt > 0) break;
    CloseHandle(old);
    CloseHandle(staged.file);
  }
  if (renamed == 1) return -1;
  if (renamed < 0) {
    CloseHandle(old);
    error = file.path + ": cannot be put in place (" + why + ")";
    return 0;
  }
  file.held = staged.file;
  staged.file = os::kNoHandle;
  staged.path.clear();
  file.old = old;
  file.committed = true;
  return 1;
}

}  // namespace

DescriptionsFile::~DescriptionsFile() { ReleaseDescriptions(*this); }

bool CheckDescriptionsFile(const std::string& dir, DescriptionsFile& file, std::string& error) {
  std::string prefix = dir;
  if (!prefix.empty() && prefix.back() != '/' && prefix.back() != os::kDirSeparator) {
    prefix.push_back(os::kDirSeparator);
  }
  char path[os::kMaxPath];
  if (!os::ResolveOwnFile(prefix.c_str(), kDescriptionsFileName, path, sizeof path)) {
    error = dir + ": too long a path for the descriptions file";
    return false;
  }
  file.path = path;
  file.target = path;
  std::error_code failure;
  const fs::file_status entry = fs::symlink_status(file.path, failure);
  if (!fs::exists(entry)) {
    if (failure && failure != std::errc::no_such_file_or_directory) {
      error = file.path + ": cannot be examined (" + failure.message() + ")";
      return false;
    }
    return true;
  }
  if (fs::is_symlink(entry)) {
    const fs::path target = fs::canonical(file.path, failure);
    if (failure) {
      error = file.path + ": is a symbolic link to nothing (" + failure.message() +
              "); the descriptions file must be a regular file or absent";
      return false;
    }
    file.target = target.string();
  }
  const fs::file_status status = fs::status(file.target, failure);
  if (!fs::is_regular_file(status)) {
    error = file.path + ": is " + FileKindName(status.type()) +
            "; the descriptions file must be a regular file or absent";
    return false;
  }
  const os::Handle handle = os::OpenExisting(file.target.c_str());
  if (handle < 0) {
    error = file.path + ": cannot be written (" + os::DescribeLastError() + ")";
    return false;
  }
  const std::int64_t size = os::FileSize(handle);
  os::Close(handle);
  if (size > kLargestDescriptionsFile) {
    error = file.path + ": holds more than " + std::to_string(kLargestDescriptionsFile) +
            " bytes, more than a descriptions file of 100 grids";
    return false;
  }
  return true;
}

bool CommitDescriptionLine(DescriptionsFile& file, const std::string& name,
                           const std::string& description, std::string& error) {
  ReleaseDescriptions(file);
  // Each retry follows another run's commit, which cannot happen forever.
  for (int attempt = 0; attempt < 10000; ++attempt) {
    const int result = TryCommit(file, name, description, error);
    if (result >= 0) return result == 1;
  }
  error = file.path + ": other runs kept changing it";
  return false;
}

bool RestoreDescriptions(DescriptionsFile& file, std::string& error) {
  if (!file.committed) return true;
  file.committed = false;
  std::string why;
  if (!file.existed) {
    if (os::Remove(file.target.c_str()) == 0) return true;
    why = os::DescribeLastError();
  } else if (WriteInPlace(file.held, file.target, file.oldContent, why)) {
    return true;
  }
  error = file.path + ": its old content cannot be put back (" + why + ")";
  return false;
}

void ReleaseDescriptions(DescriptionsFile& file) {
  // The new file's lock goes last, so that a waiting run finds the old one
  // replaced before it can lock the new one.
  CloseHandle(file.old);
  CloseHandle(file.held);
  file.committed = false;
}

}  // namespace hovra::cli
