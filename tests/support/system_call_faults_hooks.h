// Between the portable part of the fault injection (system_call_faults.cpp:
// rules, counts, open handles) and the replacement system calls of each
// operating system (system_call_faults_posix.cpp, ..._windows.cpp).
#pragma once

#include <cstdint>

#include "support/system_call_faults.h"

namespace hovra::test::hooks {

// What a replacement call does: its own work (pass), fail with `error`, or
// move at most `most` bytes.
struct Verdict {
  bool fail = false;
  int error = 0;
  std::int64_t most = -1;
};

// Handles are told apart by kind, since a descriptor and a system handle may
// have the same value.
enum class HandleKind { kFile, kListing, kSystemHandle };

// Counts a call of kind `call` on `path` (null when it has none) and says
// what it does.
Verdict OnPath(Call call, const char* path);

// The same for a call on an open handle, whose path is the one it was opened
// from.
Verdict OnHandle(Call call, HandleKind kind, std::intptr_t handle);

// A handle opened from `path`, and one closed.
void Opened(HandleKind kind, std::intptr_t handle, const char* path);
void Closed(HandleKind kind, std::intptr_t handle);

// The file size limit in effect, UINT64_MAX when there is none.
std::uint64_t FileSizeLimit();

// Puts the replacement calls in the platform layer's table, and the
// system's back; defined once for each operating system.
void Install();
void Uninstall();

}  // namespace hovra::test::hooks
