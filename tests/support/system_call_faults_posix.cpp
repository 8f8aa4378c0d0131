// The replacement POSIX system calls: each asks the faults in effect what to
// do, then fails, or calls on the system with as many bytes as it may move.
#if !defined(_WIN32)

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "hovra/platform/system_calls.h"
#include "support/system_call_faults_hooks.h"

namespace hovra::test::hooks {

namespace {

// The table the replacements replaced, through which they reach the system.
os::SystemCalls g_system;

// Whether the call fails, with errno set to the verdict's error.
bool Fails(const Verdict& verdict) {
  if (!verdict.fail) return false;
  errno = verdict.error;
  return true;
}

std::size_t Most(std::size_t size, const Verdict& verdict) {
  return verdict.most >= 0 ? std::min(size, static_cast<std::size_t>(verdict.most)) : size;
}

// Cuts a write of `size` bytes at `offset` to the file size limit; false,
// with errno EFBIG, when nothing of it fits.
bool FitsTheLimit(std::uint64_t offset, std::size_t& size) {
  const std::uint64_t limit = FileSizeLimit();
  if (size > 0 && offset >= limit) {
    errno = EFBIG;
    return false;
  }
  if (offset < limit)
    size = static_cast<std::size_t>(std::min<std::uint64_t>(size, limit - offset));
  return true;
}

std::intptr_t Key(DIR* stream) { return reinterpret_cast<std::intptr_t>(stream); }

int Open(const char* path, int flags, mode_t mode) {
  if (Fails(OnPath(Call::kOpen, path))) return -1;
  const int fd = g_system.open(path, flags, mode);
  if (fd >= 0) Opened(HandleKind::kFile, fd, path);
  return fd;
}

int Close(int fd) {
  const Verdict verdict = OnHandle(Call::kClose, HandleKind::kFile, fd);
  const int result = g_system.close(fd);
  // Only a descriptor that was not open stays unreleased.
  if (result == 0 || errno != EBADF) Closed(HandleKind::kFile, fd);
  return Fails(verdict) ? -1 : result;
}

ssize_t Pread(int fd, void* buffer, std::size_t size, off_t offset) {
  const Verdict verdict = OnHandle(Call::kRead, HandleKind::kFile, fd);
  if (Fails(verdict)) return -1;
  return g_system.pread(fd, buffer, Most(size, verdict), offset);
}

ssize_t Pwrite(int fd, const void* data, std::size_t size, off_t offset) {
  const Verdict verdict = OnHandle(Call::kWrite, HandleKind::kFile, fd);
  if (Fails(verdict)) return -1;
  size = Most(size, verdict);
  if (!FitsTheLimit(static_cast<std::uint64_t>(offset), size)) return -1;
  return g_system.pwrite(fd, data, size, offset);
}

ssize_t Write(int fd, const void* data, std::size_t size) {
  const Verdict verdict = OnHandle(Call::kWrite, HandleKind::kFile, fd);
  if (Fails(verdict)) return -1;
  size = Most(size, verdict);
  const off_t at = lseek(fd, 0, SEEK_CUR);
  if (at >= 0 && !FitsTheLimit(static_cast<std::uint64_t>(at), size)) return -1;
  return g_system.write(fd, data, size);
}

int Fstat(int fd, struct stat* info) {
  if (Fails(OnHandle(Call::kStatus, HandleKind::kFile, fd))) return -1;
  return g_system.fstat(fd, info);
}

int Stat(const char* path, struct stat* info) {
  if (Fails(OnPath(Call::kStatus, path))) return -1;
  return g_system.stat(path, info);
}

int Lstat(const char* path, struct stat* info) {
  if (Fails(OnPath(Call::kStatus, path))) return -1;
  return g_system.lstat(path, info);
}

int Unlink(const char* path) {
  if (Fails(OnPath(Call::kRemove, path))) return -1;
  return g_system.unlink(path);
}

DIR* Opendir(const char* path) {
  if (Fails(OnPath(Call::kList, path))) return nullptr;
  DIR* stream = g_system.opendir(path);
  if (stream != nullptr) Opened(HandleKind::kListing, Key(stream), path);
  return stream;
}

dirent* Readdir(DIR* stream) { return g_system.readdir(stream); }

int Closedir(DIR* stream) {
  const Verdict verdict = OnHandle(Call::kClose, HandleKind::kListing, Key(stream));
  const std::intptr_t key = Key(stream);
  const int result = g_system.closedir(stream);
  Closed(HandleKind::kListing, key);
  return Fails(verdict) ? -1 : result;
}

char* Getcwd(char* buffer, std::size_t size) {
  if (Fails(OnPath(Call::kCurrentDirectory, nullptr))) return nullptr;
  return g_system.getcwd(buffer, size);
}

int Dladdr(const void* address, Dl_info* info) {
  if (Fails(OnPath(Call::kModulePath, nullptr))) return 0;
  return g_system.dladdr(address, info);
}

// The command line's own calls, passed on as they are.
int Renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  return g_system.renameat2(fromDir, from, toDir, to, flags);
}
int Link(const char* from, const char* to) { return g_system.link(from, to); }
int Kill(pid_t pid, int signal) { return g_system.kill(pid, signal); }
int Fcntl(int fd, int command, struct flock* lock) { return g_system.fcntl(fd, command, lock); }
int Flock(int fd, int operation) { return g_system.flock(fd, operation); }

constexpr os::SystemCalls kReplacements = {
    .open = Open,
    .close = Close,
    .pread = Pread,
    .pwrite = Pwrite,
    .write = Write,
    .fstat = Fstat,
    .stat = Stat,
    .lstat = Lstat,
    .unlink = Unlink,
    .opendir = Opendir,
    .readdir = Readdir,
    .closedir = Closedir,
    .getcwd = Getcwd,
    .dladdr = Dladdr,
    .renameat2 = Renameat2,
    .link = Link,
    .kill = Kill,
    .fcntl = Fcntl,
    .flock = Flock,
};

}  // namespace

void Install() { g_system = os::SwapSystemCalls(kReplacements); }

void Uninstall() { os::SwapSystemCalls(g_system); }

}  // namespace hovra::test::hooks

#endif  // !_WIN32
