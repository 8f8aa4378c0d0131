#include "support/small_tmpfs.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace hovra::test {

SmallTmpfs::SmallTmpfs(const std::string& path, const char* size) : path_(path) {
  std::error_code failure;
  std::filesystem::create_directory(path, failure);
  const std::string options = std::string("size=") + size;
  mounted_ = mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
  if (!mounted_) why_ = std::strerror(errno);
}

SmallTmpfs::~SmallTmpfs() {
  if (mounted_) umount(path_.c_str());
}

bool SmallTmpfs::MakeReadOnly() {
  if (mounted_ && mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0) {
    return true;
  }
  why_ = mounted_ ? std::strerror(errno) : why_;
  return false;
}

}  // namespace hovra::test
