// Windows implementation of the operating-system interface: the C runtime's
// low-level integer handles for files, the Win32 directory search and module
// queries for the rest.
#if defined(_WIN32)

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// windows.h first: the runtime headers below rely on its definitions.
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "hovra/platform/names.h"
#include "hovra/platform/platform.h"
#include "hovra/platform/system_calls.h"

namespace hovra::os {

namespace {

// The system's own functions. The runtime and Win32 functions are imported,
// their addresses known only once the DLLs are loaded; these are known at
// compile time.
errno_t SystemSopenS(int* fd, const char* path, int flags, int share, int permission) {
  return _sopen_s(fd, path, flags, share, permission);
}
int SystemClose(int fd) { return _close(fd); }
int SystemRead(int fd, void* buffer, unsigned int size) { return _read(fd, buffer, size); }
int SystemWrite(int fd, const void* data, unsigned int size) { return _write(fd, data, size); }
__int64 SystemLseeki64(int fd, __int64 offset, int origin) { return _lseeki64(fd, offset, origin); }
int SystemFstat64(int fd, struct _stat64* info) { return _fstat64(fd, info); }
DWORD WINAPI SystemGetFileAttributesA(LPCSTR path) { return ::GetFileAttributesA(path); }
HANDLE WINAPI SystemCreateFileA(LPCSTR path, DWORD access, DWORD share,
                                LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                HANDLE model) {
  return ::CreateFileA(path, access, share, security, disposition, flags, model);
}
BOOL WINAPI SystemGetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info) {
  return ::GetFileInformationByHandle(file, info);
}
BOOL WINAPI SystemCloseHandle(HANDLE handle) { return ::CloseHandle(handle); }
BOOL WINAPI SystemDeleteFileA(LPCSTR path) { return ::DeleteFileA(path); }
HANDLE WINAPI SystemFindFirstFileA(LPCSTR query, LPWIN32_FIND_DATAA entry) {
  return ::FindFirstFileA(query, entry);
}
BOOL WINAPI SystemFindNextFileA(HANDLE find, LPWIN32_FIND_DATAA entry) {
  return ::FindNextFileA(find, entry);
}
BOOL WINAPI SystemFindClose(HANDLE find) { return ::FindClose(find); }
BOOL WINAPI SystemGetModuleHandleExA(DWORD flags, LPCSTR address, HMODULE* module) {
  return ::GetModuleHandleExA(flags, address, module);
}
DWORD WINAPI SystemGetModuleFileNameA(HMODULE module, LPSTR path, DWORD room) {
  return ::GetModuleFileNameA(module, path, room);
}
DWORD WINAPI SystemGetCurrentDirectoryA(DWORD room, LPSTR path) {
  return ::GetCurrentDirectoryA(room, path);
}
BOOL WINAPI SystemMoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
  return ::MoveFileExA(from, to, flags);
}
HANDLE WINAPI SystemOpenProcess(DWORD access, BOOL inherit, DWORD pid) {
  return ::OpenProcess(access, inherit, pid);
}
DWORD WINAPI SystemWaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return ::WaitForSingleObject(handle, milliseconds);
}
BOOL WINAPI SystemLockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD sizeLow,
                             DWORD sizeHigh, LPOVERLAPPED where) {
  return ::LockFileEx(file, flags, reserved, sizeLow, sizeHigh, where);
}

