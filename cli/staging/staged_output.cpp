#include "cli/staging/staged_output.h"

#include <filesystem>
#include <string_view>
#include <utility>

#include "hovra/platform/platform.h"

namespace hovra::cli {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStagingMark = ".hovra-";
constexpr std::string_view kStagingSuffix = ".part";
constexpr std::size_t kLongestNamePart = 100;

// A name's extension as staging files repeat it, for writers that go by it
// (GDAL's GTX driver writes only to *.gtx): a dot and up to ten letters or
// digits, or nothing.
bool IsExtension(std::string_view text) {
  if (text.empty()) return true;
  if (text.size() < 2 || text.size() > 11 || text.front() != '.') return false;
  for (const char c : text.substr(1)) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum) return false;
  }
  return true;
}

std::string Extension(const std::string& fileName) {
  const std::size_t dot = fileName.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  const std::string extension = fileName.substr(dot);
  return IsExtension(extension) ? extension : "";
}

// Why `target` cannot be an output, or empty when it is absent or a
// regular file (reached through any symbolic links).
std::string TargetKindProblem(const std::string& target) {
  std::error_code failure;
  const fs::file_status entry = fs::symlink_status(target, failure);
  if (!fs::exists(entry)) {
    return failure && failure != std::errc::no_such_file_or_directory
               ? ": cannot be examined (" + failure.message() + ")"
               : std::string();
  }
  const fs::file_status status = fs::status(target, failure);
  if (fs::is_symlink(entry) && !fs::exists(status)) return ": is a symbolic link to nothing";
  if (fs::is_regular_file(status)) return std::string();
  return std::string(": is ") + FileKindName(status.type()) +
         "; the output must be a regular file or absent";
}

}  // namespace

const char* FileKindName(std::filesystem::file_type type) {
  switch (type) {
    case fs::file_type::directory:
      return "a directory";
    case fs::file_type::character:
      return "a character device";
    case fs::file_type::block:
      return "a block device";
    case fs::file_type::fifo:
      return "a FIFO";
    case fs::file_type::socket:
      return "a socket";
    default:
      return "not a regular file";
  }
}

StagedOutput::~StagedOutput() { DiscardStagedOutput(*this); }

bool CheckTarget(const std::string& target, const std::string& source, bool force,
                 std::string& error) {
  const std::string problem = TargetKindProblem(target);
  if (!problem.empty()) {
    error = target + problem;
    return false;
  }
  std::error_code failure;
  if (!fs::exists(fs::symlink_status(target, failure))) return true;
  if (fs::equivalent(target, source, failure)) {
    error = target + ": is the source file itself";
    return false;
  }
  if (!force) {
    error = target + ": exists; give --force to replace it";
    return false;
  }
  return true;
}

std::string StagingFileName(const std::string& fileName, std::uint32_t pid, int serial) {
  return "." + fileName.substr(0, kLongestNamePart) + std::string(kStagingMark) +
         std::to_string(pid) + "-" + std::to_string(serial) + std::string(kStagingSuffix) +
         Extension(fileName);
}

bool ParseStagingFileName(const std::string& fileName, std::uint32_t& pid) {
  std::string_view name(fileName);
  if (name.empty() || name.front() != '.') return false;
  // The staging suffix, then the target's extension again when it has one.
  const std::size_t suffix = name.rfind(kStagingSuffix);
  if (suffix == std::string_view::npos ||
      !IsExtension(name.substr(suffix + kStagingSuffix.size()))) {
    return false;
  }
  name.remove_suffix(name.size() - suffix);
  const std::size_t mark = name.rfind(kStagingMark);
  return mark != std::string_view::npos && mark > 0 &&
         conversion::ParseProcessTag(name.substr(mark + 1), pid);
}

bool IsStagingFileOf(const std::string& fileName, const std::string& targetName,
                     std::uint32_t& pid) {
  const std::string head = "." + targetName.substr(0, kLongestNamePart);
  const std::string tail = std::string(kStagingSuffix) + Extension(targetName);
  std::string_view name(fileName);
  if (name.size() < head.size() + kStagingMark.size() + tail.size() || !name.starts_with(head) ||
      !name.ends_with(tail)) {
    return false;
  }
  // What lies between is the process tag, "hovra-<pid>-<serial>".
  name.remove_prefix(head.size() + 1);
  name.remove_suffix(tail.size());
  return conversion::ParseProcessTag(name, pid);
}

