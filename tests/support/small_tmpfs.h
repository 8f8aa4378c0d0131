// A small tmpfs of the test's own (Linux), mounted on a directory of the
// test's and unmounted when the object goes: a full or read-only file system
// without touching the system's files or devices. Mounting needs privilege;
// a test skips with why() when it is refused.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "support/temp_dir.h"

namespace hovra::test {

class SmallTmpfs {
 public:
  // Mounts a tmpfs of `bytes` (rounded up to whole pages by the system) on a
  // fresh temporary directory of its own.
  explicit SmallTmpfs(std::size_t bytes);
  // The same on the directory `path`, which it creates.
  SmallTmpfs(const std::string& path, std::size_t bytes);
  ~SmallTmpfs();
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  // Whether it is mounted; why() says why not, for the test's skip message.
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

  // The mount point, and `name` in it.
  const std::string& path() const { return path_; }
  std::string Path(const std::string& name) const { return path_ + "/" + name; }

  // Remounts it read-only; false with why() when that is refused.
  bool MakeReadOnly();

  // Fills what space is left with the file `name`: true once a write to it
  // has failed for want of space.
  bool Fill(const std::string& name) const;

 private:
  void Mount(std::size_t bytes);

  std::unique_ptr<TempDir> own_;  // the directory it made itself, if any
  std::string path_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace hovra::test