// Every system call of this file goes through this table, until a test swaps
// it (hovra/platform/system_calls.h). Initialised at compile time, so it is
// in place before DllMain runs.
constinit SystemCalls g_system = {
    .sopen_s = SystemSopenS,
    .close = SystemClose,
    .read = SystemRead,
    .write = SystemWrite,
    .lseeki64 = SystemLseeki64,
    .fstat64 = SystemFstat64,
    .GetFileAttributesA = SystemGetFileAttributesA,
    .CreateFileA = SystemCreateFileA,
    .GetFileInformationByHandle = SystemGetFileInformationByHandle,
    .CloseHandle = SystemCloseHandle,
    .DeleteFileA = SystemDeleteFileA,
    .FindFirstFileA = SystemFindFirstFileA,
    .FindNextFileA = SystemFindNextFileA,
    .FindClose = SystemFindClose,
    .GetModuleHandleExA = SystemGetModuleHandleExA,
    .GetModuleFileNameA = SystemGetModuleFileNameA,
    .GetCurrentDirectoryA = SystemGetCurrentDirectoryA,
    .MoveFileExA = SystemMoveFileExA,
    .OpenProcess = SystemOpenProcess,
    .WaitForSingleObject = SystemWaitForSingleObject,
    .LockFileEx = SystemLockFileEx,
};

constexpr std::uint64_t kMaxOffset = static_cast<std::uint64_t>(INT64_MAX);
// Largest count one _read or _write takes.
constexpr std::size_t kMaxChunk = static_cast<std::size_t>(INT_MAX);

// Opens with any other opener allowed to read and write alongside, binary.
Handle OpenShared(const char* path, int flags) {
  int fd = -1;
  if (g_system.sopen_s(&fd, path, flags | _O_BINARY | _O_NOINHERIT, _SH_DENYNO,
                       _S_IREAD | _S_IWRITE) != 0 ||
      fd < 0) {
    return kNoHandle;
  }
  return fd;
}

// Whether the handle refers to a file on disk, not a device such as NUL or CON
// that a name like "con.g1" reaches on older Windows.
bool IsDiskFile(Handle fd) {
  struct _stat64 info;
  return g_system.fstat64(fd, &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFREG;
}

// Opens an existing file on disk, refusing devices.
Handle OpenDiskFile(const char* path, int flags) {
  const Handle fd = OpenShared(path, flags);
  if (fd >= 0 && !IsDiskFile(fd)) {
    g_system.close(fd);
    return kNoHandle;
  }
  return fd;
}

// Moves the handle's position; false when the offset cannot be reached.
bool Seek(Handle handle, std::uint64_t offset) {
  return g_system.lseeki64(handle, static_cast<__int64>(offset), SEEK_SET) ==
         static_cast<__int64>(offset);
}

// Writes all of `size` bytes at the handle's position.
std::int64_t WriteAll(Handle handle, const void* data, std::size_t size) {
  const auto* in = static_cast<const unsigned char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const std::size_t chunk = size - done < kMaxChunk ? size - done : kMaxChunk;
    const int put = g_system.write(handle, in + done, static_cast<unsigned int>(chunk));
    if (put <= 0) return -1;
    done += static_cast<std::size_t>(put);
  }
  return static_cast<std::int64_t>(done);
}

// Identity of an open Win32 file: volume and file index.
bool FileIdentity(HANDLE file, BY_HANDLE_FILE_INFORMATION& info) {
  return file != INVALID_HANDLE_VALUE && g_system.GetFileInformationByHandle(file, &info) != 0;
}

}  // namespace

Handle OpenExisting(const char* path) { return OpenDiskFile(path, _O_RDWR); }

Handle OpenForReading(const char* path) { return OpenDiskFile(path, _O_RDONLY); }

std::string DescribeOpenFailure(const char* path) {
  // The runtime refuses a directory as "permission denied"; say what it is.
  const DWORD attributes = g_system.GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return "not a regular file";
  }
  int fd = -1;
  const errno_t error =
      g_system.sopen_s(&fd, path, _O_RDONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, _S_IREAD);
  if (error != 0 || fd < 0) {
    char text[128];
    strerror_s(text, sizeof text, error != 0 ? error : EINVAL);
    return text;
  }
  const bool disk = IsDiskFile(fd);
  g_system.close(fd);
  return disk ? std::string() : "not a regular file";
}

Handle CreateOrTruncate(const char* path) {
  return OpenShared(path, _O_RDWR | _O_CREAT | _O_TRUNC);
}

