// The replacement Windows system calls: each asks the faults in effect what
// to do, then fails (errno for the C runtime's calls, the last error for
// Win32's), or calls on the system with as many bytes as it may move.
#if defined(_WIN32)

#include "hovra/platform/system_calls.h"
// windows.h (through the header above) first.
#include <io.h>

#include <algorithm>
#include <cerrno>

#include "support/system_call_faults_hooks.h"

namespace hovra::test::hooks {

namespace {

// The table the replacements replaced, through which they reach the system.
os::SystemCalls g_system;

// Whether a C runtime call fails, with errno set to the verdict's error.
bool Fails(const Verdict& verdict) {
  // Leaves errno alone when the verdict passes, so Close can ask this after the system's own close
  // and still hand on the errno that call set.
  if (!verdict.fail) return false;
  errno = verdict.error;
  return true;
}

// Whether a Win32 call fails, with the last error set to the system error
// code that stands for the verdict's errno.
bool FailsWin32(const Verdict& verdict) {
  if (!verdict.fail) return false;
  // EIO, which a rule without an error of its own gives for anything but a write, has no case here
  // and comes out as ERROR_GEN_FAILURE. An errno that a test must tell apart on Windows needs its
  // own case.
  switch (verdict.error) {
    case ENOENT:
      SetLastError(ERROR_FILE_NOT_FOUND);
      break;
    case EACCES:
      SetLastError(ERROR_ACCESS_DENIED);
      break;
    case ENOSPC:
      SetLastError(ERROR_DISK_FULL);
      break;
    default:
      SetLastError(ERROR_GEN_FAILURE);
      break;
  }
  return true;
}

// A negative `most` sets no bound. The comparison is made in 64 bits, so a bound above the range
// of unsigned int is not cut down before it is compared: size 4096 with most 10 gives 10, with
// most 5000000000 it stays 4096.
unsigned int Most(unsigned int size, const Verdict& verdict) {
  return verdict.most >= 0 ? static_cast<unsigned int>(std::min<std::int64_t>(size, verdict.most))
                           : size;
}

std::intptr_t Key(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

errno_t SopenS(int* fd, const char* path, int flags, int share, int permission) {
  // _sopen_s returns its error code instead of -1, so an injected failure returns the errno that
  // Fails has just set and clears *fd as a real failure does.
  if (Fails(OnPath(Call::kOpen, path))) {
    *fd = -1;
    return errno;
  }
  const errno_t error = g_system.sopen_s(fd, path, flags, share, permission);
  if (error == 0 && *fd >= 0) Opened(HandleKind::kFile, *fd, path);
  return error;
}

int Close(int fd) {
  // The verdict is taken first, while the descriptor still stands for the path it was opened from.
  // The system's close then runs even if the call is to fail, so an injected failure leaks no
  // descriptor.
  const Verdict verdict = OnHandle(Call::kClose, HandleKind::kFile, fd);
  const int result = g_system.close(fd);
  // A descriptor the system refused to close stays on record as open.
  if (result == 0) Closed(HandleKind::kFile, fd);
  return Fails(verdict) ? -1 : result;
}

int Read(int fd, void* buffer, unsigned int size) {
  const Verdict verdict = OnHandle(Call::kRead, HandleKind::kFile, fd);
  if (Fails(verdict)) return -1;
  // With most 0 this asks the system for no bytes and returns 0, which the caller takes for the
  // end of the file.
  return g_system.read(fd, buffer, Most(size, verdict));
}

int Write(int fd, const void* data, unsigned int size) {
  const Verdict verdict = OnHandle(Call::kWrite, HandleKind::kFile, fd);
  if (Fails(verdict)) return -1;
  size = Most(size, verdict);
  // The file size limit, at the handle's position.
  const std::uint64_t limit = FileSizeLimit();
  // Asked of the system's table directly, so finding the position is neither counted nor faulted.
  // A handle without a position gives -1 and is written without a limit.
  const __int64 at = g_system.lseeki64(fd, 0, SEEK_CUR);
  if (at >= 0 && limit != UINT64_MAX) {
    const auto offset = static_cast<std::uint64_t>(at);
    if (size > 0 && offset >= limit) {
      errno = EFBIG;
      return -1;
    }
    // With a limit of 100, a write of 10 bytes at 96 is cut to 4 and succeeds short; the next one,
    // at 100, fails above with EFBIG. An empty write past the limit stays empty, since the smaller
    // value is taken.
    size = static_cast<unsigned int>(std::min<std::uint64_t>(size, limit - offset));
  }
  return g_system.write(fd, data, size);
}

__int64 Lseeki64(int fd, __int64 offset, int origin) {
  return g_system.lseeki64(fd, offset, origin);
}

int Fstat64(int fd, struct _stat64* info) {
  if (Fails(OnHandle(Call::kStatus, HandleKind::kFile, fd))) return -1;
  return g_system.fstat64(fd, info);
}

DWORD WINAPI FaultedGetFileAttributesA(LPCSTR path) {
  if (FailsWin32(OnPath(Call::kStatus, path))) return INVALID_FILE_ATTRIBUTES;
  return g_system.GetFileAttributesA(path);
}

HANDLE WINAPI FaultedCreateFileA(LPCSTR path, DWORD access, DWORD share,
                                 LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                 HANDLE model) {
  if (FailsWin32(OnPath(Call::kOpen, path))) return INVALID_HANDLE_VALUE;
  const HANDLE file =
      g_system.CreateFileA(path, access, share, security, disposition, flags, model);
  // Recorded as a system handle, the kind under which FaultedCloseHandle looks it up again.
  if (file != INVALID_HANDLE_VALUE) Opened(HandleKind::kSystemHandle, Key(file), path);
  return file;
}

BOOL WINAPI FaultedGetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info) {
  if (FailsWin32(OnHandle(Call::kStatus, HandleKind::kSystemHandle, Key(file)))) return FALSE;
  return g_system.GetFileInformationByHandle(file, info);
}

// Closes a Win32 handle of `kind` with `close`; a taken close fails after
// the handle is released.
BOOL CloseTracked(HandleKind kind, HANDLE handle, BOOL(WINAPI* close)(HANDLE)) {
  // As in Close, the verdict comes before the release, while the handle is still on record with
  // its path.
  const Verdict verdict = OnHandle(Call::kClose, kind, Key(handle));
  const BOOL closed = close(handle);
  if (closed) Closed(kind, Key(handle));
  // The injected error is set last, so that nothing the real close does can overwrite it.
  return FailsWin32(verdict) ? FALSE : closed;
}

BOOL WINAPI FaultedCloseHandle(HANDLE handle) {
  return CloseTracked(HandleKind::kSystemHandle, handle, g_system.CloseHandle);
}

BOOL WINAPI FaultedDeleteFileA(LPCSTR path) {
  if (FailsWin32(OnPath(Call::kRemove, path))) return FALSE;
  return g_system.DeleteFileA(path);
}

HANDLE WINAPI FaultedFindFirstFileA(LPCSTR query, LPWIN32_FIND_DATAA entry) {
  // Rules see the query as the caller wrote it, so the path of a kList rule must match the end of
  // the query, including any wildcard, and not just the directory's name.
  if (FailsWin32(OnPath(Call::kList, query))) return INVALID_HANDLE_VALUE;
  const HANDLE find = g_system.FindFirstFileA(query, entry);
  if (find != INVALID_HANDLE_VALUE) Opened(HandleKind::kListing, Key(find), query);
  return find;
}

BOOL WINAPI FaultedFindNextFileA(HANDLE find, LPWIN32_FIND_DATAA entry) {
  return g_system.FindNextFileA(find, entry);
}

BOOL WINAPI FaultedFindClose(HANDLE find) {
  return CloseTracked(HandleKind::kListing, find, g_system.FindClose);
}

// Passed on uncounted: of the two module calls only GetModuleFileNameA stands for kModulePath, so
// a lookup that makes both counts once.
BOOL WINAPI FaultedGetModuleHandleExA(DWORD flags, LPCSTR address, HMODULE* module) {
  return g_system.GetModuleHandleExA(flags, address, module);
}

DWORD WINAPI FaultedGetModuleFileNameA(HMODULE module, LPSTR path, DWORD room) {
  if (FailsWin32(OnPath(Call::kModulePath, nullptr))) return 0;
  return g_system.GetModuleFileNameA(module, path, room);
}

DWORD WINAPI FaultedGetCurrentDirectoryA(DWORD room, LPSTR path) {
  if (FailsWin32(OnPath(Call::kCurrentDirectory, nullptr))) return 0;
  return g_system.GetCurrentDirectoryA(room, path);
}

// The command line's own calls, passed on as they are.
BOOL WINAPI FaultedMoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
  return g_system.MoveFileExA(from, to, flags);
}
// Neither counted nor faulted, but the handle is recorded, under a fixed text because a process
// has no path. One left open is therefore found like a file left open.
HANDLE WINAPI FaultedOpenProcess(DWORD access, BOOL inherit, DWORD pid) {
  const HANDLE process = g_system.OpenProcess(access, inherit, pid);
  // Closed through CloseHandle, which counts it as closed.
  if (process != nullptr) Opened(HandleKind::kSystemHandle, Key(process), "a process");
  return process;
}
DWORD WINAPI FaultedWaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return g_system.WaitForSingleObject(handle, milliseconds);
}
BOOL WINAPI FaultedLockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD sizeLow,
                              DWORD sizeHigh, LPOVERLAPPED where) {
  return g_system.LockFileEx(file, flags, reserved, sizeLow, sizeHigh, where);
}

