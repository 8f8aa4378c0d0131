// Faults injected into the system calls of the platform layer linked into the
// test program (hovra/platform/system_calls.h). While a SystemCallFaults
// object lives, every such call goes through it: it is counted, the handles
// opened are kept track of, and the calls that one of its rules names fail or
// move fewer bytes. A shared library loaded from disk has a table of its own,
// which this never reaches.
//
//   SystemCallFaults faults;
//   faults.Inject({.call = Call::kWrite, .nth = 3, .times = 1});  // the 3rd write fails
//   faults.Inject({.call = Call::kOpen, .path = "hovra.cfg"});    // that file cannot be opened
//   faults.Inject({.call = Call::kRead, .most = 0});              // every read finds the end
//   faults.Inject({.call = Call::kList});                         // no directory can be listed
//   faults.LimitFileSize(100);                                    // as RLIMIT_FSIZE does
//   EXPECT_EQ(faults.OpenPaths(), std::vector<std::string>{});  // nothing left open
//
// One object at a time; the replacement calls allocate nothing, so faults
// combine with allocation failure (failing_allocation.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hovra::test {

// What a system call does, the same on every platform; the names after each
// are the calls of platform_posix.cpp and platform_windows.cpp it stands for.
enum class Call {
  kOpen,    // open; _sopen_s, CreateFileA
  kRead,    // pread; _read
  kWrite,   // pwrite, write; _write
  kClose,   // close, closedir; _close, CloseHandle, FindClose
  kStatus,  // fstat, stat, lstat; _fstat64, GetFileAttributesA, GetFileInformationByHandle
  kRemove,  // unlink; DeleteFileA
  kList,    // opendir; FindFirstFileA (the entries that follow are not faulted)
  kCurrentDirectory,  // getcwd; GetCurrentDirectoryA
  kModulePath,        // dladdr; GetModuleFileNameA
};
inline constexpr int kCallKinds = 9;

// Which calls a rule takes, and what they do instead of their work.
struct Fault {
  Call call = Call::kOpen;
  // Calls on a path, or on a handle opened from a path, that ends in this
  // (ASCII letters in either case); empty for every call of the kind.
  std::string path = {};
  // The first call taken is the nth that matches, counted from 1 once the
  // rule is injected; `times` calls are taken from there, -1 for all.
  int nth = 1;
  int times = -1;
  // A taken call fails with this errno (0: ENOSPC for writes, EIO for the
  // rest; Win32 calls report the matching system error code).
  int error = 0;
  // At least 0: a taken read or write moves at most this many bytes and
  // succeeds (0 reads as the end of the file) rather than failing.
  std::int64_t most = -1;
};

class SystemCallFaults {
 public:
  SystemCallFaults();
  ~SystemCallFaults();
  SystemCallFaults(const SystemCallFaults&) = delete;
  SystemCallFaults& operator=(const SystemCallFaults&) = delete;

  // Takes the calls that `fault` names from now on. Rules are tried in the
  // order they were injected; the first that takes a call decides it.
  void Inject(const Fault& fault);

  // Files grow to `bytes` at most: a write that would pass the limit writes
  // what fits, and one at the limit fails with EFBIG, as under RLIMIT_FSIZE.
  void LimitFileSize(std::uint64_t bytes);

  // Calls of that kind made since this object was made, failed ones included.
  int Count(Call call) const;

  // Files and directory listings the platform layer opened since this object
  // was made and has not closed, and the paths they were opened from.
  int OpenHandles() const;
  std::vector<std::string> OpenPaths() const;
};

}  // namespace hovra::test
