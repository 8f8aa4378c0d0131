// A full file system of the test's own (Linux): a tmpfs of a few pages
// mounted on a fresh temporary directory, unmounted again when the object
// goes, so that "no space left" is met without touching the system's files
// or devices.
#pragma once

#include <cstddef>
#include <string>

#include "support/temp_dir.h"

namespace hovra::test {

class SmallFileSystem {
 public:
  // Mounts a tmpfs of `bytes` (rounded up to whole pages by the system).
  explicit SmallFileSystem(std::size_t bytes);
  ~SmallFileSystem();
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  // Whether it is mounted; why() says why not (mounting needs privilege),
  // for the test's skip message.
  bool ok() const { return mounted_; }
  const std::string& why() const { return why_; }

  // The mount point, ending in '/'.
  const std::string& path() const { return dir_.path(); }
  std::string Path(const std::string& name) const { return dir_.Path(name); }

  // Fills what space is left with the file `name`: true once a write to it
  // has failed for want of space.
  bool Fill(const std::string& name) const;

 private:
  TempDir dir_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace hovra::test
