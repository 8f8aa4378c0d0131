// An in-memory file system in place of the platform layer's system calls
// (hovra/platform/system_calls.h), so that a fuzzer's files cost no system
// call and its runs depend on no directory of the machine. Everything lies
// under kMemoryRoot, which is also the current directory: a relative path is
// taken from there. Files, directories and a device that is always full (as
// /dev/full) can be made; descriptors count from kFirstMemoryHandle, lowest
// free first, as the system gives them out. Paths outside kMemoryRoot, other
// than the full device, do not exist.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace hovra::fuzz {

inline constexpr const char* kMemoryRoot = "/mem/";
inline constexpr int kFirstMemoryHandle = 1000;

// Puts the in-memory calls in place, once per process, and empties the file
// system: no file, no open descriptor, only the root directory (and the full
// device, at `fullDevice` when not null). Call it at the start of every run.
void ResetMemoryFiles(const char* fullDevice = nullptr);

// Makes a directory (its parent must exist).
void MakeMemoryDirectory(const std::string& path);

// Creates or replaces the file at `path` with `bytes`; false when its
// directory does not exist or the path names a directory.
bool WriteMemoryFile(const std::string& path, const std::vector<unsigned char>& bytes);

// The bytes of the file at `path`; false when there is no such file.
bool ReadMemoryFile(const std::string& path, std::vector<unsigned char>& bytes);

// The names of the entries of directory `path`.
std::vector<std::string> MemoryDirectoryEntries(const std::string& path);

// Descriptors and directory listings open now.
int OpenMemoryHandles();

// Closes a descriptor as a host would, through the in-memory calls: 0, or
// -1 when it is not open.
int CloseMemoryHandle(int handle);

}  // namespace hovra::fuzz