Handle CreateNew(const char* path) { return OpenShared(path, _O_RDWR | _O_CREAT | _O_EXCL); }

bool IsSameFile(Handle handle, const char* path) {
  if (handle < 0) return false;
  BY_HANDLE_FILE_INFORMATION open;
  if (!FileIdentity(reinterpret_cast<HANDLE>(_get_osfhandle(handle)), open)) return false;
  // Opened for no access at all, so any file can be asked about, in use or not.
  HANDLE named =
      g_system.CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  BY_HANDLE_FILE_INFORMATION other;
  const bool known = FileIdentity(named, other);
  if (named != INVALID_HANDLE_VALUE) g_system.CloseHandle(named);
  return known && open.dwVolumeSerialNumber == other.dwVolumeSerialNumber &&
         open.nFileIndexHigh == other.nFileIndexHigh && open.nFileIndexLow == other.nFileIndexLow;
}

bool CanOpenForReading(const char* path) {
  // The runtime refuses to open a directory, so directories do not count.
  const Handle fd = OpenShared(path, _O_RDONLY);
  if (fd < 0) return false;
  g_system.close(fd);
  return true;
}

std::int64_t ReadAt(Handle handle, void* buffer, std::size_t size, std::uint64_t offset) {
  if (offset > kMaxOffset || size > kMaxOffset - offset) return -1;
  if (!Seek(handle, offset)) return -1;
  auto* out = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const std::size_t chunk = size - done < kMaxChunk ? size - done : kMaxChunk;
    const int got = g_system.read(handle, out + done, static_cast<unsigned int>(chunk));
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<std::int64_t>(done);
}

std::int64_t FileSize(Handle handle) {
  struct _stat64 info;
  if (handle < 0 || g_system.fstat64(handle, &info) != 0 || info.st_size < 0) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

std::int64_t WriteAt(Handle handle, const void* data, std::size_t size, std::uint64_t offset) {
  if (offset > kMaxOffset || size > kMaxOffset - offset) return -1;
  if (!Seek(handle, offset)) return -1;
  return WriteAll(handle, data, size);
}

std::int64_t Append(Handle handle, const void* data, std::size_t size) {
  // Reads move the position on Windows, so each append finds the end itself.
  if (g_system.lseeki64(handle, 0, SEEK_END) < 0) return -1;
  return WriteAll(handle, data, size);
}

int Close(Handle handle) {
  if (handle < 0) return -1;
  return g_system.close(handle) == 0 ? 0 : -1;
}

std::string DescribeLastError() {
  char text[128];
  strerror_s(text, sizeof text, errno);
  return text;
}

int TryLock(Handle handle, bool exclusive) {
  if (handle < 0) return -1;
  const HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(handle));
  if (file == INVALID_HANDLE_VALUE) return -1;
  // One byte far beyond any file's data: Windows locks are mandatory for the
  // bytes they cover, and this one covers none that anyone reads or writes.
  OVERLAPPED where = {};
  where.Offset = 0;
  where.OffsetHigh = 0x7FFFFFFF;
  const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  if (g_system.LockFileEx(file, flags, 0, 1, 0, &where)) return 0;
  return GetLastError() == ERROR_LOCK_VIOLATION ? 1 : -1;
}

bool IsOwnFile(Handle handle) { return handle >= 0; }

bool CopyOwnerAndMode(Handle from, Handle to) { return from >= 0 && to >= 0; }

namespace {

// Sets errno after a failed Win32 call, so that DescribeLastError tells its
// reason as it does the runtime's.
void KeepWin32Error() {
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      errno = ENOENT;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      errno = EACCES;
      break;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      errno = EEXIST;
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      errno = ENOSPC;
      break;
    case ERROR_WRITE_PROTECT:
      errno = EROFS;
      break;
    default:
      errno = EIO;
      break;
  }
}

}  // namespace

int Remove(const char* path) {
  if (g_system.DeleteFileA(path) != 0) return 0;
  KeepWin32Error();
  return -1;
}

