/*
 * Checks whether a target may be written, then stages its content in a new file beside it.
 * BeginStagedOutput puts the path and the open handle into a StagedOutput, which
 * CommitStagedOutput closes and renames onto the target, or DiscardStagedOutput closes and
 * deletes. An empty path and a handle of -1 mean nothing is held, so a second discard does
 * nothing.
 */
#include "cli/conversion/staged_output.h"

#include <filesystem>

namespace hovra::cli {

namespace fs = std::filesystem;

bool CheckTarget(const std::string& target, const std::string& source, bool force,
                 std::string& error) {
  std::error_code failure;
  const fs::file_status status = fs::status(target, failure);
  if (!fs::exists(status)) return true;
  if (fs::is_directory(status)) {
    error = target + ": is a directory";
    return false;
  }
  // Comes before the force test, so --force cannot replace the source, even when the two paths are
  // spelled differently.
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

bool BeginStagedOutput(const std::string& target, StagedOutput& output, std::string& error) {
  const fs::path where(target);
  const std::string stem = where.parent_path().empty() ? "" : where.parent_path().string() + "/";
  // For out/a.tif, process 42 first tries out/.a.tif.42-1.part.tif; when a file cannot be created,
  // the next number is tried.
  for (int attempt = 1; attempt <= 100; ++attempt) {
    // The target's extension comes last again, for writers that go by it.
    const std::string path = stem + "." + where.filename().string() + "." +
                             std::to_string(conversion::ProcessId()) + "-" + std::to_string(attempt) +
                             ".part" + where.extension().string();
    const conversion::FileHandle file = conversion::CreateNewFile(path);
    if (file >= 0) {
      output = StagedOutput{target, path, file};
      return true;
    }
  }
  error = target + ": cannot create a file in its directory";
  return false;
}

bool CommitStagedOutput(StagedOutput& output, std::string& error) {
  const bool closed = output.file < 0 || conversion::Close(output.file);
  // Reset even when the close failed, so that the discard below does not close the handle twice.
  output.file = -1;
  std::error_code failure;
  if (closed) fs::rename(output.path, output.target, failure);
  if (!closed || failure) {
    error = output.target + ": cannot be put in place" +
            (failure ? " (" + failure.message() + ")" : std::string());
    DiscardStagedOutput(output);
    return false;
  }
  output.path.clear();
  return true;
}

void DiscardStagedOutput(StagedOutput& output) {
  if (output.file >= 0) conversion::Close(output.file);
  output.file = -1;
  if (!output.path.empty()) conversion::RemoveFile(output.path);
  output.path.clear();
}

}  // namespace hovra::cli
