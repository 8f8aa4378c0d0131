#include "support/small_file_system.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace hovra::test {

SmallFileSystem::SmallFileSystem(std::size_t bytes) {
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  if (mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    why_ = std::string("cannot mount a tmpfs of the test's own: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

SmallFileSystem::~SmallFileSystem() {
  // Lazily, so that a file a failed test left open does not keep it mounted.
  if (mounted_) umount2(dir_.path().c_str(), MNT_DETACH);
}

bool SmallFileSystem::Fill(const std::string& name) const {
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
