#include "support/small_tmpfs.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace hovra::test {

SmallTmpfs::SmallTmpfs(std::size_t bytes) : own_(std::make_unique<TempDir>()) {
  path_ = own_->path();
  while (path_.size() > 1 && path_.back() == '/') path_.pop_back();
  Mount(bytes);
}

SmallTmpfs::SmallTmpfs(const std::string& path, std::size_t bytes) : path_(path) {
  std::error_code failure;
  std::filesystem::create_directory(path, failure);
  Mount(bytes);
}

void SmallTmpfs::Mount(std::size_t bytes) {
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  if (mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    why_ = std::string("cannot mount a tmpfs of the test's own: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

SmallTmpfs::~SmallTmpfs() {
  // Lazily, so that a file a failed test left open does not keep it mounted.
  if (mounted_) umount2(path_.c_str(), MNT_DETACH);
}

bool SmallTmpfs::MakeReadOnly() {
  if (mounted_ && mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0) {
    return true;
  }
  if (mounted_) why_ = std::strerror(errno);
  return false;
}

bool SmallTmpfs::Fill(const std::string& name) const {
  const int fd = open(Path(name).c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  if (fd < 0) return false;
  const std::vector<char> block(4096, 'x');
  bool full = false;
  // A tmpfs of a few pages fills within as many writes; the bound keeps a
  // file system that never fills from holding the test.
  for (int i = 0; i < 1 << 16 && !full; ++i) {
    if (write(fd, block.data(), block.size()) < 0) full = errno == ENOSPC;
  }
  close(fd);
  return full;
}

}  // namespace hovra::test
