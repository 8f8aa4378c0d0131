// POSIX implementation of the operating-system interface.
#if !defined(_WIN32)

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "hovra/platform/names.h"
#include "hovra/platform/platform.h"
#include "hovra/platform/system_calls.h"

namespace hovra::os {

namespace {

// open takes its mode through "...": the table's entry takes it as a fixed
// argument, ignored unless O_CREAT is given.
int SystemOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }

#if defined(RENAME_NOREPLACE)
constexpr unsigned kRenameNoReplace = RENAME_NOREPLACE;
int SystemRenameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  return ::renameat2(fromDir, from, toDir, to, flags);
}
#else
// A C library without renameat2: the rename falls back on a hard link.
constexpr unsigned kRenameNoReplace = 1;
int SystemRenameat2(int, const char*, int, const char*, unsigned) {
  errno = ENOSYS;
  return -1;
}
#endif

// fcntl takes its argument through "...": the table's entry takes a lock.
int SystemFcntl(int fd, int command, struct flock* lock) { return ::fcntl(fd, command, lock); }

// Every system call of this file goes through this table: the system's own
// functions, until a test swaps them (hovra/platform/system_calls.h).
// Initialised at compile time, so it is in place before any load hook runs.
constinit SystemCalls g_system = {
    .open = SystemOpen,
    .close = ::close,
    .pread = ::pread,
    .pwrite = ::pwrite,
    .write = ::write,
    .fstat = ::fstat,
    .stat = ::stat,
    .lstat = ::lstat,
    .unlink = ::unlink,
    .opendir = ::opendir,
    .readdir = ::readdir,
    .closedir = ::closedir,
    .getcwd = ::getcwd,
    .dladdr = ::dladdr,
    .renameat2 = SystemRenameat2,
    .link = ::link,
    .kill = ::kill,
    .fcntl = SystemFcntl,
    .flock = ::flock,
};

constexpr std::uint64_t kMaxOffset = static_cast<std::uint64_t>(INT64_MAX);

// Names of the entries of `dir` that satisfy `accept`, in delivery order.
template <typename Accept>
std::vector<std::string> ListEntries(const char* dir, Accept accept) {
  std::vector<std::string> names;
  DIR* stream = g_system.opendir(dir[0] == '\0' ? "." : dir);
  if (stream == nullptr) return names;
  while (const dirent* entry = g_system.readdir(stream)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (accept(entry->d_name)) names.emplace_back(entry->d_name);
  }
  g_system.closedir(stream);
  std::sort(names.begin(), names.end(), DeliveredBefore);
  return names;
}

Handle OpenRegular(const char* path, int flags) {
  // O_NONBLOCK keeps a FIFO of a matching name from stalling the open; the
  // regular-file test below then refuses it.
  const int fd = g_system.open(path, flags | O_CLOEXEC | O_NONBLOCK, 0);
  if (fd < 0) return kNoHandle;
  struct stat info;
  if (g_system.fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    g_system.close(fd);
    return kNoHandle;
  }
  return fd;
}

Handle Create(const char* path, int flags) {
  const int fd = g_system.open(path, O_RDWR | O_CREAT | O_CLOEXEC | flags, 0666);
  return fd < 0 ? kNoHandle : fd;
}

}  // namespace

Handle OpenExisting(const char* path) { return OpenRegular(path, O_RDWR); }

Handle OpenForReading(const char* path) { return OpenRegular(path, O_RDONLY); }

std::string DescribeOpenFailure(const char* path) {
  const int fd = g_system.open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
  if (fd < 0) return std::strerror(errno);
  struct stat info;
  const bool regular = g_system.fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  g_system.close(fd);
  return regular ? std::string() : "not a regular file";
}

Handle CreateOrTruncate(const char* path) { return Create(path, O_TRUNC); }

Handle CreateNew(const char* path) { return Create(path, O_EXCL); }

