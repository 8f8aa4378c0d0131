// The two ways the robustness tests reach the library's exported functions,
// so that a scenario is written once for both:
//
// - InProcessHost: the exports linked into the test program
//   (support/in_process_library.h), whose system calls run under a
//   SystemCallFaults object: it injects the test's faults and counts the
//   handles the platform layer holds open. On every platform, under Wine too.
// - SharedLibraryHost (POSIX): the built shared library, loaded from the
//   test's directory as a host loads it. Its system calls are out of the
//   test's reach, so the faults are the system's own (device nodes, links, a
//   directory that is gone) and the process's descriptors are counted in
//   /proc/self/fd.
//
// A host's library is made from a directory, `typename Host::Library
// library(dir)`, and OpenHandles() counts what is open now.
#pragma once

#include "support/in_process_library.h"
#include "support/invariants.h"
#include "support/shared_library.h"
#include "support/system_call_faults.h"

namespace hovra::test {

struct InProcessHost {
  using Library = InProcessLibrary;
  SystemCallFaults faults;
  int OpenHandles() const { return faults.OpenHandles(); }
};

#if !defined(_WIN32)
struct SharedLibraryHost {
  using Library = SharedLibrary;
  int OpenHandles() const { return OpenDescriptorCount(); }
};
#endif

}  // namespace hovra::test
