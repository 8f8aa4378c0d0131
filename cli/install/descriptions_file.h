// A grid directory's descriptions file ("gridfile.pm1") changed by one line
// under a lock, so that installs running at once into one directory lose no
// line, and committed or put back together with the grid it describes.
//
// The file must be a regular file, a symbolic link to one, or absent. A
// symbolic link is written through: the new content is staged beside the
// link's final target and renamed onto it. The new file gets the old one's
// mode, owner and group; a file that has more than one hard link, or whose
// owner this user cannot give a new file, is rewritten in place instead,
// so that every link and the owner stay. A file this user cannot write is
// refused.
//
// The lock is the staging layer's exclusive lock (os::TryLock) on the file
// that has the name: a run waits for it, then reads, stages, and renames the
// new file into place while it still holds the old one's lock and the new
// one's, so a run waiting on the old file finds it replaced and locks the
// new one in turn.
#pragma once

#include <cstdint>
#include <string>

#include "hovra/platform/platform.h"

namespace hovra::cli {

// The most bytes a descriptions file may hold: far more than 100 grids'
// lines, and little enough to read whole.
inline constexpr std::int64_t kLargestDescriptionsFile = 1 << 20;

struct DescriptionsFile {
  std::string path;                 // the name in the grid directory, as messages give it
  std::string target;               // the file written: `path`, or the end of its links
  std::string oldContent;           // as read under the lock
  bool existed = false;             // whether a file was there when it was read
  bool inPlace = false;             // rewritten in place rather than replaced
  bool committed = false;           // the new content is in place
  os::Handle old = os::kNoHandle;   // the file read, locked
  os::Handle held = os::kNoHandle;  // the file committed, locked

  DescriptionsFile() = default;
  DescriptionsFile(const DescriptionsFile&) = delete;
  DescriptionsFile& operator=(const DescriptionsFile&) = delete;
  // Releases the locks.
  ~DescriptionsFile();
};

// Finds the descriptions file of `dir` (one differing only in letter case
// as the library finds it) and checks that it can be changed: a regular
// file (or a link to one) that this user can write, of at most
// kLargestDescriptionsFile bytes, or absent. False with a message naming
// the file and the system's reason. Nothing is written.
bool CheckDescriptionsFile(const std::string& dir, DescriptionsFile& file, std::string& error);

// Waits for the file's lock, reads it, and puts the content with grid
// `name`'s line saying `description` in place of the old one, keeping the
// lock. False with a message when it cannot; the file is then as it was.
bool CommitDescriptionLine(DescriptionsFile& file, const std::string& name,
                           const std::string& description, std::string& error);

// After a commit, puts the old content back (removes a file that did not
// exist), still under the lock. False with a message when it cannot.
bool RestoreDescriptions(DescriptionsFile& file, std::string& error);

// Releases the locks; the file stays as it is.
void ReleaseDescriptions(DescriptionsFile& file);

}  // namespace hovra::cli