bool BeginStagedOutput(const std::string& target, bool force, StagedOutput& output,
                       std::string& error) {
  DiscardStagedOutput(output);
  const fs::path where(target);
  const std::string stem = where.parent_path().empty() ? "" : where.parent_path().string() + "/";
  const std::string name = where.filename().string();
  std::string why = "every staging name is taken";
  for (int attempt = 1; attempt <= 100; ++attempt) {
    const std::string path = stem + StagingFileName(name, os::ProcessId(), attempt);
    const os::Handle file = os::CreateNew(path.c_str());
    if (file < 0) {
      why = os::DescribeLastError();
      std::error_code failure;
      // A name that is taken gives way to the next; any other failure is final.
      if (fs::exists(fs::symlink_status(path, failure))) continue;
      break;
    }
    // The lock marks the file as this live run's, so that no sweep removes
    // it. A sweep may have taken this file between its creation and the
    // lock, and then removes it: the run moves on to the next name.
    // (TryLock gives 1 when another open holds a lock.)
    if (os::TryLock(file, true) == 1 || !os::IsSameFile(file, path.c_str())) {
      os::Close(file);
      continue;
    }
    output.target = target;
    output.path = path;
    output.file = file;
    output.force = force;
    return true;
  }
  error = target + ": cannot create a file in its directory (" + why + ")";
  return false;
}

namespace {

// Renames the staging file onto the target while it is still open, so that
// its lock keeps every sweep away until it has its final name; a system that
// renames no open file (Windows) renames it once it is closed.
// A close that fails (a file system that reports a lost write only then)
// takes the renamed file away again.
template <typename Rename>
bool RenameOpenFile(StagedOutput& output, Rename rename, std::string& error) {
  bool renamed = rename();
  const bool closed = output.file < 0 || os::Close(output.file) == 0;
  const std::string why = closed ? std::string() : os::DescribeLastError();
  output.file = -1;
  if (!closed) {
    os::Remove((renamed ? output.target : output.path).c_str());
    output.path.clear();
    error = output.target + ": closing the written file failed (" + why + ")";
    return false;
  }
  if (!renamed) renamed = rename();
  return renamed;
}

}  // namespace

bool CommitStagedOutput(StagedOutput& output, std::string& error) {
  // The target may have changed since it was checked.
  const std::string problem = TargetKindProblem(output.target);
  if (!problem.empty()) {
    error = output.target + problem;
    DiscardStagedOutput(output);
    return false;
  }
  error.clear();
  if (!output.force) {
    // RenameNoReplace: 0 renamed, 1 the target exists, -1 failed.
    int result = -1;
    std::string why;
    const auto rename = [&] {
      result = os::RenameNoReplace(output.path.c_str(), output.target.c_str());
      if (result < 0) why = os::DescribeLastError();
      return result >= 0;
    };
    if (!RenameOpenFile(output, rename, error) && !error.empty()) return false;
    switch (result) {
      case 0:
        output.path.clear();
        return true;
      case 1:
        error = output.target +
                ": a file appeared there while this run wrote it; it is left as it is "
                "(give --force to replace it)";
        break;
      default:
        error = output.target + ": cannot be put in place (" + why + ")";
        break;
    }
    DiscardStagedOutput(output);
    return false;
  }
  std::error_code failure;
  const auto rename = [&] {
    fs::rename(output.path, output.target, failure);
    return !failure;
  };
  error.clear();
  if (!RenameOpenFile(output, rename, error)) {
    if (!error.empty()) return false;
    error = output.target + ": cannot be put in place (" + failure.message() + ")";
    DiscardStagedOutput(output);
    return false;
  }
  output.path.clear();
  return true;
}

std::string ReplaceName(std::string message, const std::string& from, const std::string& to) {
  if (from.empty()) return message;
  for (std::size_t at = message.find(from); at != std::string::npos;
       at = message.find(from, at + to.size())) {
    message.replace(at, from.size(), to);
  }
  return message;
}

std::string NamedAsTarget(const StagedOutput& output, std::string message) {
  return ReplaceName(std::move(message), output.path, output.target);
}

void DiscardStagedOutput(StagedOutput& output) {
  // Removed while it is open and locked, so that no sweep takes it for left
  // over meanwhile; a system that deletes no open file (Windows) removes it
  // once it is closed.
  if (output.file >= 0 && !output.path.empty() && os::Remove(output.path.c_str()) == 0) {
    output.path.clear();
  }
  if (output.file >= 0) os::Close(output.file);
  output.file = -1;
  if (!output.path.empty()) os::Remove(output.path.c_str());
  output.path.clear();
}

void MoveStagedOutput(StagedOutput& from, StagedOutput& to) {
  DiscardStagedOutput(to);
  to.target = std::move(from.target);
  to.path = std::move(from.path);
  to.file = from.file;
  to.force = from.force;
  from.path.clear();
  from.file = os::kNoHandle;
}

}  // namespace hovra::cli
