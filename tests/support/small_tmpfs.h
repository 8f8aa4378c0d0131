// A small tmpfs of the test's own (Linux), mounted on a directory of the
// test's and unmounted when the object goes: a full or read-only file system
// without touching any real device. Mounting needs privilege; a test skips
// with why() when it is refused.
#pragma once

#include <string>

namespace hovra::test {

class SmallTmpfs {
 public:
  // Creates the directory `path` and mounts a tmpfs of `size` ("64k") there.
  SmallTmpfs(const std::string& path, const char* size);
  ~SmallTmpfs();
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

  // Remounts it read-only; false with why() when that is refused.
  bool MakeReadOnly();

 private:
  std::string path_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace hovra::test
