// The operating-system interface of the library. Every file, directory and
// module query of the other subsystems goes through these functions; one
// source file per operating system implements them (platform_posix.cpp,
// platform_windows.cpp), and the portable helpers beside them build on them.
//
// Files are integer handles. Reads take absolute offsets, so an open file has
// no hidden position that one reader could disturb for another; writes go to
// the end of the file. No function throws, logs or shows anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace hovra::os {

#if defined(_WIN32)
inline constexpr char kDirSeparator = '\\';
// Longest path, terminating zero included, that the ANSI file functions take.
inline constexpr std::size_t kMaxPath = 260;
#else
inline constexpr char kDirSeparator = '/';
inline constexpr std::size_t kMaxPath = 4096;
#endif

using Handle = int;
inline constexpr Handle kNoHandle = -1;

// Opens an existing regular file for reading and writing in binary mode,
// shared with any other opener and never created. A file that cannot be
// opened so (missing, a directory, read-only, locked) gives a negative value.
// For files the library writes: the settings file.
Handle OpenExisting(const char* path);

// Opens an existing regular file for reading only, in binary mode, shared
// with any other opener (who may read and write it meanwhile) and never
// created. For files the library only reads, so that a read-only file is
// used. A file that cannot be opened so (missing, not a regular file, no
// read permission) gives a negative value; opening a FIFO never blocks.
Handle OpenForReading(const char* path);

// Why OpenForReading(path) fails, for a person: "not a regular file" or the
// system's reason; empty when it succeeds.
std::string DescribeOpenFailure(const char* path);

// Creates the file, or truncates it when it exists, for reading and writing
// in binary mode; a new file is readable and writable. Negative on failure.
Handle CreateOrTruncate(const char* path);

// Whether `path` names the file that `handle` has open (false when either is
// not a file).
bool IsSameFile(Handle handle, const char* path);

// Creates a new file for reading and writing that did not exist before; fails
// (negative) when anything already has that name.
Handle CreateNew(const char* path);

// True when the file can be opened for reading: it is opened and closed
// again, nothing is read. Directories do not count as files.
bool CanOpenForReading(const char* path);

// Reads up to `size` bytes at `offset`. Returns the number of bytes read,
// which is smaller than `size` only at the end of the file, or -1 on error.
std::int64_t ReadAt(Handle handle, void* buffer, std::size_t size, std::uint64_t offset);

// Reads exactly `size` bytes at `offset`: false when the file holds fewer
// there or the read fails.
inline bool ReadFully(Handle handle, void* buffer, std::size_t size, std::uint64_t offset) {
  return ReadAt(handle, buffer, size, offset) == static_cast<std::int64_t>(size);
}

// The size of the open file in bytes, or -1 when it cannot be told.
std::int64_t FileSize(Handle handle);

// Writes `size` bytes at `offset`. Returns the number written (all of them)
// or -1 when the write failed or was short.
std::int64_t WriteAt(Handle handle, const void* data, std::size_t size, std::uint64_t offset);

// Writes `size` bytes at the end of the file. Returns `size`, or -1 when the
// write failed or was short.
std::int64_t Append(Handle handle, const void* data, std::size_t size);

// Closes the handle: 0, or -1 when it was not open or the close failed.
int Close(Handle handle);

// Deletes the file: 0, or -1 on failure.
int Remove(const char* path);

// The system's reason for the last failure of a call of this layer on this
// thread, for a person ("Read-only file system"): the C library's errno as
// the failing call left it. Meaningful only straight after that failure.
std::string DescribeLastError();

// Takes a lock on the open file without waiting: exclusive (the handle open
// for writing) or shared (open for reading). 0 when taken; 1 when another
// open of the file holds a lock that excludes it, in this process or any
// other; -1 when the system cannot lock the file (a file system without
// locks). The lock belongs to this open of the file, not to the process: it
// lasts until `handle` is closed, closing another handle of the same file
// does not release it, and it ends with the process however that ends.
// POSIX: an open-file-description lock on the whole file (fcntl
// F_OFD_SETLK), or flock where the system lacks those. Windows: LockFileEx
// on one byte at offset 2^63 - 2^32, beyond the data of any file, so that the
// lock never stands in the way of reads and writes through other handles.
// Every lock is advisory: only openers that ask for one see it.
int TryLock(Handle handle, bool exclusive);

