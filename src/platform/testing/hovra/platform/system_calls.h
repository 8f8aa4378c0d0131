// The system calls through which the platform layer reaches files,
// directories, the current directory and its own module: one table of
// function pointers per operating system, which the layer calls for every
// one of them. A test puts functions of its own in their place (a write that
// fails, an open that is refused, a read that delivers less, a directory that
// cannot be listed) and counts what the layer opens and closes; until then
// the table holds the system's own functions and the layer behaves as it
// would without it.
//
// Only tests include this header (through the hovra_platform_system_calls
// target); no layer of the library sees it, and the shared library exports
// nothing of it. A library loaded from disk keeps a table of its own, which
// a test program cannot reach: only the layers linked into the program itself
// are affected.
#pragma once

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// windows.h first: the runtime headers below rely on its definitions.
#include <sys/stat.h>
#else
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#endif

#include <cstddef>

namespace hovra::os {

#if defined(_WIN32)

// The C runtime's integer file handles for files; Win32 for file identity,
// attributes, deletion, directory searches, the module's path and the
// current directory. Named after the functions they stand for.
struct SystemCalls {
  errno_t (*sopen_s)(int* fd, const char* path, int flags, int share, int permission);
  int (*close)(int fd);
  int (*read)(int fd, void* buffer, unsigned int size);
  int (*write)(int fd, const void* data, unsigned int size);
  __int64 (*lseeki64)(int fd, __int64 offset, int origin);
  int (*fstat64)(int fd, struct _stat64* info);
  DWORD(WINAPI* GetFileAttributesA)(LPCSTR path);
  HANDLE(WINAPI* CreateFileA)
  (LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
   DWORD flags, HANDLE model);
  BOOL(WINAPI* GetFileInformationByHandle)(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info);
  BOOL(WINAPI* CloseHandle)(HANDLE handle);
  BOOL(WINAPI* DeleteFileA)(LPCSTR path);
  HANDLE(WINAPI* FindFirstFileA)(LPCSTR query, LPWIN32_FIND_DATAA entry);
  BOOL(WINAPI* FindNextFileA)(HANDLE find, LPWIN32_FIND_DATAA entry);
  BOOL(WINAPI* FindClose)(HANDLE find);
  BOOL(WINAPI* GetModuleHandleExA)(DWORD flags, LPCSTR address, HMODULE* module);
  DWORD(WINAPI* GetModuleFileNameA)(HMODULE module, LPSTR path, DWORD room);
  DWORD(WINAPI* GetCurrentDirectoryA)(DWORD room, LPSTR path);
  BOOL(WINAPI* MoveFileExA)(LPCSTR from, LPCSTR to, DWORD flags);
  HANDLE(WINAPI* OpenProcess)(DWORD access, BOOL inherit, DWORD pid);
  DWORD(WINAPI* WaitForSingleObject)(HANDLE handle, DWORD milliseconds);
  BOOL(WINAPI* LockFileEx)
  (HANDLE file, DWORD flags, DWORD reserved, DWORD sizeLow, DWORD sizeHigh, LPOVERLAPPED where);
};

#else

// POSIX file descriptors and directory streams, and the dynamic loader's
// address query for the module's path. Named after the functions they
// stand for.
struct SystemCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  int (*close)(int fd);
  ssize_t (*pread)(int fd, void* buffer, std::size_t size, off_t offset);
  ssize_t (*pwrite)(int fd, const void* data, std::size_t size, off_t offset);
  ssize_t (*write)(int fd, const void* data, std::size_t size);
  int (*fstat)(int fd, struct stat* info);
  int (*stat)(const char* path, struct stat* info);
  int (*lstat)(const char* path, struct stat* info);
  int (*unlink)(const char* path);
  DIR* (*opendir)(const char* path);
  dirent* (*readdir)(DIR* stream);
  int (*closedir)(DIR* stream);
  char* (*getcwd)(char* buffer, std::size_t size);
  int (*dladdr)(const void* address, Dl_info* info);
  // Fails with ENOSYS where the C library lacks it.
  int (*renameat2)(int fromDir, const char* from, int toDir, const char* to, unsigned flags);
  int (*link)(const char* from, const char* to);
  int (*kill)(pid_t pid, int signal);
  // fcntl with a lock request (F_OFD_SETLK); flock where the system lacks it.
  int (*fcntl)(int fd, int command, struct flock* lock);
  int (*flock)(int fd, int operation);
};

#endif

// Puts `calls` in place of the table in effect and returns that table, whose
// functions a replacement calls on to reach the system; swapping the returned
// table back restores the layer as it was. Never while another thread is in
// the platform layer.
SystemCalls SwapSystemCalls(const SystemCalls& calls);

}  // namespace hovra::os