// Designated initialisers must keep the order in which os::SystemCalls declares its members.
constexpr os::SystemCalls kReplacements = {
    .sopen_s = SopenS,
    .close = Close,
    .read = Read,
    .write = Write,
    .lseeki64 = Lseeki64,
    .fstat64 = Fstat64,
    .GetFileAttributesA = FaultedGetFileAttributesA,
    .CreateFileA = FaultedCreateFileA,
    .GetFileInformationByHandle = FaultedGetFileInformationByHandle,
    .CloseHandle = FaultedCloseHandle,
    .DeleteFileA = FaultedDeleteFileA,
    .FindFirstFileA = FaultedFindFirstFileA,
    .FindNextFileA = FaultedFindNextFileA,
    .FindClose = FaultedFindClose,
    .GetModuleHandleExA = FaultedGetModuleHandleExA,
    .GetModuleFileNameA = FaultedGetModuleFileNameA,
    .GetCurrentDirectoryA = FaultedGetCurrentDirectoryA,
    .MoveFileExA = FaultedMoveFileExA,
    .OpenProcess = FaultedOpenProcess,
    .WaitForSingleObject = FaultedWaitForSingleObject,
    .LockFileEx = FaultedLockFileEx,
};

}  // namespace

// The swap hands back the table that was in place, and the replacements can reach the system only
// once it is stored in g_system. Installing twice without Uninstall between would store the
// replacements themselves, and each would then call itself without end.
void Install() { g_system = os::SwapSystemCalls(kReplacements); }

void Uninstall() { os::SwapSystemCalls(g_system); }

}  // namespace hovra::test::hooks

#endif  // _WIN32