bool IsSameFile(Handle handle, const char* path) {
  struct stat open;
  struct stat named;
  return handle >= 0 && g_system.fstat(handle, &open) == 0 && g_system.stat(path, &named) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

bool CanOpenForReading(const char* path) {
  const int fd = g_system.open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
  if (fd < 0) return false;
  struct stat info;
  const bool isFile = g_system.fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
  g_system.close(fd);
  return isFile;
}

std::int64_t ReadAt(Handle handle, void* buffer, std::size_t size, std::uint64_t offset) {
  if (offset > kMaxOffset || size > kMaxOffset - offset) return -1;
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got =
        g_system.pread(handle, out + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<std::int64_t>(done);
}

std::int64_t FileSize(Handle handle) {
  struct stat info;
  if (handle < 0 || g_system.fstat(handle, &info) != 0 || info.st_size < 0) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

std::int64_t WriteAt(Handle handle, const void* data, std::size_t size, std::uint64_t offset) {
  if (offset > kMaxOffset || size > kMaxOffset - offset) return -1;
  const auto* in = static_cast<const unsigned char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t put =
        g_system.pwrite(handle, in + done, size - done, static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return -1;
    done += static_cast<std::size_t>(put);
  }
  return static_cast<std::int64_t>(done);
}

std::int64_t Append(Handle handle, const void* data, std::size_t size) {
  const auto* in = static_cast<const unsigned char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t put = g_system.write(handle, in + done, size - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return -1;
    done += static_cast<std::size_t>(put);
  }
  return static_cast<std::int64_t>(done);
}

int Close(Handle handle) {
  if (handle < 0) return -1;
  return g_system.close(handle) == 0 ? 0 : -1;
}

int Remove(const char* path) { return g_system.unlink(path) == 0 ? 0 : -1; }

std::string DescribeLastError() { return std::strerror(errno); }

int TryLock(Handle handle, bool exclusive) {
  if (handle < 0) return -1;
#if defined(F_OFD_SETLK)
  struct flock lock = {};
  lock.l_type = static_cast<short>(exclusive ? F_WRLCK : F_RDLCK);
  lock.l_whence = SEEK_SET;  // from offset 0 to the end of the file, however long
  if (g_system.fcntl(handle, F_OFD_SETLK, &lock) == 0) return 0;
  return errno == EAGAIN || errno == EACCES ? 1 : -1;
#else
  if (g_system.flock(handle, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) return 0;
  return errno == EWOULDBLOCK ? 1 : -1;
#endif
}

bool IsOwnFile(Handle handle) {
  struct stat info;
  return handle >= 0 && g_system.fstat(handle, &info) == 0 && info.st_uid == geteuid();
}

bool CopyOwnerAndMode(Handle from, Handle to) {
  struct stat source;
  struct stat target;
  if (from < 0 || to < 0 || g_system.fstat(from, &source) != 0 ||
      g_system.fstat(to, &target) != 0) {
    return false;
  }
  if ((source.st_uid != target.st_uid || source.st_gid != target.st_gid) &&
      fchown(to, source.st_uid, source.st_gid) != 0) {
    return false;
  }
  return fchmod(to, source.st_mode & 07777) == 0;
}

int RenameNoReplace(const char* from, const char* to) {
  if (g_system.renameat2(AT_FDCWD, from, AT_FDCWD, to, kRenameNoReplace) == 0) return 0;
  if (errno == EEXIST) return 1;
  // File systems (and C libraries) without the flag refuse it; a hard link
  // does the same there.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
  if (g_system.link(from, to) != 0) return errno == EEXIST ? 1 : -1;
  // `to` is in place; a `from` that stays behind is only a second name.
  g_system.unlink(from);
  return 0;
}

std::size_t GetModulePath(char* out, std::size_t capacity) {
  return GetModulePathOf(reinterpret_cast<const void*>(&GetModulePath), out, capacity);
}

std::size_t GetModulePathOf(const void* address, char* out, std::size_t capacity) {
  if (capacity == 0) return 0;
  out[0] = '\0';
  Dl_info info;
  if (g_system.dladdr(address, &info) == 0 || info.dli_fname == nullptr ||
      info.dli_fname[0] == '\0') {
    return 0;
  }
  const char* file = info.dli_fname;
  char absolute[kMaxPath];
  if (file[0] != '/') {
    // A library loaded by a relative path: the loader resolved it against
    // the current directory, which the load hook still shares.
    while (file[0] == '.' && file[1] == '/') file += 2;
    char cwd[kMaxPath];
    if (!GetCurrentDir(cwd, sizeof cwd) || !JoinPath(cwd, file, absolute, sizeof absolute)) {
      return 0;
    }
    file = absolute;
  }
  const std::size_t length = std::strlen(file);
  if (length >= capacity) return 0;
  std::memcpy(out, file, length + 1);
  return length;
}

void AdviseLargePages(void* address, std::size_t size) {
#if defined(MADV_HUGEPAGE)
  // madvise takes whole pages: the pages wholly inside the memory.
  const long pageSize = sysconf(_SC_PAGESIZE);
  const auto start = reinterpret_cast<std::uintptr_t>(address);
  if (pageSize <= 0 || size > UINTPTR_MAX - start) return;
  const auto page = static_cast<std::uintptr_t>(pageSize);
  const std::uintptr_t first = (start + page - 1) / page * page;
  const std::uintptr_t end = (start + size) / page * page;
  if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
  (void)address;
  (void)size;
#endif
}

std::uint32_t ProcessId() { return static_cast<std::uint32_t>(getpid()); }

bool ProcessExists(std::uint32_t pid) {
  // kill() takes 0 and negative values for process groups.
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) return true;
  return g_system.kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

bool GetCurrentDir(char* out, std::size_t capacity) {
  if (capacity < 2 || g_system.getcwd(out, capacity - 1) == nullptr) {
    if (capacity > 0) out[0] = '\0';
    return false;
  }
  const std::size_t length = std::strlen(out);
  if (length == 0 || out[length - 1] != kDirSeparator) {
    out[length] = kDirSeparator;
    out[length + 1] = '\0';
  }
  return true;
}

bool ResolveOwnFile(const char* dir, const char* name, char* out, std::size_t capacity) {
  if (!JoinPath(dir, name, out, capacity)) return false;
  struct stat info;
  if (g_system.lstat(out, &info) == 0 || errno != ENOENT) return true;
  // The first variant in delivery order, kept without allocating: settings
  // and descriptions are found even when memory has run out.
  DIR* stream = g_system.opendir(dir[0] == '\0' ? "." : dir);
  if (stream == nullptr) return true;
  char first[NAME_MAX + 1] = {};
  while (const dirent* entry = g_system.readdir(stream)) {
    const std::size_t length = std::strlen(entry->d_name);
    if (length <= NAME_MAX && EqualsIgnoringCase(entry->d_name, name) &&
        (first[0] == '\0' || DeliveredBefore(entry->d_name, first))) {
      std::memcpy(first, entry->d_name, length + 1);
    }
  }
  g_system.closedir(stream);
  return first[0] == '\0' || JoinPath(dir, first, out, capacity);
}

struct DirSearch::State {
  std::vector<std::string> names;
  std::size_t next = 0;
};

DirSearch::DirSearch(const char* dir, const char* pattern) : state_(new State) {
  state_->names =
      ListEntries(dir, [pattern](const char* entry) { return WildcardMatch(pattern, entry); });
}

DirSearch::~DirSearch() = default;

bool DirSearch::Next(std::string& name) {
  if (state_->next >= state_->names.size()) return false;
  name = state_->names[state_->next++];
  return true;
}

SystemCalls SwapSystemCalls(const SystemCalls& calls) {
  const SystemCalls previous = g_system;
  g_system = calls;
  return previous;
}

}  // namespace hovra::os

#endif  // !_WIN32
