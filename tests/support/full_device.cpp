/*
 * Creates a character device node and proves it full by trying a one-byte write. The text of a
 * failed attempt stays in a file-wide string, which a later success does not clear.
 */
#include "support/full_device.h"

#if !defined(_WIN32)

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace hovra::test {

namespace {

std::string g_failure;

bool Fail(const std::string& path, const char* what, int error) {
  g_failure = "cannot make a full device at " + path + ": " + what + ": " + std::strerror(error);
  return false;
}

}  // namespace

bool MakeFullDevice(const std::string& path) {
  if (mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) return Fail(path, "mknod", errno);
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return Fail(path, "open", errno);
  const ssize_t put = write(fd, "x", 1);
  // Saved before close, which may overwrite errno.
  const int error = errno;
  close(fd);
  // The node remains at path when this check fails.
  if (put >= 0 || error != ENOSPC) return Fail(path, "a write did not fail with ENOSPC", error);
  return true;
}

std::string FullDeviceFailure() { return g_failure; }

}  // namespace hovra::test

#endif  // !_WIN32