int RenameNoReplace(const char* from, const char* to) {
  if (g_system.MoveFileExA(from, to, 0) != 0) return 0;
  const DWORD error = GetLastError();
  KeepWin32Error();
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? 1 : -1;
}

std::size_t GetModulePath(char* out, std::size_t capacity) {
  // The module that holds this code: the DLL when linked into it.
  return GetModulePathOf(reinterpret_cast<const void*>(&GetModulePath), out, capacity);
}

std::size_t GetModulePathOf(const void* address, char* out, std::size_t capacity) {
  if (capacity == 0) return 0;
  out[0] = '\0';
  HMODULE module = nullptr;
  if (g_system.GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCSTR>(address), &module) == 0) {
    return 0;
  }
  const DWORD room = capacity < MAXDWORD ? static_cast<DWORD>(capacity) : MAXDWORD;
  const DWORD length = g_system.GetModuleFileNameA(module, out, room);
  // A length of `room` means the path was cut (and may lack its terminator).
  if (length == 0 || length >= room) {
    out[0] = '\0';
    return 0;
  }
  return length;
}

// Windows gives large pages only to VirtualAlloc with a privilege that
// processes seldom hold: the memory keeps its pages.
void AdviseLargePages(void*, std::size_t) {}

std::uint32_t ProcessId() { return static_cast<std::uint32_t>(GetCurrentProcessId()); }

bool ProcessExists(std::uint32_t pid) {
  if (pid == 0) return true;
  const HANDLE process = g_system.OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
  // A process that has ended stays open while anyone holds a handle to it.
  const bool running = g_system.WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  g_system.CloseHandle(process);
  return running;
}

bool GetCurrentDir(char* out, std::size_t capacity) {
  if (capacity < 2) {
    if (capacity > 0) out[0] = '\0';
    return false;
  }
  // Room is kept for a separator to be added.
  const DWORD room = capacity - 1 < MAXDWORD ? static_cast<DWORD>(capacity - 1) : MAXDWORD;
  const DWORD length = g_system.GetCurrentDirectoryA(room, out);
  if (length == 0 || length >= room) {
    out[0] = '\0';
    return false;
  }
  if (out[length - 1] != '\\' && out[length - 1] != '/') {
    out[length] = kDirSeparator;
    out[length + 1] = '\0';
  }
  return true;
}

bool ResolveOwnFile(const char* dir, const char* name, char* out, std::size_t capacity) {
  // Windows file systems already match names without regard to case.
  return JoinPath(dir, name, out, capacity);
}

struct DirSearch::State {
  std::string pattern;
  HANDLE find = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAA entry{};
  bool pending = false;  // `entry` holds a result not yet delivered
};

DirSearch::DirSearch(const char* dir, const char* pattern) : state_(new State) {
  char query[kMaxPath];
  if (!JoinPath(dir, pattern, query, sizeof query)) return;
  state_->pattern = pattern;
  state_->find = g_system.FindFirstFileA(query, &state_->entry);
  state_->pending = state_->find != INVALID_HANDLE_VALUE;
}

DirSearch::~DirSearch() {
  if (state_->find != INVALID_HANDLE_VALUE) g_system.FindClose(state_->find);
}

bool DirSearch::Next(std::string& name) {
  while (state_->pending) {
    const std::string found = state_->entry.cFileName;
    state_->pending = g_system.FindNextFileA(state_->find, &state_->entry) != 0;
    // FindFirstFile also matches 8.3 short names and lets "*.abc" take longer
    // extensions; only names that match the pattern themselves are given.
    if (found == "." || found == ".." || !WildcardMatch(state_->pattern.c_str(), found.c_str())) {
      continue;
    }
    name = found;
    return true;
  }
  return false;
}

SystemCalls SwapSystemCalls(const SystemCalls& calls) {
  const SystemCalls previous = g_system;
  g_system = calls;
  return previous;
}

}  // namespace hovra::os

#endif  // _WIN32