// Whether the open file belongs to the user this process runs as. POSIX:
// its owner is the effective user id. Windows, where whether a file may be
// deleted follows its access rights instead: always true.
bool IsOwnFile(Handle handle);

// Gives the open file `to` the owner, group and permission bits of the open
// file `from`, so that a file written in place of another keeps them. True
// when `to` has them afterwards (POSIX: an owner other than this user's can
// be given only by a privileged process); Windows, where a new file takes
// its access rights from its directory: always true.
bool CopyOwnerAndMode(Handle from, Handle to);

// Gives the file `from` the name `to` unless something already has that
// name, in one step that cannot replace a file appearing meanwhile (POSIX:
// renameat2 with RENAME_NOREPLACE, or a hard link and the removal of `from`
// where the file system lacks it; Windows: MoveFileEx without
// MOVEFILE_REPLACE_EXISTING). 0 when renamed, 1 when `to` exists (nothing
// changes), -1 on any other failure.
int RenameNoReplace(const char* from, const char* to);

// Writes the absolute path of the module (shared library or program) that
// contains this code into `out` and returns its length, or returns 0 and
// leaves `out` empty when the path is unknown or does not fit in `capacity`.
std::size_t GetModulePath(char* out, std::size_t capacity);

// The same for the module that contains `address`, code or data of any
// module loaded in the process (a host asks where a library it links lies).
std::size_t GetModulePathOf(const void* address, char* out, std::size_t capacity);

// The directory of the module that contains this code (or `address`),
// ending in the separator. False, with `out` empty, when it cannot be known:
// the module's path is unknown, or longer than the platform allows (a
// truncated path would name another directory).
bool GetModuleDirectory(char* out, std::size_t capacity);
bool GetModuleDirectoryOf(const void* address, char* out, std::size_t capacity);

// Asks the system to back the memory of `size` bytes from `address` with
// large pages where it can (Linux: transparent huge pages for the 2 MiB
// pieces wholly inside), so that lookups scattered over a large array miss
// the address translation cache less often. Advice only: the memory's
// contents and use are unchanged, and nothing happens where the system has
// no such pages or declines.
void AdviseLargePages(void* address, std::size_t size);

// The identifier of the running process.
std::uint32_t ProcessId();

// Whether a process of identifier `pid` exists: running, or ended and not yet
// waited for. False only when the system says there is none (POSIX: kill(pid,
// 0) fails with ESRCH; Windows: OpenProcess finds none, or the process has
// ended). An identifier no process can have (0, or beyond the system's range)
// counts as existing, so that nothing is taken for abandoned on its account.
bool ProcessExists(std::uint32_t pid);

// Writes the absolute path of the process's current directory, with a
// trailing separator, into `out`. False when it is unknown or does not fit.
bool GetCurrentDir(char* out, std::size_t capacity);

// Builds `dir` followed directly by `name` for a file of the library's own,
// whose name is matched without regard to ASCII letter case as Windows does:
// when no entry of exactly that name exists and an entry that differs only in
// letter case does, that entry's name is used; otherwise `name` as given.
// False when the path does not fit in `capacity`.
bool ResolveOwnFile(const char* dir, const char* name, char* out, std::size_t capacity);

// Order in which directory searches deliver their entries: by name with ASCII
// letters folded to capitals, as NTFS keeps its directories, so that the
// order among grid files of one pass is the same on every platform and every
// file system. Names equal but for case follow in byte order.
bool DeliveredBefore(std::string_view a, std::string_view b);

// Wildcard directory search. Matches names of entries in one directory with
// a pattern where '?' stands for one character and '*' for any run of
// characters, letters matching in either ASCII case. Entries come one by one.
class DirSearch {
 public:
  // Searches `dir` (ending in a separator, or empty for the current
  // directory) for `pattern`.
  DirSearch(const char* dir, const char* pattern);
  ~DirSearch();
  DirSearch(const DirSearch&) = delete;
  DirSearch& operator=(const DirSearch&) = delete;

  // Gives the next matching name (without directory); false at the end.
  bool Next(std::string& name);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace hovra::os
