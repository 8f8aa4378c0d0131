// Output files that appear whole or not at all. The content goes to a new
// file of a name of its own beside the target, in the same directory so that
// a rename can put it in place; a failed conversion removes that file and
// leaves the target as it was.
#pragma once

#include <string>

#include "hovra/conversion/grid_conversion.h"

namespace hovra::cli {

struct StagedOutput {
  std::string target;               // where the file goes when committed
  std::string path;                 // where it is written until then
  conversion::FileHandle file = -1;  // open on `path` until committed or discarded
};

// Whether `target` may be written: refused when it is a directory, when it
// exists and `force` is not given, or when it is the file `source` itself.
bool CheckTarget(const std::string& target, const std::string& source, bool force,
                 std::string& error);

// Creates the staging file beside `target` and opens it. False with a message.
bool BeginStagedOutput(const std::string& target, StagedOutput& output, std::string& error);

// Closes the staging file and renames it onto the target, replacing any file
// there. False with a message; the staging file is then removed.
bool CommitStagedOutput(StagedOutput& output, std::string& error);

// Closes and removes the staging file; the target is untouched.
void DiscardStagedOutput(StagedOutput& output);

}  // namespace hovra::cli
