// Output files that appear whole or not at all. The content goes to a new
// file beside the target, in the same directory so that a rename can put it
// in place, named ".<target's name>.hovra-<pid>-<serial>.part<extension>"
// after the target and the process that writes it (the target's extension
// again, for writers that choose a format by it); a failed conversion removes
// that file and leaves the target as it was. The run holds an exclusive lock
// on the staging file from its creation until it has its final name
// (os::TryLock), by which a later run's sweep tells a live run's
// file from one left over (cli/staging/leftover_files.h).
//
// The target must be a regular file, a symbolic link to one, or absent:
// anything else (a directory, a device, a FIFO, a socket, a link to nothing)
// is refused before any work, with --force or without. Without --force an
// existing target is refused, and the final rename cannot replace a file
// that appeared at the target while the output was written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "hovra/conversion/grid_conversion.h"
#include "hovra/platform/platform.h"

namespace hovra::cli {

struct StagedOutput {
  std::string target;  // where the file goes when committed
  std::string path;    // where it is written until then; empty once done
  // Open on `path`, holding its lock, until committed or discarded; a writer
  // that opens `path` itself (GDAL, the zoned writer) leaves it open.
  os::Handle file = os::kNoHandle;
  bool force = false;  // an existing target is replaced

  StagedOutput() = default;
  StagedOutput(const StagedOutput&) = delete;
  StagedOutput& operator=(const StagedOutput&) = delete;
  // Discards a staging file that was never committed, also when an
  // exception unwinds the conversion.
  ~StagedOutput();
};

// "a directory", "a FIFO", ... for a file that is not a regular one, as
// messages name it.
const char* FileKindName(std::filesystem::file_type type);

// Whether `target` may be written: refused, with a message, when it exists
// and is not a regular file (or a link to one), when it is the file `source`
// itself, or when it exists and `force` is not given.
bool CheckTarget(const std::string& target, const std::string& source, bool force,
                 std::string& error);

// Creates the staging file beside `target`, opens it and locks it. False with
// a message that names `target` and gives the system's reason.
bool BeginStagedOutput(const std::string& target, bool force, StagedOutput& output,
                       std::string& error);

// Renames the staging file onto the target and closes it: replacing a
// regular file there when `force`, and never replacing anything without it.
// False with a message (the target then is as it was, and the staging file
// removed), also when the target has meanwhile become something other than a
// regular file, or, without `force`, when any file appeared there.
bool CommitStagedOutput(StagedOutput& output, std::string& error);

// `message` with every `from` in it replaced by `to`: a name the user never
// gave (a staging file's) by the one they did.
std::string ReplaceName(std::string message, const std::string& from, const std::string& to);

// `message` with the staging file's path in it replaced by the target's.
std::string NamedAsTarget(const StagedOutput& output, std::string message);

// Closes and removes the staging file; the target is untouched.
void DiscardStagedOutput(StagedOutput& output);

// Hands the staging file of `from` (open and locked) over to `to`, whose own
// staging file is discarded first; `from` is left empty.
void MoveStagedOutput(StagedOutput& from, StagedOutput& to);

// The staging file name for a target named `fileName` (without directory),
// process `pid` and attempt `serial`; at most the first 100 bytes of the
// target's name go into it, so that it stays within the systems' name limits,
// and the target's extension follows it, for writers that go by it.
std::string StagingFileName(const std::string& fileName, std::uint32_t pid, int serial);

// Whether `fileName` (without directory) is a staging file's name,
// ".<name>.hovra-<pid>-<serial>.part" with the name's extension after it,
// the pid in 1 ... 4294967295; the pid goes to `pid`.
bool ParseStagingFileName(const std::string& fileName, std::uint32_t& pid);

// Whether `fileName` is the name of a staging file for a target named
// `targetName` (both without directory), of any process and attempt; the
// pid goes to `pid`.
bool IsStagingFileOf(const std::string& fileName, const std::string& targetName,
                     std::uint32_t& pid);

}  // namespace hovra::cli
